/*
 * Fills the window's right column once, in the constructor, and from then on changes what stands
 * there. The node card and the quick switches keep their widgets, while render_quick_list() drops
 * its rows and makes new ones. A click on a row hands the row's index to the callback from
 * set_on_select(). The widgets belong to the frame by Qt parentage and the panel holds them
 * through QPointer, so with no frame, or after it is gone, the setters find null and do nothing.
 */
#include "ui/pages/right_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/format.h"
#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "ui/widgets/hover.h"
#include "ui/widgets/label_style.h"
#include "ui/widgets/rounded_frame.h"
#include "ui/widgets/thin_progress_bar.h"
#include "ui/widgets/toggle_switch.h"

namespace korvi::ui {

using app::latency_color;

namespace {

QLabel* caption(QWidget* parent, const QString& text) {
  return make_label(parent, text, sans(9, Weight::bold), col(P.muted2));
}

// A quick-list row: a left click anywhere on it, its labels included, picks its node.
class RowFrame final : public RoundedFrame {
 public:
  RowFrame(QWidget* parent, QColor fill, std::function<void()> on_click)
      : RoundedFrame(parent, fill, 10), on_click_(std::move(on_click)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Letting go outside the row calls nothing, so a press can be taken back by dragging off it.
    // The last test keeps an empty std::function from being called, which would throw.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && on_click_) {
      on_click_();
    }
  }

 private:
  std::function<void()> on_click_;
};

}  // namespace

RightPanel::RightPanel(RoundedFrame* frame) {
  // Without a frame the QPointer members stay null and the switch map stays empty; the setters
  // below check for that.
  if (!frame) return;
  auto* box = new QVBoxLayout(frame);
  box->setContentsMargins(14, 14, 14, 14);
  box->setSpacing(0);
  box->addSpacing(2);
  box->addWidget(make_label(frame, QStringLiteral("Текущий сервер"), sans(15, Weight::bold), col(P.text)));
  box->addSpacing(10);

  auto* card = new RoundedFrame(frame, col(P.card), 14, col(P.border));
  card->setObjectName(QStringLiteral("rp_card"));
  auto* card_box = new QVBoxLayout(card);
  card_box->setContentsMargins(0, 14, 0, 12);
  card_box->setSpacing(0);
  auto* names = new QVBoxLayout();
  names->setContentsMargins(14, 0, 14, 6);
  names->setSpacing(2);
  _rp_country = make_label(card, QStringLiteral("—"), sans(18, Weight::bold), col(P.text));
  _rp_country->setObjectName(QStringLiteral("rp_country"));
  _rp_city = make_label(card, QStringLiteral("—"), mono(9), col(P.muted2));
  _rp_city->setObjectName(QStringLiteral("rp_city"));
  names->addWidget(_rp_country);
  names->addWidget(_rp_city);
  card_box->addLayout(names);
  auto* ping_row = new QHBoxLayout();
  ping_row->setContentsMargins(12, 0, 12, 0);
  ping_row->addWidget(
      make_label(card, QStringLiteral("Пинг до узла"), sans(10, Weight::bold), col(P.muted2)));
  ping_row->addStretch(1);
  _rp_ping = make_label(card, QStringLiteral("—"), mono(10, Weight::bold), col(P.accent));
  _rp_ping->setObjectName(QStringLiteral("rp_ping"));
  ping_row->addWidget(_rp_ping);
  card_box->addLayout(ping_row);
  card_box->addSpacing(6);
  auto* bar_row = new QHBoxLayout();
  bar_row->setContentsMargins(12, 0, 12, 0);
  _rp_bar = new ThinProgressBar(card, 5, col(P.accent), col(P.surface2));
  _rp_bar->setObjectName(QStringLiteral("rp_bar"));
  bar_row->addWidget(_rp_bar);
  card_box->addLayout(bar_row);
  box->addWidget(card);

  box->addSpacing(16);
  box->addWidget(caption(frame, QStringLiteral("ЗАЩИТА")));
  box->addSpacing(6);
  for (std::size_t i = 0; i < std::size(kSwitches); ++i) {
    if (i > 0) box->addSpacing(3);
    auto* line = new QHBoxLayout();
    line->addWidget(make_label(frame, QString::fromUtf8(kSwitches[i].title), sans(12), col(P.text)));
    line->addStretch(1);
    auto* toggle = new ToggleSwitch(frame);
    toggle->setObjectName(QStringLiteral("quick_") + QString::fromLatin1(kSwitches[i].key));
    toggle->setFixedWidth(44);
    toggle->set_colors(col(P.accent), col(P.surface2), col(P.text));
    line->addWidget(toggle);
    box->addLayout(line);
    // The map sorts by key, so walking quick_switches() gives dns, failover, kill, while the page
    // shows kill, dns, failover. Code that needs the shown order has to go through kSwitches.
    _quick_switches[kSwitches[i].key] = toggle;
  }

  box->addSpacing(16);
  box->addWidget(caption(frame, QStringLiteral("БЫСТРЫЙ ВЫБОР")));
  box->addSpacing(6);
  auto* scroll = new QScrollArea(frame);
  scroll->setObjectName(QStringLiteral("quick_list"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The list shows the panel's own colour through it.
  QPalette pal = scroll->palette();
  pal.setColor(QPalette::Window, col(P.panel));
  pal.setColor(QPalette::Base, col(P.panel));
  scroll->setPalette(pal);
  scroll->viewport()->setPalette(pal);
  auto* inner = new QWidget(scroll);
  inner->setPalette(pal);
  // A plain child widget does not paint its palette's background by itself; this makes it fill
  // with the panel colour set above.
  inner->setAutoFillBackground(true);
  auto* list = new QVBoxLayout(inner);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(2);
  // This stretch stays the last item of the layout and pushes the rows to the top.
  // render_quick_list() counts on it when it works out where to insert.
  list->addStretch(1);
  scroll->setWidget(inner);
  _quick_list = inner;
  box->addWidget(scroll, 1);
}

RightPanel::~RightPanel() = default;

void RightPanel::set_node(const QString& country, const QString& city) {
  if (_rp_country) _rp_country->setText(country);
  if (_rp_city) _rp_city->setText(city);
}

// One colour serves both the figure and the bar, so the two agree on how good the ping is.
void RightPanel::set_ping(const QString& text, const QColor& color, double bar) {
  if (_rp_ping) {
    _rp_ping->setText(text);
    set_text_color(_rp_ping, color);
  }
  if (_rp_bar) {
    _rp_bar->set_fill(color);
    _rp_bar->set_value(bar);
  }
}

void RightPanel::render_quick_list(const std::vector<QuickRow>& rows) {
  for (auto& row : rows_) {
    // A click on a row may be what rebuilds the list: the row goes once its event has returned.
    if (row) {
      // Hiding takes the old row out of the layout's space at once; otherwise old and new rows
      // would share the list until the deferred delete runs.
      row->hide();
      row->deleteLater();
    }
  }
  rows_.clear();
  if (!_quick_list) return;
  // The cast holds because the constructor gives this widget a QVBoxLayout; another kind of layout
  // there would break it.
  auto* list = static_cast<QVBoxLayout*>(_quick_list->layout());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const QuickRow& r = rows[i];
    const QColor normal = col(r.active ? P.surface : P.card);
    const int index = static_cast<int>(i);
    // The row remembers its place in the rows passed in, not the node itself, so the receiver must
    // read the index against the same order. on_select_ is looked up at the click, so it may be
    // set after the rows are made.
    auto* row = new RowFrame(_quick_list, normal, [this, index] {
      if (on_select_) on_select_(index);
    });
    row->setObjectName(QStringLiteral("quick_row_%1").arg(index));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(11, 7, 8, 7);
    auto* name = make_label(row, QString::fromStdString(r.title), sans(11, Weight::bold),
                            col(r.active ? P.accent : P.text));
    name->setObjectName(QStringLiteral("name"));
    // The label lets the mouse through, so the click reaches the row underneath; the ping label
    // does the same.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A measurement of 42 reads "42 мс"; without one the label is a dash and latency_color() gets
    // nullopt.
    auto* ping = make_label(
        row, QString::fromStdString(r.ms ? std::to_string(*r.ms) + " мс" : "—"), mono(9, Weight::bold),
        resolve_color(latency_color(r.ms ? std::optional<long long>(*r.ms) : std::nullopt)));
    ping->setObjectName(QStringLiteral("ping"));
    ping->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(name);
    line->addStretch(1);
    line->addWidget(ping);
    // The active row already has the surface colour, so hovering changes nothing on it; the others
    // go from card to surface.
    attach_hover(
        row, [normal] { return normal; }, col(P.surface));
    // Inserts before the closing stretch. Old rows awaiting deletion still count: with three of
    // them and the stretch, count() is 4 and the new row goes to index 3, after the hidden ones
    // and before the stretch.
    list->insertWidget(list->count() - 1, row);
    rows_.push_back(row);
  }
}

std::vector<RoundedFrame*> RightPanel::quick_rows() const {
  std::vector<RoundedFrame*> out;
  for (const auto& r : rows_) {
    if (r) out.push_back(r);
  }
  return out;
}

}  // namespace korvi::ui
