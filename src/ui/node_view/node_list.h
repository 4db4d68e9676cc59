#pragma once
#include <QLabel>
#include <QPointer>
#include <QScrollArea>

#include "ui/node_view/node_card_painter.h"
#include "ui/node_view/node_list_model.h"
#include "ui/widgets/flat_button.h"

namespace korvi::ui {

class RoundedFrame;

// What the list asks of the page that holds it; positions are in the stored list.
class NodeCardHost {
 public:
  virtual ~NodeCardHost() = default;
  virtual void select_node(int position) = 0;
  virtual void delete_node(int position) = 0;
  virtual void open_card_menu(int position, const QPoint& global_pos) = 0;
  virtual void enable_auto_node() = 0;
};

// The scrollable list of the servers page: the automatic-choice card (a widget), then the model's
// rows painted as cards, or "Ничего не найдено". Only the rows on screen are built and painted,
// so the list's length costs nothing but its scroll range.
class NodeList final : public QScrollArea {
 public:
  NodeList(QWidget* parent, NodeListModel& model, NodeCardHost& host);

  // Built again only when the automatic choice was switched.
  void show_auto_card(const AutoCardView& view);
  void set_nothing_found(bool none);

  NodeListModel& model() const { return model_; }
  RoundedFrame* auto_card() const { return auto_card_; }
  FlatButton* auto_button() const { return auto_button_; }
  QLabel* nothing_found() const { return nothing_found_; }

  // The row's card in viewport coordinates (it may lie outside the viewport), and the row under
  // a viewport point (-1 for none).
  QRect card_rect(int row) const;
  int row_at(const QPoint& pos) const;
  // The rows at least partly on screen, first and last (last < first when none).
  std::pair<int, int> visible_rows() const;
  void scroll_to_row(int row);
  int hovered_row() const { return hovered_row_; }
  NodeCardPainter::Part hovered_part() const { return hovered_part_; }
  int current_row() const { return current_row_; }
  // Why the row's button cannot be pressed (its tooltip); empty while it can.
  QString tooltip_for(int row, NodeCardPainter::Part part) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int rows_top() const;  // content y of the first card
  int content_height() const;
  void relayout();
  void place_children();
  void set_hover(int row, NodeCardPainter::Part part);
  void set_current(int row);
  void update_row(int row, bool figures_only);
  bool part_enabled(int row, NodeCardPainter::Part part) const;
  void press_part(int row, NodeCardPainter::Part part);

  NodeListModel& model_;
  NodeCardHost& host_;
  QPointer<RoundedFrame> auto_card_;
  QPointer<FlatButton> auto_button_;
  QPointer<QLabel> nothing_found_;
  int auto_height_ = 0;
  bool shown_auto_ = false;  // the automatic-choice card shown is the "on" one
  int hovered_row_ = -1;
  NodeCardPainter::Part hovered_part_ = NodeCardPainter::Part::none;
  int pressed_row_ = -1;
  NodeCardPainter::Part pressed_part_ = NodeCardPainter::Part::none;
  int current_row_ = -1;  // the keyboard's row
};

}  // namespace korvi::ui
