/*
 * Paints a node card and tells which part of it a point falls on, using the same rectangles for
 * both, so what is drawn and what reacts stay aligned. NodeCardLook::from converts the view's
 * strings and colour keys once, which leaves paint only measuring and drawing. The two setters
 * change the view and the converted copy together. Fonts, metrics and the card height come from
 * one shared style.
 */
#include "ui/node_view/node_card_painter.h"

#include <QPainter>
#include <algorithm>

#include "ui/style/fonts.h"
#include "ui/style/palette.h"

namespace korvi::ui {

namespace {

constexpr int kPadX = 15;
constexpr int kPadY = 10;
constexpr int kEdge = 12;  // the delete button from the right edge
constexpr int kSelectW = 96;
constexpr int kDeleteW = 34;
constexpr int kButtonH = 34;
constexpr int kButtonGap = 6;
constexpr int kRadius = 13;

// Fonts, metrics and the delete button's look, made once for every card painted.
struct CardStyle {
  QFont title = sans(15, Weight::bold);
  QFont mark = icon_font(9);
  QFont ping = mono(9, Weight::bold);
  QFont subtitle = mono(9);
  QFont select = sans(10, Weight::bold);
  QFont remove = sans(13, Weight::bold);
  // Members are initialised in declaration order, so the metrics must stay below the fonts they
  // measure.
  QFontMetrics title_m{title};
  QFontMetrics mark_m{mark};
  QFontMetrics ping_m{ping};
  QFontMetrics subtitle_m{subtitle};
  QColor muted = resolve_color("muted");
  ButtonPaint remove_paint = ButtonPaint::from("transparent", "#2A0A12", "red", "", 10);
  ButtonPaint remove_disabled = ButtonPaint::from("transparent", "transparent", "muted2", "", 10);
  // The taller of the two text lines and the button decides. Line heights of 20 and 14 give 10 +
  // 20 + 2 + 14 + 10 = 56, against 34 + 20 = 54 for the button.
  int height = std::max(kPadY + title_m.height() + 2 + subtitle_m.height() + kPadY, kButtonH + 2 * kPadY);
};

// Built on the first call, which must come after the application object exists because font
// metrics need it. The colours resolved then stay for the rest of the run.
const CardStyle& card_style() {
  static const CardStyle s;
  return s;
}

// An empty key gives an invalid colour. paint checks only whether the delay text is empty, so a
// non-empty text needs a colour key with it.
QColor color_or_none(const std::string& key) {
  return key.empty() ? QColor() : resolve_color(key);
}

}  // namespace

NodeCardLook NodeCardLook::from(NodeCardView v) {
  NodeCardLook look;
  look.title = qstr(v.title);
  look.mark = qstr(v.mark);
  look.subtitle = qstr(v.subtitle);
  look.ping = qstr(v.ping);
  look.real_delay = qstr(v.real_delay);
  look.select_text = qstr(v.select.text);
  look.fill = resolve_color(v.fill);
  look.hover = resolve_color(v.hover);
  look.border = resolve_color(v.border);
  look.title_color = resolve_color(v.title_color);
  look.mark_color = resolve_color(v.mark_color);
  look.ping_color = resolve_color(v.ping_color);
  look.real_delay_color = color_or_none(v.real_delay_color);
  look.select_paint = ButtonPaint::from(v.select, 10);
  // Moved last, because every line above still reads v.
  look.view = std::move(v);
  return look;
}

void NodeCardLook::set_ping(const std::string& text, const std::string& color) {
  view.ping = text;
  view.ping_color = color;
  ping = qstr(text);
  ping_color = resolve_color(color);
}

void NodeCardLook::set_real_delay(const std::string& text, const std::string& color) {
  view.real_delay = text;
  view.real_delay_color = color;
  real_delay = qstr(text);
  real_delay_color = color_or_none(color);
}

QString NodeCardPainter::unavailable_reason(const NodeCardLook& look, Part part) {
  if (part == Part::select && !look.view.select.enabled) return qstr(look.view.select_why);
  if (part == Part::remove && !look.view.delete_enabled) return qstr(look.view.delete_why);
  return {};
}

int NodeCardPainter::height() {
  return card_style().height;
}

QRect NodeCardPainter::delete_rect(int width) {
  return {width - kEdge - kDeleteW, (height() - kButtonH) / 2, kDeleteW, kButtonH};
}

// Placed from the right edge: at width 400 the delete button starts at 354 and this one at 252,
// ending 6 px before it.
QRect NodeCardPainter::select_rect(int width) {
  return {width - kEdge - kDeleteW - kButtonGap - kSelectW, (height() - kButtonH) / 2, kSelectW, kButtonH};
}

QRect NodeCardPainter::figures_rect(int width) {
  const int right = select_rect(width).left();
  return {kPadX, kPadY, std::max(0, right - kPadX), card_style().title_m.height()};
}

// The buttons lie inside the card, so they are tested first; the gap between them counts as the
// card.
NodeCardPainter::Part NodeCardPainter::part_at(int width, const QPoint& pos) {
  if (select_rect(width).contains(pos)) return Part::select;
  if (delete_rect(width).contains(pos)) return Part::remove;
  return QRect(0, 0, width, height()).contains(pos) ? Part::card : Part::none;
}

void NodeCardPainter::paint(QPainter& p, int width, const NodeCardLook& look, bool hovered, Part button,
                            Part pressed) {
  const CardStyle& s = card_style();
  const int h = s.height;
  const QPainter::RenderHints hints = p.renderHints();

  // The frame: fill (or the hover fill) and a 1-px border half a pixel in, on whole pixels.
  const QColor fill = hovered ? look.hover : look.fill;
  if (fill.alpha() != 0 || look.border.alpha() != 0) {
    p.setRenderHint(QPainter::Antialiasing, true);
    const bool bordered = look.border.alpha() != 0;
    const QRectF r =
        bordered ? QRectF(0, 0, width, h).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(0, 0, width, h);
    p.setPen(bordered ? QPen(look.border, 1.0) : Qt::NoPen);
    p.setBrush(fill.alpha() != 0 ? QBrush(fill) : Qt::NoBrush);
    p.drawRoundedRect(r, kRadius, kRadius);
    p.setRenderHints(hints);
    // setRenderHints only switches on the hints it is given, so antialiasing needs its own call to
    // go off.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
  }
  p.setRenderHint(QPainter::TextAntialiasing);

  const QRect select = select_rect(width);
  const int row_h = s.title_m.height();
  const int ping_w = s.ping_m.horizontalAdvance(look.ping);
  // The first row is laid out from right to left and the title gets what remains. At width 400,
  // with ping 40, delay 50 and mark 10 px wide, they start at 197, 137 and 123, leaving the title
  // 123 - 8 - 15 = 100.
  const QRect ping(select.left() - kPadX - ping_w, kPadY, ping_w, row_h);
  p.setFont(s.ping);
  p.setPen(look.ping_color);
  p.drawText(ping, Qt::AlignRight | Qt::AlignVCenter, look.ping);

  const int real_w = look.real_delay.isEmpty() ? 0 : s.ping_m.horizontalAdvance(look.real_delay);
  // Without a delay both its width and its 10-px gap vanish, so the mark moves up to the ping.
  const QRect real(ping.left() - (real_w ? 10 : 0) - real_w, kPadY, real_w, row_h);
  if (!look.real_delay.isEmpty()) {
    p.setPen(look.real_delay_color);
    p.drawText(real, Qt::AlignRight | Qt::AlignVCenter, look.real_delay);
  }

  const int mark_w = s.mark_m.horizontalAdvance(look.mark);
  const QRect mark(real.left() - 4 - mark_w, kPadY, mark_w, row_h);
  p.setFont(s.mark);
  p.setPen(look.mark_color);
  p.drawText(mark, Qt::AlignCenter, look.mark);

  const int title_w = std::max(0, mark.left() - 8 - kPadX);
  p.setFont(s.title);
  p.setPen(look.title_color);
  p.drawText(QRect(kPadX, kPadY, title_w, row_h), Qt::AlignLeft | Qt::AlignVCenter,
             s.title_m.elidedText(look.title, Qt::ElideRight, title_w));

  // The second row holds no figures, so the subtitle may run on beneath them as far as the ping's
  // right edge.
  const int sub_w = std::max(0, ping.right() - kPadX);
  p.setFont(s.subtitle);
  p.setPen(s.muted);
  p.drawText(QRect(kPadX, kPadY + row_h + 2, sub_w, s.subtitle_m.height()), Qt::AlignLeft | Qt::AlignVCenter,
             s.subtitle_m.elidedText(look.subtitle, Qt::ElideRight, sub_w));

  // An unavailable button has no hover and no pressed look.
  const auto state = [&](Part part, bool live) {
    // The pressed look also needs the pointer over the same button, so dragging off a held button
    // shows it normal again.
    return ButtonPaint::State{live && button == part, live && button == part && pressed == part, false};
  };
  look.select_paint.paint(p, select, look.select_text, s.select,
                          state(Part::select, look.view.select.enabled));
  (look.view.delete_enabled ? s.remove_paint : s.remove_disabled)
      .paint(p, delete_rect(width), QStringLiteral("✕"), s.remove,
             state(Part::remove, look.view.delete_enabled));
  // Brings antialiasing back if the caller had it on, since the frame code may have switched it
  // off.
  p.setRenderHints(hints);
}

}  // namespace korvi::ui
