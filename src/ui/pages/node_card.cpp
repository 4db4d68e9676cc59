/*
 * Paints a node card by hand and does its own hit-testing: the button rectangles computed from the
 * current width serve drawing, hover, clicks and tooltips alike, so a button reacts exactly where
 * it is drawn. Mouse moves set the hovered part, a press stores the pressed part, and a release on
 * that same part hands the node's index to the host; a double click off the buttons selects the
 * node as well. Latency and real delay can be replaced in place, which repaints a strip of the top
 * row instead of the card. Fonts, metrics and common colours come from one style object shared
 * between cards.
 */
#include "ui/pages/node_card.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "ui/widgets/hover.h"

namespace korvi::ui {

namespace {

constexpr int kPadX = 15;
constexpr int kPadY = 10;
constexpr int kEdge = 12;  // the delete button from the right edge
constexpr int kSelectW = 96;
constexpr int kDeleteW = 34;
constexpr int kButtonH = 34;
constexpr int kButtonGap = 6;

// Fonts, metrics and the delete button's look, made once: a redraw builds a thousand cards.
struct CardStyle {
  // Members are initialised in the order they are declared, so the fonts must stay above the
  // metrics that are built from them.
  QFont title = sans(15, Weight::bold);
  QFont mark = icon_font(9);
  QFont ping = mono(9, Weight::bold);
  QFont subtitle = mono(9);
  QFont select = sans(10, Weight::bold);
  QFont remove = sans(13, Weight::bold);
  QFontMetrics title_m{title};
  QFontMetrics mark_m{mark};
  QFontMetrics ping_m{ping};
  QFontMetrics subtitle_m{subtitle};
  QColor muted = resolve_color("muted");
  ButtonPaint remove_paint = ButtonPaint::from("transparent", "#2A0A12", "red", "", 10);
  ButtonPaint remove_disabled = ButtonPaint::from("transparent", "transparent", "muted2", "", 10);
  // The taller of text and buttons wins. The buttons need 34 + 2 * 10 = 54 pixels; with a title 20
  // high and a subtitle 14 high the text needs 10 + 20 + 2 + 14 + 10 = 56, and the card is 56
  // high.
  int height = std::max(kPadY + title_m.height() + 2 + subtitle_m.height() + kPadY, kButtonH + 2 * kPadY);
};

// Built at the first call, not at program start, because QFont and QFontMetrics need a running
// QGuiApplication. The colours are resolved at that moment and kept from then on.
const CardStyle& card_style() {
  static const CardStyle s;
  return s;
}

}  // namespace

// The view is copied, but the host is held by reference and must outlive the card. An empty
// real_delay_color is left as an invalid QColor instead of being resolved.
NodeCard::NodeCard(QWidget* parent, const NodeCardView& view, NodeCardHost& host)
    : RoundedFrame(parent, resolve_color(view.fill), 13, resolve_color(view.border)),
      view_(view),
      host_(host),
      title_(qstr(view.title)),
      mark_(qstr(view.mark)),
      subtitle_(qstr(view.subtitle)),
      ping_(qstr(view.ping)),
      real_delay_(qstr(view.real_delay)),
      select_text_(qstr(view.select.text)),
      title_color_(resolve_color(view.title_color)),
      mark_color_(resolve_color(view.mark_color)),
      ping_color_(resolve_color(view.ping_color)),
      real_delay_color_(view.real_delay_color.empty() ? QColor() : resolve_color(view.real_delay_color)),
      select_paint_(ButtonPaint::from(view.select, 10)) {
  setObjectName(QStringLiteral("node_card_%1").arg(view.index));
  setFixedHeight(card_style().height);
  // Without tracking, Qt sends move events only while a mouse button is held, and the two buttons
  // would not light up under the pointer.
  setMouseTracking(true);
  const QColor normal = fill();
  attach_hover(
      this, [normal] { return normal; }, resolve_color(view.hover));
}

QSize NodeCard::sizeHint() const {
  return {400, card_style().height};
}

QRect NodeCard::delete_rect() const {
  return {width() - kEdge - kDeleteW, (height() - kButtonH) / 2, kDeleteW, kButtonH};
}

// Placed inwards from the right edge: in a card 400 wide the delete button starts at 400 - 12 - 34
// = 354 and this one at 354 - 6 - 96 = 252.
QRect NodeCard::select_rect() const {
  return {width() - kEdge - kDeleteW - kButtonGap - kSelectW, (height() - kButtonH) / 2, kSelectW, kButtonH};
}

// The right edge stays put, 15 pixels before the select button, and the text grows to the left: at
// width 400 a latency 40 pixels wide starts at 252 - 15 - 40 = 197.
QRect NodeCard::ping_rect() const {
  const CardStyle& s = card_style();
  const int right = select_rect().left() - kPadX;
  const int w = s.ping_m.horizontalAdvance(ping_);
  return {right - w, kPadY, w, s.title_m.height()};
}

// Without text both the width and the 10-pixel gap are zero, so the left edge equals the latency's
// and the mark closes up to it. A figure 30 pixels wide beside a latency starting at 197 starts at
// 197 - 10 - 30 = 157.
QRect NodeCard::real_delay_rect() const {
  const CardStyle& s = card_style();
  const QRect ping = ping_rect();
  const int w = real_delay_.isEmpty() ? 0 : s.ping_m.horizontalAdvance(real_delay_);
  return {ping.left() - (w ? 10 : 0) - w, kPadY, w, s.title_m.height()};
}

void NodeCard::set_real_delay(const QString& text, const QColor& color) {
  if (text == real_delay_ && color == real_delay_color_) return;
  // Taken before the text changes, since the rectangle is measured from the current text; the
  // union then also wipes the rest of a longer old figure.
  const QRect before = real_delay_rect();
  real_delay_ = text;
  real_delay_color_ = color;
  const int mark_room = card_style().mark_m.horizontalAdvance(mark_) + 8;
  update(before.united(real_delay_rect()).adjusted(-mark_room, 0, 0, 0));
}

void NodeCard::set_ping(const QString& text, const QColor& color) {
  if (text == ping_ && color == ping_color_) return;
  const QRect before = ping_rect();
  ping_ = text;
  ping_color_ = color;
  // The mark sits left of the latency and moves with its width.
  const int mark_room = card_style().mark_m.horizontalAdvance(mark_) + 8;
  // The real delay beside it moves too.
  const int w = real_delay_.isEmpty() ? 0 : card_style().ping_m.horizontalAdvance(real_delay_) + 10;
  update(before.united(ping_rect()).adjusted(-mark_room - w, 0, 0, 0));
}

NodeCard::Part NodeCard::part_at(const QPoint& pos) const {
  if (select_rect().contains(pos)) return Part::select;
  if (delete_rect().contains(pos)) return Part::remove;
  return Part::none;
}

// Part::none counts as disabled, which gives the arrow cursor over the rest of the card.
bool NodeCard::enabled(Part part) const {
  if (part == Part::select) return view_.select.enabled;
  if (part == Part::remove) return view_.delete_enabled;
  return false;
}

void NodeCard::set_hovered(Part part) {
  if (part == hovered_) return;
  hovered_ = part;
  setCursor(enabled(part) ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update(select_rect().united(delete_rect()));
}

void NodeCard::paintEvent(QPaintEvent* event) {
  RoundedFrame::paintEvent(event);
  const CardStyle& s = card_style();
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);

  // The top row is laid out from right to left: latency, real delay, mark. The title gets the room
  // that remains and is elided to it.
  const QRect ping = ping_rect();
  const int row_h = s.title_m.height();
  p.setFont(s.ping);
  p.setPen(ping_color_);
  p.drawText(ping, Qt::AlignRight | Qt::AlignVCenter, ping_);

  const QRect real = real_delay_rect();
  if (!real_delay_.isEmpty()) {
    p.setPen(real_delay_color_);
    p.drawText(real, Qt::AlignRight | Qt::AlignVCenter, real_delay_);
  }

  const int mark_w = s.mark_m.horizontalAdvance(mark_);
  const QRect mark(real.left() - 4 - mark_w, kPadY, mark_w, row_h);
  p.setFont(s.mark);
  p.setPen(mark_color_);
  p.drawText(mark, Qt::AlignCenter, mark_);

  const int title_w = std::max(0, mark.left() - 8 - kPadX);
  p.setFont(s.title);
  p.setPen(title_color_);
  p.drawText(QRect(kPadX, kPadY, title_w, row_h), Qt::AlignLeft | Qt::AlignVCenter,
             s.title_m.elidedText(title_, Qt::ElideRight, title_w));

  // The subtitle has its row to itself, so it may run beneath the figures up to the latency's
  // right edge, but not under the buttons.
  const int sub_w = std::max(0, ping.right() - kPadX);
  p.setFont(s.subtitle);
  p.setPen(s.muted);
  p.drawText(QRect(kPadX, kPadY + row_h + 2, sub_w, s.subtitle_m.height()), Qt::AlignLeft | Qt::AlignVCenter,
             s.subtitle_m.elidedText(subtitle_, Qt::ElideRight, sub_w));

  // A disabled button gets neither look. The pressed look also needs the pointer on the button, so
  // dragging off it shows it released, just as a release there does nothing.
  const auto state = [this](Part part) {
    const bool live = enabled(part);
    return ButtonPaint::State{live && hovered_ == part, live && pressed_ == part && hovered_ == part, false};
  };
  select_paint_.paint(p, select_rect(), select_text_, s.select, state(Part::select));
  (view_.delete_enabled ? s.remove_paint : s.remove_disabled)
      .paint(p, delete_rect(), QStringLiteral("✕"), s.remove, state(Part::remove));
}

void NodeCard::mouseMoveEvent(QMouseEvent* event) {
  set_hovered(part_at(event->position().toPoint()));
  RoundedFrame::mouseMoveEvent(event);
}

void NodeCard::leaveEvent(QEvent* event) {
  set_hovered(Part::none);
  RoundedFrame::leaveEvent(event);
}

void NodeCard::mousePressEvent(QMouseEvent* event) {
  // Pressing another mouse button resets the stored part and so cancels a click under way. A
  // disabled button is stored too; the release refuses it.
  pressed_ = event->button() == Qt::LeftButton ? part_at(event->position().toPoint()) : Part::none;
  if (pressed_ != Part::none) update(select_rect().united(delete_rect()));
  event->accept();
}

bool NodeCard::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const Part part = part_at(help->pos());
    const std::string& why = part == Part::select   ? view_.select_why
                             : part == Part::remove ? view_.delete_why
                                                    : "";
    if (!why.empty() && !enabled(part)) {
      // The rectangle makes Qt hide the tip as soon as the pointer leaves that button.
      QToolTip::showText(help->globalPos(), qstr(why), this,
                         part == Part::select ? select_rect() : delete_rect());
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return RoundedFrame::event(event);
}

QString NodeCard::tooltip_for(Part part) const {
  if (enabled(part)) return {};
  return qstr(part == Part::select   ? view_.select_why
              : part == Part::remove ? view_.delete_why
                                     : std::string());
}

void NodeCard::mouseReleaseEvent(QMouseEvent* event) {
  const Part pressed = pressed_;
  pressed_ = Part::none;
  if (pressed != Part::none) update(select_rect().united(delete_rect()));
  event->accept();
  if (event->button() != Qt::LeftButton || pressed == Part::none) return;
  if (part_at(event->position().toPoint()) != pressed || !enabled(pressed)) return;
  // The host may redraw the list, which deletes this card later, never during this call.
  if (pressed == Part::select) host_.select_node(view_.index);
  if (pressed == Part::remove) host_.delete_node(view_.index);
}

void NodeCard::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  // A quick second click on a button is that button's, not the card's.
  if (part_at(event->position().toPoint()) != Part::none) {
    // Qt sends a double-click event in place of the second press, so the part is stored here for
    // the release that follows to act on.
    pressed_ = part_at(event->position().toPoint());
    return;
  }
  // No part is stored in this case, so the release that ends the double click does not select
  // again.
  host_.select_node(view_.index);
}

void NodeCard::contextMenuEvent(QContextMenuEvent* event) {
  host_.open_card_menu(view_.index, event->globalPos());
  event->accept();
}

}  // namespace korvi::ui
