#pragma once
#include <QColor>
#include <QRect>
#include <QString>

#include "ui/servers_model/node_list_view.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/rounded_frame.h"

namespace korvi::ui {

// What a card asks of the list that holds it.
class NodeCardHost {
 public:
  virtual ~NodeCardHost() = default;
  virtual void select_node(int index) = 0;
  virtual void delete_node(int index) = 0;
  virtual void open_card_menu(int index, const QPoint& global_pos) = 0;
};

// One stored node in the list, painted whole: title row with state mark and latency, subtitle,
// and its two buttons, which the card hit-tests itself. The list is rebuilt at every search pause;
// under the window's style sheet a card made of child labels and buttons took about ten times
// longer to build, which a list of a thousand nodes felt as a freeze.
class NodeCard : public RoundedFrame {
 public:
  enum class Part { none, select, remove };

  NodeCard(QWidget* parent, const NodeCardView& view, NodeCardHost& host);

  int index() const { return view_.index; }
  const NodeCardView& view() const { return view_; }
  QString title() const { return title_; }
  QString mark() const { return mark_; }
  QString subtitle() const { return subtitle_; }
  QColor title_color() const { return title_color_; }
  QColor mark_color() const { return mark_color_; }

  // The latency label: changed in place between redraws.
  void set_ping(const QString& text, const QColor& color);
  QString ping_text() const { return ping_; }
  QColor ping_color() const { return ping_color_; }

  // The real-delay figure left of the latency: changed in place too.
  void set_real_delay(const QString& text, const QColor& color);
  QString real_delay_text() const { return real_delay_; }
  QColor real_delay_color() const { return real_delay_color_; }

  // The two buttons.
  QRect select_rect() const;
  QRect delete_rect() const;
  QString select_text() const { return select_text_; }
  bool select_enabled() const { return view_.select.enabled; }
  bool delete_enabled() const { return view_.delete_enabled; }
  const ButtonPaint& select_paint() const { return select_paint_; }
  Part hovered_part() const { return hovered_; }
  // Why a button is unavailable, shown as its tooltip; empty while it can be pressed.
  QString tooltip_for(Part part) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QRect ping_rect() const;
  QRect real_delay_rect() const;
  Part part_at(const QPoint& pos) const;
  bool enabled(Part part) const;
  void set_hovered(Part part);

  NodeCardView view_;
  NodeCardHost& host_;
  QString title_;
  QString mark_;
  QString subtitle_;
  QString ping_;
  QString real_delay_;
  QString select_text_;
  QColor title_color_;
  QColor mark_color_;
  QColor ping_color_;
  QColor real_delay_color_;
  ButtonPaint select_paint_;
  Part hovered_ = Part::none;
  Part pressed_ = Part::none;
};

}  // namespace korvi::ui
