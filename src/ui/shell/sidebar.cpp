/*
 * Builds the window's left column once and afterwards recolours its rows. The constructor creates
 * the vertical layout before anything else, because each build step fetches it through layout()
 * and appends to it, so the order of the calls is the order on screen. A click on a row travels
 * through the event filter to on_pick_ with the row's key and highlights nothing by itself. The
 * highlight changes in set_active(), which also stores the key that the hover colours read. The
 * status card gets placeholder texts here, and its widgets are handed out through status() for
 * others to fill.
 */
#include "ui/shell/sidebar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "ui/style/fonts.h"
#include "ui/style/logo.h"
#include "ui/style/palette.h"
#include "ui/widgets/hover.h"
#include "ui/widgets/label_style.h"
#include "ui/widgets/thin_progress_bar.h"

namespace korvi::ui {

namespace {

struct NavEntry {
  const char* icon;
  const char* title;
  const char* key;
};
// Rows appear in this order, while nav_ is sorted by key. Keys must be unique: a second entry with
// the same key would replace the first in nav_, and set_active() would no longer reach the first
// row.
constexpr NavEntry NAV[] = {
    {"⚡", "Подключение", "home"}, {"◍", "Локации", "servers"}, {"⚿", "Аккаунт", "account"},
    {"▤", "Статистика", "stats"}, {"⛨", "Защита", "profile"},
};

}  // namespace

Sidebar::Sidebar(QWidget* parent, std::function<void(const std::string&)> on_pick)
    : RoundedFrame(parent, col(P.panel)), on_pick_(std::move(on_pick)) {
  setObjectName(QStringLiteral("sidebar"));
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  build_header();
  build_nav();
  // The stretch takes the spare height, which keeps the rows at the top and pushes the status card
  // to the bottom.
  box->addStretch(1);
  build_status();
}

void Sidebar::build_header() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(14, 16, 14, 22);
  row->setSpacing(10);
  QWidget* mark = make_logo_mark(header, 36);
  if (mark) {
    has_logo_ = true;
  } else {
    // Without a usable logo file a plain accent square of the same 36 px takes its place, so the
    // header keeps its layout and has_logo_ stays false.
    mark = new RoundedFrame(header, col(P.accent), 11);
    mark->setFixedSize(36, 36);
  }
  mark->setObjectName(QStringLiteral("sidebar_logo"));
  row->addWidget(mark, 0, Qt::AlignVCenter);
  auto* names = new QVBoxLayout;
  names->setSpacing(0);
  names->addWidget(make_label(header, QStringLiteral("VPN KORVI"), sans(16, Weight::bold), col(P.text)));
  names->addWidget(make_label(header, QStringLiteral("SECURE TUNNEL"), sans(8, Weight::bold), col(P.muted2)));
  row->addLayout(names, 1);
  static_cast<QVBoxLayout*>(layout())->addWidget(header);
}

void Sidebar::build_nav() {
  auto* box = static_cast<QVBoxLayout*>(layout());
  for (const NavEntry& e : NAV) {
    const std::string key = e.key;
    NavItem item;
    item.frame = new RoundedFrame(this, col(P.panel), 11, col(P.border));
    item.frame->setObjectName(QString::fromStdString("nav_" + key));
    item.frame->setFixedHeight(40);
    item.frame->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(item.frame);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    item.ico = make_label(item.frame, QString::fromUtf8(e.icon), icon_font(15), col(P.muted));
    item.ico->setObjectName(QStringLiteral("ico"));
    // Tall fallback glyphs would otherwise stretch the 40 px row.
    item.ico->setFixedSize(26, 30);
    item.ico->setAlignment(Qt::AlignCenter);
    item.txt = make_label(item.frame, QString::fromUtf8(e.title), sans(12, Weight::bold), col(P.muted));
    item.txt->setObjectName(QStringLiteral("txt"));
    row->addWidget(item.ico);
    row->addWidget(item.txt, 1);
    // The labels lie on top of the frame and receive the mouse events over them first, so all
    // three widgets carry the filter and the key it looks up.
    for (QWidget* w : {static_cast<QWidget*>(item.frame), static_cast<QWidget*>(item.ico),
                       static_cast<QWidget*>(item.txt)}) {
      w->setProperty("nav_key", QString::fromStdString(key));
      w->installEventFilter(this);
    }
    // The resting colour is a callable that compares with active_ when it runs, so it follows
    // later set_active() calls. A colour computed here would be P.panel for each row, since
    // active_ is still empty during the build.
    attach_hover(
        item.frame, [this, key] { return col(key == active_ ? P.surface2 : P.panel); }, col(P.surface));
    auto* holder = new QWidget(this);
    auto* margins = new QVBoxLayout(holder);
    margins->setContentsMargins(10, 3, 10, 3);
    margins->addWidget(item.frame);
    box->addWidget(holder);
    // The map holds plain pointers; the widgets belong to their Qt parents and live as long as the
    // sidebar.
    nav_[key] = item;
  }
}

void Sidebar::build_status() {
  auto* holder = new QWidget(this);
  auto* margins = new QVBoxLayout(holder);
  margins->setContentsMargins(10, 12, 10, 12);
  auto* card = new RoundedFrame(holder, col(P.card), 14, col(P.border));
  card->setObjectName(QStringLiteral("side_card"));
  auto* box = new QVBoxLayout(card);
  box->setContentsMargins(12, 10, 12, 10);
  box->setSpacing(0);
  box->addWidget(make_label(card, QStringLiteral("СТАТУС ЗАЩИТЫ"), sans(8, Weight::bold), col(P.muted2)));
  box->addSpacing(3);
  auto* state = make_label(card, QStringLiteral("Выключено"), sans(13, Weight::bold), col(P.text));
  state->setObjectName(QStringLiteral("side_state"));
  box->addWidget(state);
  box->addSpacing(2);
  auto* line = make_label(card, QStringLiteral("Нет активного туннеля"), sans(9), col(P.muted2));
  line->setObjectName(QStringLiteral("side_line"));
  line->setWordWrap(true);
  box->addWidget(line);
  box->addSpacing(8);
  auto* bar = new ThinProgressBar(card, 5, col(P.accent), col(P.surface2));
  bar->setObjectName(QStringLiteral("side_bar"));
  box->addWidget(bar);
  margins->addWidget(card);
  static_cast<QVBoxLayout*>(layout())->addWidget(holder);
  status_ = SideStatus{state, line, bar};
}

// Every row is repainted, so the previous one needs no separate reset. A key without a row leaves
// none highlighted, and on_pick_ is not called.
void Sidebar::set_active(const std::string& key) {
  active_ = key;
  for (auto& [k, item] : nav_) {
    const bool on = k == key;
    item.frame->set_fill(col(on ? P.surface2 : P.panel));
    item.frame->set_border(col(on ? P.accent : P.border));
    set_text_color(item.ico, col(on ? P.accent : P.muted));
    set_text_color(item.txt, col(on ? P.accent : P.muted));
  }
}

// Reacts to the release of the left button and consumes it, so a release on a label does not
// travel on to the frame and report the same pick twice. Other events pass through.
bool Sidebar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    const QVariant key = watched->property("nav_key");
    if (key.isValid() && on_pick_) on_pick_(key.toString().toStdString());
    return true;
  }
  return false;
}

}  // namespace korvi::ui
