#pragma once
// The statistics page: received, sent, speed and ping chips, the 60-second speed graph, and the
// active node. The one-second tick of the connection display fills the chips; the page redraws
// its graph when shown and when the tick asks while it is shown.
#include <QLabel>
#include <QPointer>

#include "ui/shell/page.h"
#include "ui/widgets/speed_graph.h"
#include "ui/widgets/stat_chip.h"

namespace korvi::ui {

class StatsPage final : public Page {
 public:
  explicit StatsPage(PageContext& ctx);
  void on_shown() override;

  void _draw_speed_graph();

  StatChip* stat_down() const { return stat_down_; }
  StatChip* stat_up() const { return stat_up_; }
  StatChip* speed() const { return _st_speed; }
  StatChip* ping() const { return _st_ping_large; }
  QLabel* node_label() const { return _stats_node_lbl; }
  SpeedGraph* graph() const { return _graph_canvas; }

 private:
  QPointer<StatChip> stat_down_;
  QPointer<StatChip> stat_up_;
  QPointer<StatChip> _st_speed;
  QPointer<StatChip> _st_ping_large;
  QPointer<SpeedGraph> _graph_canvas;
  QPointer<QLabel> _stats_node_lbl;
};

}  // namespace korvi::ui
