/*
 * Builds a two-line tile, a small muted caption over a larger monospace value, and sends later
 * values through set_remembered() together with the tile's own copy of the text.
 */
#include "ui/widgets/info_tile.h"

#include <QVBoxLayout>

#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "ui/widgets/label_style.h"

namespace korvi::ui {

// The initial text goes into both text_ and the label, so a first set() with that same text and no
// colour does nothing.
InfoTile::InfoTile(QWidget* parent, const QString& caption, const QString& initial)
    : QWidget(parent), text_(initial) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(1);
  caption_ = make_label(this, caption, sans(10, Weight::bold), col(P.muted2));
  caption_->setObjectName(QStringLiteral("caption"));
  value_ = make_label(this, initial, mono(14, Weight::bold), col(P.text));
  value_->setObjectName(QStringLiteral("value"));
  box->addWidget(caption_);
  box->addWidget(value_);
}

void InfoTile::set(const QString& text, std::optional<std::string_view> color) {
  set_remembered(value_, text_, text, color);
}

}  // namespace korvi::ui
