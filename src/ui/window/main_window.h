/*
 * Declares a window that plays three parts: the Qt main window, the shell operations, and the
 * context that each page is built with. Pages leave their tick, frame and farewell callbacks and
 * their switches here, and the window's timers and close sequence call or look them up later. The
 * engine, the router and the seams come in through the constructor, which also runs the whole
 * start-up, so a constructed window is already at work.
 */
#pragma once
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/hero/splash_window.h"
#include "ui/shell/display_router.h"
#include "ui/shell/engine_port.h"
#include "ui/shell/notifier.h"
#include "ui/shell/page.h"
#include "ui/shell/page_context.h"
#include "ui/shell/seams.h"
#include "ui/shell/tray_icon.h"

class QStackedWidget;

namespace korvi::ui {

class GradientStrip;
class Sidebar;
class Toast;
class ToggleSwitch;
class RoundedFrame;

// The main window: the three columns (sidebar, pages, right panel), the gradient strip, toasts,
// the UI pump and clocks, shortcuts, the fade-in and the close sequence. It reaches the engine
// only through its EnginePort and shows the engine's display calls through the DisplayRouter.
class MainWindow final : public QMainWindow, public ShellOps, public PageContext {
 public:
  // These three are in milliseconds; 33 gives about 30 frames a second. PUMP_MS paces both the UI
  // queue and the engine's timers.
  static constexpr int PUMP_MS = 40;
  static constexpr int TICK_MS = 1000;
  static constexpr int FRAME_MS = 33;
  static constexpr int HERO_W = 560;
  static constexpr int HERO_H = 300;
  static constexpr int CX = 300;
  static constexpr int CY = 165;

  // Runs the start-up order: the engine must already hold the loaded data file.
  MainWindow(EnginePort& engine, DisplayRouter& router, Seams seams);
  ~MainWindow() override;

  // ShellOps
  void switch_page(const std::string& key) override { _switch_page(key); }
  std::string active_page() const override { return _active_page; }

  // PageContext
  EnginePort& engine() override { return engine_; }
  DisplayRouter::Delegates& displays() override { return router_.delegates(); }
  // Only queues the callback: it waits for a drain, and the window's own drains begin in
  // start_loops(), after the fade-in.
  void ui(app::UiQueue::Callback callback) override { engine_.ui_queue().post(std::move(callback)); }
  void toast(const QString& text, app::Tone tone = app::Tone::plain, int duration_ms = 2600) override;
  Seams& seams() override { return seams_; }
  service::UiTimers& timers() override { return *seams_.timers; }
  // Hooks cannot be taken back, so whatever a callback captures must stay valid for as long as the
  // loops run. The same goes for on_frame(), and for on_farewell() until the close.
  void on_tick(std::function<void()> callback) override { tick_hooks_.push_back(std::move(callback)); }
  void on_frame(std::function<void()> callback) override { frame_hooks_.push_back(std::move(callback)); }
  bool animation_running() const override { return _anim_running; }
  void on_farewell(std::function<void()> callback) override {
    farewell_hooks_.push_back(std::move(callback));
  }
  // Several switches may share a key. Each is held by a QPointer, so its owner can delete it
  // without telling the window.
  void register_switch(const std::string& key, ToggleSwitch* toggle) override;
  std::vector<ToggleSwitch*> switches(const std::string& key) override;
  std::vector<std::string> switch_keys() override;
  SideStatus side_status() override;
  RoundedFrame* right_panel() override { return right_panel_; }
  StatsWidgets& stats_area() override { return stats_area_; }

  // Puts a page in the stack under its key (the window takes it).
  void add_page(Page* page);
  void _switch_page(const std::string& key);
  void _fade_in();
  void _on_close();

  // The state of the shell, for the tests and the pages.
  double fade_level() const { return opacity_; }
  bool closing() const { return _closing; }
  bool loops_started() const { return loops_started_; }
  Page* page(const std::string& key) const;
  Sidebar* sidebar() const { return sidebar_; }
  Toast* toast_frame() const { return toast_; }
  GradientStrip* strip() const { return strip_; }
  // Null when there was no splash or it could not be made.
  SplashWindow* splash() const { return splash_; }
  TrayIcon* tray() const { return tray_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _build_layout();
  void _build_pages();
  void _build_tray();
  void _build_notices();
  void _bind_shortcuts();
  void _show_splash();
  void _finish_splash();
  void _hand_over();
  void run_engine_timers();
  void start_loops();
  void _pump_ui();
  void run_tick();
  void run_frame();
  void apply_opacity();
  void _fade_out();
  void _finish_close();
  bool handle_shortcut(const QKeyEvent& key);

  // Both are borrowed and must outlive the window: its destructor still calls the router.
  EnginePort& engine_;
  DisplayRouter& router_;
  // Owned by the window. It stands above notices_, which is built on the notifier in here, so the
  // notices are destroyed first.
  Seams seams_;

  GradientStrip* strip_ = nullptr;
  Sidebar* sidebar_ = nullptr;
  QWidget* content_area_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  RoundedFrame* right_panel_ = nullptr;
  Toast* toast_ = nullptr;
  QPointer<SplashWindow> splash_;
  // Null without a system tray, and Qt clears it if the icon is deleted.
  QPointer<TrayIcon> tray_;
  std::unique_ptr<ConnectionNotices> notices_;
  // Plain pointers for lookup only; the pages belong to stack_ and go with the central widget.
  std::map<std::string, Page*> pages;
  std::string _active_page;

  double opacity_ = 0.0;
  // _closing is set by the first close request and finished_ at the very end. In between, the
  // farewell and the fade-out run and the loops still work.
  bool _closing = false;
  bool finished_ = false;
  // True from the end of the fade-in until _finish_close(); run_frame() calls the frame hooks only
  // while it is set.
  bool _anim_running = false;
  bool loops_started_ = false;
  std::vector<std::function<void()>> tick_hooks_;
  std::vector<std::function<void()>> frame_hooks_;
  std::vector<std::function<void()>> farewell_hooks_;
  std::map<std::string, std::vector<QPointer<ToggleSwitch>>> _all_switches;
  StatsWidgets stats_area_;
};

}  // namespace korvi::ui
