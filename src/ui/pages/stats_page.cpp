/*
 * Builds the telemetry page as a single column of chips, graph, note and active-node card, then
 * hands the changing widgets to the stats area of the page context. After construction StatsPage
 * writes neither the chips nor the node label itself; whoever holds the stats area does. The
 * page's own work is the graph: on_shown and the redraw callback left in the stats area both lead
 * to _draw_speed_graph, which copies the engine's speed history into the canvas.
 */
#include "ui/pages/stats_page.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <vector>

#include "ui/shell/engine_port.h"
#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "ui/widgets/card.h"
#include "ui/widgets/label_style.h"
#include "ui/widgets/speed_graph.h"
#include "ui/widgets/stat_chip.h"

namespace korvi::ui {

StatsPage::StatsPage(PageContext& ctx) : Page(ctx, "stats") {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(22, 0, 22, 0);
  column->setSpacing(0);
  column->addWidget(make_label(this, QStringLiteral("ТЕЛЕМЕТРИЯ"), sans(20, Weight::bold), col(P.text)));
  column->addSpacing(8);

  auto* chips = new QGridLayout();
  chips->setHorizontalSpacing(12);
  chips->setVerticalSpacing(8);
  // The starting texts of the traffic and speed chips equal those StatusPresenter writes for the
  // resting look, so the page reads the same before the first event as after a disconnect.
  stat_down_ = new StatChip(this, QStringLiteral("ПОЛУЧЕНО"), QStringLiteral("0.00 B"));
  stat_down_->setObjectName(QStringLiteral("stat_down"));
  stat_up_ = new StatChip(this, QStringLiteral("ОТПРАВЛЕНО"), QStringLiteral("0.00 B"));
  stat_up_->setObjectName(QStringLiteral("stat_up"));
  _st_speed = new StatChip(this, QStringLiteral("СКОРОСТЬ"), QStringLiteral("0.0 B/s"));
  _st_speed->setObjectName(QStringLiteral("_st_speed"));
  _st_ping_large = new StatChip(this, QStringLiteral("ПИНГ (ms)"), QStringLiteral("—"));
  _st_ping_large->setObjectName(QStringLiteral("_st_ping_large"));
  chips->addWidget(stat_down_, 0, 0);
  chips->addWidget(stat_up_, 0, 1);
  chips->addWidget(_st_speed, 1, 0);
  chips->addWidget(_st_ping_large, 1, 1);
  chips->setColumnStretch(0, 1);
  chips->setColumnStretch(1, 1);
  column->addLayout(chips);

  column->addSpacing(12);
  Card graph = make_card(this, 12, 12, 6);
  graph.frame->setObjectName(QStringLiteral("graph_card"));
  graph.column->addWidget(
      make_label(graph.frame, QStringLiteral("ГРАФИК СКОРОСТИ"), sans(10, Weight::bold), col(P.muted2)));
  _graph_canvas = new SpeedGraph(graph.frame);
  _graph_canvas->setObjectName(QStringLiteral("_graph_canvas"));
  graph.column->addWidget(_graph_canvas);
  column->addWidget(graph.frame);

  column->addSpacing(4);
  Card info = make_card(this, 12, 12, 0);
  auto* info_text = make_label(
      info.frame, QStringLiteral("Информация обновляется каждую секунду во время\nактивного подключения."),
      sans(11), col(P.muted2));
  info_text->setAlignment(Qt::AlignCenter);
  info_text->setWordWrap(true);
  info.column->addWidget(info_text);
  column->addWidget(info.frame);

  Card node = make_card(this, 12, 12, 4);
  node.column->addWidget(
      make_label(node.frame, QStringLiteral("АКТИВНЫЙ УЗЕЛ"), sans(10, Weight::bold), col(P.muted2)));
  _stats_node_lbl = make_label(node.frame, QStringLiteral("—"), mono(10), col(P.text));
  _stats_node_lbl->setObjectName(QStringLiteral("_stats_node_lbl"));
  _stats_node_lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  node.column->addWidget(_stats_node_lbl);
  column->addWidget(node.frame);
  // The trailing stretch takes the spare height, which keeps the cards packed at the top in a tall
  // window.
  column->addStretch(1);

  // The callbacks stay in the context and may be called after the page is gone. The QPointer turns
  // null then, so the first answers false and the second does nothing.
  QPointer<StatsPage> self(this);
  // The fields are filled by position, and the speed chip comes before the received and sent ones.
  // All four chips share one type, so a swapped pair would still compile and show its values under
  // the wrong captions.
  ctx_.stats_area() = {_st_speed,
                       stat_down_,
                       stat_up_,
                       _st_ping_large,
                       _stats_node_lbl,
                       [self] { return self && self->ctx_.active_page() == self->key(); },
                       [self] {
                         if (self) self->_draw_speed_graph();
                       }};
}

void StatsPage::on_shown() {
  _draw_speed_graph();
}

void StatsPage::_draw_speed_graph() {
  // The canvas is held by a QPointer too, so this also covers one that Qt has already destroyed.
  if (!_graph_canvas) return;
  try {
    const auto history = ctx_.engine().speed_history();
    const std::vector<double> values(history.begin(), history.end());
    _graph_canvas->set_values(values);
  } catch (...) {
    // A drawing error leaves the graph as it was.
  }
}

}  // namespace korvi::ui
