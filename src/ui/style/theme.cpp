/*
 * Gives the whole application its dark look in two layers. apply_dark_theme() first sets the
 * style, a QPalette and the font, then installs the sheet that app_stylesheet() builds by
 * replacing %names in a template with palette values. Both layers draw on the same constants in P
 * and the two blues below, so a colour changed there reaches both.
 */
#include "ui/style/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include "ui/style/fonts.h"
#include "ui/style/palette.h"

namespace korvi::ui {

namespace {
// The toolkit theme's own blue: selections, focus and default buttons of widgets left to it.
constexpr std::string_view THEME_BLUE = "#1F6AA5";
constexpr std::string_view THEME_BLUE_HOVER = "#144870";
}  // namespace

// For "QLineEdit" this gives "QLineEdit:focus { border: 1px solid #FF2D55; }". Pass a single
// selector: in a comma list, :focus would attach to the last one only.
QString focus_border_rule(const QString& selector) {
  return QStringLiteral("%1:focus { border: 1px solid %2; }").arg(selector, qstr(P.accent));
}

QString app_stylesheet() {
  QString css = QStringLiteral(R"(
QToolTip { background: %surface; color: %text; border: 1px solid %border2; padding: 4px 8px; }
QLineEdit, QTextEdit, QPlainTextEdit {
  background: %card; color: %text; border: 1px solid %border; border-radius: 8px; padding: 6px 8px;
  selection-background-color: %blue; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border-color: %accent; }
QPushButton { background: %blue; color: %text; border: none; border-radius: 8px; padding: 6px 14px; }
QPushButton:hover { background: %bluehover; }
QPushButton:pressed { background: %border2; }
QPushButton:focus { border: 1px solid %accent; }
QPushButton:disabled { background: %surface2; color: %muted2; }
QMenu { background: %surface; color: %text; border: 1px solid %border2; padding: 4px; }
QMenu::item { padding: 6px 18px; border-radius: 6px; }
QMenu::item:selected { background: %surface2; }
QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: %border2; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
)");
  // Order matters, since each name is replaced wherever it occurs, even inside a longer name. A
  // name that begins with another must come before it: with %surface first, "%surface2" would
  // become "#1212162", and %blue first would leave "#1F6AA5hover".
  const std::pair<const char*, std::string_view> vars[] = {
      {"%surface2", P.surface2}, {"%surface", P.surface},
      {"%border2", P.border2},   {"%border", P.border},
      {"%card", P.card},         {"%text", P.text},
      {"%muted2", P.muted2},     {"%bluehover", THEME_BLUE_HOVER},
      {"%accent", P.accent},     {"%blue", THEME_BLUE}};
  // The values hold no percent sign, so text already put in is not matched again by a later name.
  for (const auto& [name, value] : vars) css.replace(QLatin1String(name), qstr(value));
  return css;
}

void apply_dark_theme(QApplication& app) {
  // The style comes before the palette because a change of style can reset the application's
  // colours. The application takes ownership of the style object.
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette pal;
  pal.setColor(QPalette::Window, col(P.bg));
  pal.setColor(QPalette::WindowText, col(P.text));
  pal.setColor(QPalette::Base, col(P.card));
  pal.setColor(QPalette::AlternateBase, col(P.surface));
  pal.setColor(QPalette::Text, col(P.text));
  pal.setColor(QPalette::Button, col(P.surface));
  pal.setColor(QPalette::ButtonText, col(P.text));
  pal.setColor(QPalette::ToolTipBase, col(P.surface));
  pal.setColor(QPalette::ToolTipText, col(P.text));
  pal.setColor(QPalette::PlaceholderText, col(P.muted2));
  pal.setColor(QPalette::Highlight, col(THEME_BLUE));
  pal.setColor(QPalette::HighlightedText, col(P.text));
  pal.setColor(QPalette::Link, col(THEME_BLUE));
  // The calls above name no colour group and so write active, inactive and disabled alike. The
  // disabled text has to be set after them, or they would overwrite it.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    pal.setColor(QPalette::Disabled, role, col(P.muted2));
  app.setPalette(pal);
  app.setFont(sans(10));
  app.setStyleSheet(app_stylesheet());
}

}  // namespace korvi::ui
