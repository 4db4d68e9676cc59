#include "ui/pages/import_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTextOption>
#include <QVBoxLayout>

#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "ui/style/theme.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/label_style.h"
#include "ui/widgets/split_row.h"

namespace korvi::ui {

namespace {

QLabel* preview_line(QWidget* parent, const std::string& text, const QFont& font, std::string_view color) {
  QLabel* label = make_label(parent, qstr(text), font, resolve_color(color));
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

RoundedFrame* preview_row(QWidget* parent, const PreviewRow& row, int index) {
  auto* frame = new RoundedFrame(parent, resolve_color("surface"), 8);
  frame->setObjectName(QStringLiteral("preview_row_%1").arg(index));
  auto* line = new QHBoxLayout(frame);
  line->setContentsMargins(10, 3, 10, 3);
  QLabel* title = make_label(frame, qstr(row.title), sans(9, Weight::bold), resolve_color("success_pink"));
  QLabel* label = make_label(frame, qstr(row.label), mono(8), resolve_color("muted"));
  line->addWidget(title, 1);
  line->addWidget(label);
  return frame;
}

}  // namespace

QMenu* make_popup_menu(QWidget* parent) {
  // The parent owns the menu and deletes it, so callers must not.
  auto* menu = new QMenu(parent);
  menu->setFont(sans(10));
  // The palette colours are copied into the text once, so a menu keeps those it was created with.
  // The three-argument arg() fills both places of %1, the outer border and the separator.
  menu->setStyleSheet(QStringLiteral("QMenu { background: #1E1E1E; color: #FFFFFF; border: 1px solid %1; }"
                                     "QMenu::item { padding: 5px 18px; }"
                                     "QMenu::item:selected { background: %2; color: #FFFFFF; }"
                                     "QMenu::item:disabled { color: %3; }"
                                     "QMenu::separator { height: 1px; background: %1; margin: 3px 6px; }")
                          .arg(qstr(P.border2), qstr(P.accent), qstr(P.muted2)));
  return menu;
}

void ImportBox::insertFromMimeData(const QMimeData* source) {
  if (large_paste_ && !isReadOnly() && source->hasText()) {
    const QString text = source->text();
    if (text.size() >= large_from_ && large_paste_(text)) return;
  }
  QPlainTextEdit::insertFromMimeData(source);
}

ImportPanel::ImportPanel(QWidget* parent)
    : RoundedFrame(parent, resolve_color("card"), 15, resolve_color("border")) {
  setObjectName("import_panel");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header: the title, then from the right edge inwards ОЧИСТИТЬ, КОНФИГ, ВСТАВИТЬ; the buttons go
  // under the title when the panel is too narrow for both.
  auto* title =
      make_label(this, QStringLiteral("➕  ИМПОРТ УЗЛОВ"), sans(12, Weight::bold), resolve_color("text"));
  title->setObjectName("import_title");
  auto* buttons = new QWidget(this);
  auto* button_box = new QHBoxLayout(buttons);
  button_box->setContentsMargins(0, 0, 0, 0);
  button_box->setSpacing(6);
  const QFont button_font = sans(9, Weight::bold);
  paste_btn_ = new FlatButton(buttons, QStringLiteral("📋  ВСТАВИТЬ"), 100, 26, 9, button_font);
  paste_btn_->setObjectName("paste_btn");
  paste_btn_->set_colors("surface", "surface2", "pink", "accent2");
  config_btn_ = new FlatButton(buttons, QStringLiteral("📄  КОНФИГ"), 100, 26, 9, button_font);
  config_btn_->setObjectName("config_btn");
  config_btn_->set_colors("accent", "accent2", "#FFFFFF", "");
  clear_btn_ = new FlatButton(buttons, QStringLiteral("ОЧИСТИТЬ"), 80, 26, 9, button_font);
  clear_btn_->setObjectName("clear_btn");
  clear_btn_->set_colors("transparent", "surface2", "muted2", "border");
  button_box->addWidget(paste_btn_);
  button_box->addWidget(config_btn_);
  button_box->addWidget(clear_btn_);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 10, 16, 0);
  auto* split = new SplitRow(this, title, buttons, 6);
  split->setObjectName("import_header");
  header->addWidget(split);
  column->addLayout(header);

  box_ = new ImportBox(this);
  box_->setObjectName("import_text");
  box_->setFixedHeight(62);
  box_->setFont(mono(10));
  box_->setWordWrapMode(QTextOption::WrapAnywhere);
  box_->setContextMenuPolicy(Qt::CustomContextMenu);
  box_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                                     " border-radius: 11px; padding: 4px 6px; }")
                          .arg(qstr(P.surface), qstr(P.text), qstr(P.border)) +
                      focus_border_rule(QStringLiteral("QPlainTextEdit")));
  auto* box_row = new QHBoxLayout;
  box_row->setContentsMargins(16, 8, 16, 6);
  box_row->addWidget(box_);
  column->addLayout(box_row);

  preview_ = new QWidget(this);
  preview_->setObjectName("preview_frame");
  preview_column_ = new QVBoxLayout(preview_);
  preview_column_->setContentsMargins(16, 0, 16, 0);
  preview_column_->setSpacing(0);
  column->addWidget(preview_);

  import_btn_ = new FlatButton(this, QStringLiteral("ИМПОРТИРОВАТЬ"), 0, 40, 13, sans(12, Weight::bold));
  import_btn_->setObjectName("import_btn");
  import_btn_->set_look(idle_import_button());
  auto* button_row = new QHBoxLayout;
  button_row->setContentsMargins(16, 9, 16, 12);
  button_row->addWidget(import_btn_);
  column->addLayout(button_row);

  box_menu_ = make_popup_menu(this);
  box_menu_->setObjectName("import_menu");
  menu_paste_ = box_menu_->addAction(QStringLiteral("📋 Вставить из буфера"));
  menu_clear_ = box_menu_->addAction(QStringLiteral("🗑 Очистить"));
}

void ImportPanel::show_preview(const ImportPreview& preview) {
  while (QLayoutItem* item = preview_column_->takeAt(0)) {
    delete item->widget();
    delete item;
  }

  if (preview.hint) {
    QLabel* hint = preview_line(preview_, *preview.hint, sans(9), "muted2");
    hint->setObjectName("preview_hint");
    hint->setWordWrap(true);
    hint->setMaximumWidth(520);
    preview_column_->addWidget(hint);
    preview_column_->addSpacing(3);
  } else {
    QLabel* summary = preview_line(preview_, preview.summary, sans(10, Weight::bold), preview.summary_color);
    summary->setObjectName("preview_summary");
    preview_column_->addWidget(summary);
    preview_column_->addSpacing(3);
    for (std::size_t i = 0; i < preview.rows.size(); ++i) {
      if (i > 0) preview_column_->addSpacing(1);
      preview_column_->addWidget(preview_row(preview_, preview.rows[i], static_cast<int>(i)));
    }
    if (preview.more) {
      QLabel* more = preview_line(preview_, *preview.more, sans(9), "muted2");
      more->setObjectName("preview_more");
      preview_column_->addWidget(more);
    }
    if (preview.broken_warning) {
      QLabel* broken = preview_line(preview_, *preview.broken_warning, sans(9), "progress_violet");
      broken->setObjectName("preview_broken");
      preview_column_->addWidget(broken);
    }
    if (preview.skipped_warning) {
      QLabel* skipped = preview_line(preview_, *preview.skipped_warning, sans(9), "progress_violet");
      skipped->setObjectName("preview_skipped");
      preview_column_->addWidget(skipped);
    }
  }
  import_btn_->set_look(preview.button);
}

}  // namespace korvi::ui
