#pragma once
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui_queue.h"
#include "ui/shell/display_router.h"
#include "ui/shell/seams.h"

class QLabel;

namespace korvi::ui {

class EnginePort;
class StatChip;
class ThinProgressBar;
class ToggleSwitch;
class RoundedFrame;

// The sidebar's status card, which the connection display fills.
struct SideStatus {
  QPointer<QLabel> state;         // "_side_state"
  QPointer<QLabel> line;          // "_side_line"
  QPointer<ThinProgressBar> bar;  // "_side_bar"
};

// The statistics page's widgets that the connection display's tick and looks write; the page
// registers them when it is built.
struct StatsWidgets {
  QPointer<StatChip> speed, received, sent, ping;
  QPointer<QLabel> node_line;
  std::function<bool()> visible;       // the page is shown
  std::function<void()> redraw_graph;  // its speed graph
};

// Everything a page may use of the window; see ui/shell/page.h for the contract.
class PageContext {
 public:
  virtual ~PageContext() = default;

  // Every engine operation and every copy of engine state a page uses.
  virtual EnginePort& engine() = 0;
  // The engine's display areas: a page that shows one registers itself here.
  virtual DisplayRouter::Delegates& displays() = 0;

  // Posts a callable for the UI thread; it runs in posting order once the pump has started.
  virtual void ui(app::UiQueue::Callback callback) = 0;
  // A notification at the top of the window in the colour of its tone.
  virtual void toast(const QString& text, app::Tone tone = app::Tone::plain, int duration_ms = 2600) = 0;
  virtual void switch_page(const std::string& key) = 0;
  virtual std::string active_page() const = 0;

  virtual Seams& seams() = 0;
  virtual service::UiTimers& timers() = 0;
  // Every second from the end of the fade-in (the counters), and every 33 ms (the animation).
  virtual void on_tick(std::function<void()> callback) = 0;
  virtual void on_frame(std::function<void()> callback) = 0;
  // Whether the animation may run (false before the fade-in ends and from the close on).
  virtual bool animation_running() const = 0;
  // Called once when the close begins (the farewell effect); a failure is ignored.
  virtual void on_farewell(std::function<void()> callback) = 0;

  // _all_switches: every switch of a setting, by setting key, so one change reaches all its
  // copies (the right panel's quick switches and the security page's).
  virtual void register_switch(const std::string& key, ToggleSwitch* toggle) = 0;
  virtual std::vector<ToggleSwitch*> switches(const std::string& key) = 0;
  virtual std::vector<std::string> switch_keys() = 0;

  virtual SideStatus side_status() = 0;
  // Empty until the statistics page is built.
  virtual StatsWidgets& stats_area() = 0;
  // The right column's frame (PANEL_W wide, colour panel), empty until the panel is built into it.
  virtual RoundedFrame* right_panel() = 0;
};

}  // namespace korvi::ui
