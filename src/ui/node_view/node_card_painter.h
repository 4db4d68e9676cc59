#pragma once
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>

#include "ui/servers_model/node_list_view.h"
#include "ui/widgets/flat_button.h"

class QPainter;

namespace korvi::ui {

// A card's view with its texts and colours resolved once, as the painter wants them.
struct NodeCardLook {
  NodeCardView view;
  QString title;
  QString mark;
  QString subtitle;
  QString ping;
  QString real_delay;
  QString select_text;
  QColor fill;
  QColor hover;
  QColor border;
  QColor title_color;
  QColor mark_color;
  QColor ping_color;
  QColor real_delay_color;
  ButtonPaint select_paint;

  static NodeCardLook from(NodeCardView view);
  void set_ping(const std::string& text, const std::string& color);
  void set_real_delay(const std::string& text, const std::string& color);
};

// One node card, painted whole in its own coordinates (0, 0, width, height): the title row with
// the state mark and latency, the subtitle, and its two buttons, which the list hit-tests.
class NodeCardPainter {
 public:
  enum class Part { none, card, select, remove };

  static int height();
  static QRect select_rect(int width);
  static QRect delete_rect(int width);
  // The title row right of the title, where the latency, the real delay and the mark sit: what a
  // latency update repaints.
  static QRect figures_rect(int width);
  static Part part_at(int width, const QPoint& pos);

  // hovered: the card is under the pointer (its hover fill); button: the button under it;
  // pressed: the button held down.
  static void paint(QPainter& p, int width, const NodeCardLook& look, bool hovered, Part button,
                    Part pressed = Part::none);
  // Why the button cannot be pressed (its tooltip); empty while it can.
  static QString unavailable_reason(const NodeCardLook& look, Part part);
};

}  // namespace korvi::ui
