#pragma once
// The "home" page: the status pill with the protocol and mode chips, the hero canvas with the power
// control, the timer, the title, the public IP row, the subtitle, and the card with the live rates
// and the active node's ping. It also builds the right panel and the status presenter that
// writes all of these.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <memory>

#include "ui/shell/page.h"

namespace korvi::ui {

namespace hero {
class HeroCanvas;
}
class StatusPresenter;
class ConnectionSource;
class InfoTile;
class RightPanel;
class RoundedFrame;
class Sparkline;

struct HomeWidgets {
  QPointer<QLabel> pill_dot, pill_lbl;     // _pill_dot, _pill_lbl
  QPointer<QLabel> chip_proto, chip_mode;  // _chip_proto, _chip_mode
  QPointer<hero::HeroCanvas> power_canvas;
  QPointer<QLabel> timer_lbl, title_lbl, my_geo_val_lbl, my_ip_val_lbl, sub_lbl;
  QPointer<QPushButton> btn_refresh, btn_copy;
  QPointer<QLabel> dl_val, up_val;
  QPointer<Sparkline> dl_spark, up_spark;
  QPointer<InfoTile> st_ping;
};

class HomePage final : public Page {
 public:
  // The connection display reads the engine port's connection source.
  explicit HomePage(PageContext& ctx);
  ~HomePage() override;

  const HomeWidgets& widgets() const { return w_; }
  StatusPresenter& status() { return *status_; }
  RightPanel& right_panel() { return *panel_; }
  ConnectionSource& source() { return source_; }

 private:
  void build();
  QWidget* build_top_row();
  QWidget* build_centre();
  QWidget* build_bottom_card();

  HomeWidgets w_;
  ConnectionSource& source_;
  std::unique_ptr<RightPanel> panel_;
  std::unique_ptr<StatusPresenter> status_;
};

}  // namespace korvi::ui
