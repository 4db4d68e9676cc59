#include "ui/node_view/node_list.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "ui/widgets/label_style.h"
#include "ui/widgets/rounded_frame.h"

namespace korvi::ui {

namespace {

constexpr int kSide = 3;      // the cards from the list's sides
constexpr int kAutoGap = 8;   // below the automatic-choice card
constexpr int kCardGap = 4;   // above and below every card
constexpr int kNoneGap = 24;  // above and below "Ничего не найдено"

using Part = NodeCardPainter::Part;

int pitch() {
  return NodeCardPainter::height() + 2 * kCardGap;
}

}  // namespace

NodeList::NodeList(QWidget* parent, NodeListModel& model, NodeCardHost& host)
    : QScrollArea(parent), model_(model), host_(host) {
  setObjectName("server_list_frame");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  viewport()->setMouseTracking(true);
  verticalScrollBar()->setSingleStep(20);
  QObject::connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
    hovered_row_ = -1;
    hovered_part_ = Part::none;
    pressed_row_ = -1;
    current_row_ = std::min(current_row_, model_.rowCount() - 1);
    relayout();
    viewport()->update();
  });
  QObject::connect(&model_, &QAbstractItemModel::dataChanged, this,
                   [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                     const bool figures =
                         !roles.isEmpty() && std::all_of(roles.begin(), roles.end(), [](int r) {
                           return r == NodeListModel::PingRole || r == NodeListModel::RealDelayRole;
                         });
                     for (int row = from.row(); row <= to.row(); ++row) update_row(row, figures);
                   });
}

void NodeList::show_auto_card(const AutoCardView& view) {
  if (auto_card_ && shown_auto_ == view.on) return;
  shown_auto_ = view.on;
  // The old card goes later: this may run inside a click on its button.
  if (auto_card_) {
    auto_card_->hide();
    auto_card_->deleteLater();
  }
  auto* card = new RoundedFrame(viewport(), resolve_color(view.fill), 13, resolve_color(view.border));
  card->setObjectName("auto_card");
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(15, 10, 12, 10);
  auto* info = new QVBoxLayout;
  info->setSpacing(2);
  QLabel* title = make_label(card, qstr(view.title), sans(14, Weight::bold), resolve_color(view.title_color));
  title->setObjectName("auto_title");
  QLabel* subtitle = make_label(card, qstr(view.subtitle), mono(9), resolve_color("muted"));
  subtitle->setObjectName("auto_subtitle");
  subtitle->setWordWrap(true);
  info->addWidget(title);
  info->addWidget(subtitle);
  row->addLayout(info, 1);
  auto* button = new FlatButton(card, qstr(view.button.text), 104, 34, 10, sans(10, Weight::bold));
  button->setObjectName("auto_btn");
  button->set_look(view.button);
  QObject::connect(button, &QAbstractButton::clicked, this, [this] { host_.enable_auto_node(); });
  row->addWidget(button, 0, Qt::AlignVCenter);
  auto_card_ = card;
  auto_button_ = button;
  relayout();
  card->show();
}

void NodeList::set_nothing_found(bool none) {
  if (none && !nothing_found_) {
    nothing_found_ =
        make_label(viewport(), QStringLiteral("Ничего не найдено"), sans(12), resolve_color("muted2"));
    nothing_found_->setObjectName("nothing_found");
    nothing_found_->setAlignment(Qt::AlignCenter);
    nothing_found_->show();
  } else if (!none && nothing_found_) {
    nothing_found_->hide();
    nothing_found_->deleteLater();
    nothing_found_ = nullptr;
  }
  relayout();
}

int NodeList::rows_top() const {
  return auto_height_ + kAutoGap + kCardGap;
}

int NodeList::content_height() const {
  if (nothing_found_)
    return auto_height_ + kAutoGap + kNoneGap + nothing_found_->sizeHint().height() + kNoneGap;
  return auto_height_ + kAutoGap + model_.rowCount() * pitch();
}

void NodeList::relayout() {
  const int width = viewport()->width() - 2 * kSide;
  if (auto_card_) {
    auto_height_ =
        auto_card_->hasHeightForWidth() ? auto_card_->heightForWidth(width) : auto_card_->sizeHint().height();
  } else {
    auto_height_ = 0;
  }
  QScrollBar* bar = verticalScrollBar();
  const int page = viewport()->height();
  bar->setPageStep(page);
  bar->setRange(0, std::max(0, content_height() - page));
  place_children();
}

void NodeList::place_children() {
  const int top = -verticalScrollBar()->value();
  const int width = viewport()->width() - 2 * kSide;
  if (auto_card_) auto_card_->setGeometry(kSide, top, width, auto_height_);
  if (nothing_found_)
    nothing_found_->setGeometry(kSide, top + auto_height_ + kAutoGap + kNoneGap, width,
                                nothing_found_->sizeHint().height());
}

QRect NodeList::card_rect(int row) const {
  return {kSide, rows_top() + row * pitch() - verticalScrollBar()->value(), viewport()->width() - 2 * kSide,
          NodeCardPainter::height()};
}

int NodeList::row_at(const QPoint& pos) const {
  if (nothing_found_) return -1;
  const int y = pos.y() + verticalScrollBar()->value() - rows_top();
  if (y < 0) return -1;
  const int row = y / pitch();
  if (row >= model_.rowCount() || !card_rect(row).contains(pos)) return -1;
  return row;
}

std::pair<int, int> NodeList::visible_rows() const {
  if (nothing_found_ || model_.rowCount() == 0) return {0, -1};
  const int scrolled = verticalScrollBar()->value();
  const int first = std::max(0, (scrolled - rows_top()) / pitch());
  const int last = std::min(model_.rowCount() - 1, (scrolled + viewport()->height() - rows_top()) / pitch());
  return {first, last};
}

void NodeList::scroll_to_row(int row) {
  const QRect r = card_rect(row);
  QScrollBar* bar = verticalScrollBar();
  if (r.top() - kCardGap < 0) {
    bar->setValue(bar->value() + r.top() - kCardGap);
  } else if (r.bottom() + kCardGap >= viewport()->height()) {
    bar->setValue(bar->value() + r.bottom() + kCardGap - viewport()->height() + 1);
  }
}

void NodeList::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  relayout();
}

void NodeList::scrollContentsBy(int, int dy) {
  // Moves the painted rows and the child cards together; only the uncovered strip repaints.
  viewport()->scroll(0, dy);
  if (hovered_row_ >= 0) set_hover(row_at(viewport()->mapFromGlobal(QCursor::pos())), Part::none);
}

void NodeList::paintEvent(QPaintEvent* event) {
  const auto [first, last] = visible_rows();
  if (first > last) return;
  model_.prefetch(first, last);
  QPainter p(viewport());
  const QRect dirty = event->rect();
  for (int row = first; row <= last; ++row) {
    const QRect r = card_rect(row);
    if (!r.intersects(dirty)) continue;
    const bool lit = row == hovered_row_ || row == current_row_;
    p.save();
    p.translate(r.topLeft());
    p.setClipRect(QRect(QPoint(0, 0), r.size()));
    NodeCardPainter::paint(p, r.width(), model_.look(row), lit,
                           row == hovered_row_ ? hovered_part_ : Part::none,
                           row == pressed_row_ ? pressed_part_ : Part::none);
    p.restore();
  }
}

void NodeList::update_row(int row, bool figures_only) {
  const QRect r = card_rect(row);
  if (!r.intersects(viewport()->rect())) return;
  viewport()->update(figures_only ? NodeCardPainter::figures_rect(r.width()).translated(r.topLeft()) : r);
}

bool NodeList::part_enabled(int row, Part part) const {
  if (row < 0 || row >= model_.rowCount()) return false;
  const NodeCardLook& look = model_.look(row);
  if (part == Part::select) return look.view.select.enabled;
  if (part == Part::remove) return look.view.delete_enabled;
  return false;
}

void NodeList::set_hover(int row, Part part) {
  if (row == hovered_row_ && part == hovered_part_) return;
  const int before = hovered_row_;
  hovered_row_ = row;
  hovered_part_ = row < 0 ? Part::none : part;
  viewport()->setCursor(part_enabled(row, hovered_part_) ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (before >= 0 && before != row) update_row(before, false);
  if (row >= 0) update_row(row, false);
}

void NodeList::set_current(int row) {
  if (model_.rowCount() == 0) return;
  row = std::clamp(row, 0, model_.rowCount() - 1);
  const int before = current_row_;
  current_row_ = row;
  if (before >= 0) update_row(before, false);
  scroll_to_row(row);
  update_row(row, false);
}

QString NodeList::tooltip_for(int row, Part part) const {
  if (row < 0 || row >= model_.rowCount()) return {};
  return NodeCardPainter::unavailable_reason(model_.look(row), part);
}

bool NodeList::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Leave) set_hover(-1, Part::none);
  if (event->type() == QEvent::ToolTip) {
    // An unavailable button says why; anything else shows no tooltip.
    auto* help = static_cast<QHelpEvent*>(event);
    const int row = row_at(help->pos());
    const QRect card = card_rect(row);
    const Part part =
        row < 0 ? Part::none : NodeCardPainter::part_at(card.width(), help->pos() - card.topLeft());
    const QString why = tooltip_for(row, part);
    if (why.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      const QRect area = part == Part::select ? NodeCardPainter::select_rect(card.width())
                                              : NodeCardPainter::delete_rect(card.width());
      QToolTip::showText(help->globalPos(), why, viewport(), area.translated(card.topLeft()));
    }
    return true;
  }
  return QScrollArea::viewportEvent(event);
}

void NodeList::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const int row = row_at(pos);
  set_hover(row, row < 0 ? Part::none
                         : NodeCardPainter::part_at(card_rect(row).width(), pos - card_rect(row).topLeft()));
}

void NodeList::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  pressed_row_ = event->button() == Qt::LeftButton ? row_at(pos) : -1;
  pressed_part_ = pressed_row_ < 0 ? Part::none
                                   : NodeCardPainter::part_at(card_rect(pressed_row_).width(),
                                                              pos - card_rect(pressed_row_).topLeft());
  if (pressed_row_ >= 0) update_row(pressed_row_, false);
  event->accept();
}

void NodeList::press_part(int row, Part part) {
  if (!part_enabled(row, part)) return;
  const int position = model_.position(row);
  // The host may redraw the list (a model reset) from here on.
  if (part == Part::select) host_.select_node(position);
  if (part == Part::remove) host_.delete_node(position);
}

void NodeList::mouseReleaseEvent(QMouseEvent* event) {
  const int row = pressed_row_;
  const Part part = pressed_part_;
  pressed_row_ = -1;
  pressed_part_ = Part::none;
  if (row >= 0) update_row(row, false);
  event->accept();
  if (event->button() != Qt::LeftButton || row < 0 || (part != Part::select && part != Part::remove)) return;
  const QPoint pos = event->position().toPoint();
  if (row_at(pos) != row ||
      NodeCardPainter::part_at(card_rect(row).width(), pos - card_rect(row).topLeft()) != part)
    return;
  press_part(row, part);
}

void NodeList::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  const int row = row_at(pos);
  if (row < 0) return;
  const Part part = NodeCardPainter::part_at(card_rect(row).width(), pos - card_rect(row).topLeft());
  // A quick second click on a button is that button's, not the card's.
  if (part == Part::select || part == Part::remove) {
    pressed_row_ = row;
    pressed_part_ = part;
    return;
  }
  host_.select_node(model_.position(row));
}

void NodeList::contextMenuEvent(QContextMenuEvent* event) {
  int row = -1;
  QPoint at = event->globalPos();
  if (event->reason() == QContextMenuEvent::Keyboard) {
    row = current_row_;
    if (row >= 0) at = viewport()->mapToGlobal(card_rect(row).center());
  } else {
    row = row_at(event->pos());
  }
  if (row < 0) return;
  event->accept();
  host_.open_card_menu(model_.position(row), at);
}

void NodeList::keyPressEvent(QKeyEvent* event) {
  const int rows = model_.rowCount();
  const int page = std::max(1, viewport()->height() / pitch());
  if (rows == 0 || nothing_found_) return QScrollArea::keyPressEvent(event);
  switch (event->key()) {
    case Qt::Key_Down:
      set_current(current_row_ + 1);
      break;
    case Qt::Key_Up:
      set_current(current_row_ < 0 ? 0 : current_row_ - 1);
      break;
    case Qt::Key_PageDown:
      set_current(current_row_ + page);
      break;
    case Qt::Key_PageUp:
      set_current(current_row_ - page);
      break;
    case Qt::Key_Home:
      set_current(0);
      break;
    case Qt::Key_End:
      set_current(rows - 1);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (current_row_ >= 0) press_part(current_row_, Part::select);
      break;
    default:
      return QScrollArea::keyPressEvent(event);
  }
  event->accept();
}

}  // namespace korvi::ui
