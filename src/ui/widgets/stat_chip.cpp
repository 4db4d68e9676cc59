/*
 * Builds a rounded, bordered chip with a centred value over a centred caption, and sends later
 * values through set_remembered() together with the chip's own copy of the text.
 */
#include "ui/widgets/stat_chip.h"

#include <QVBoxLayout>

#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "ui/widgets/label_style.h"

namespace korvi::ui {

// text_ starts equal to the label's text, so setting the initial text again without a colour
// returns early.
StatChip::StatChip(QWidget* parent, const QString& label, const QString& initial)
    : RoundedFrame(parent, col(P.surface), 14, col(P.border)), text_(initial) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(8, 10, 8, 9);
  box->setSpacing(1);
  value_ = make_label(this, initial, mono(14, Weight::bold), col(P.text));
  value_->setObjectName(QStringLiteral("value"));
  value_->setAlignment(Qt::AlignCenter);
  caption_ = make_label(this, label, sans(9, Weight::bold), col(P.muted));
  caption_->setObjectName(QStringLiteral("caption"));
  caption_->setAlignment(Qt::AlignCenter);
  box->addWidget(value_);
  box->addWidget(caption_);
}

void StatChip::set(const QString& text, std::optional<std::string_view> color) {
  set_remembered(value_, text_, text, color);
}

}  // namespace korvi::ui
