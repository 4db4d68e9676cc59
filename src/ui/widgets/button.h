#pragma once
// A flat push button in one of the looks the pages use: fill, hover fill, text colour, optional
// 1-px border, corner radius, fixed height (and width), one font. Colours are palette keys or
// "#RRGGBB"; "transparent" leaves the fill out.
#include <QFont>
#include <QPushButton>
#include <QString>
#include <functional>
#include <string>

namespace korvi::ui {

struct ButtonLook {
  std::string fill;
  std::string hover;
  std::string text;
  std::string border;  // empty: no border
  int radius = 11;
  int height = 36;
  int width = 0;  // 0: the layout decides
  QFont font;
};

QPushButton* make_button(QWidget* parent, const QString& text, const ButtonLook& look,
                         std::function<void()> on_click = {});
// Repaints a button made by make_button in another look (the update button's two states).
void set_button_look(QPushButton* button, const ButtonLook& look);

}  // namespace korvi::ui
