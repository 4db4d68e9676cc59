/*
 * Builds the window, drives its loops and takes it through its start and its close. The
 * constructor sets up layout, shortcuts, tray and notices, starts the engine and shows the splash;
 * the end of the splash shows the window, fades it in and starts the loops. Each loop is a
 * one-shot timer that sets itself again until finished_ is true, and the pages' tick and frame
 * hooks run from them. A close goes from _on_close() through a pause and the fade-out to
 * _finish_close(); _closing keeps it from starting twice.
 */
#include "ui/window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <exception>

#include "app/constants.h"
#include "app/log.h"
#include "ui/hero/splash_window.h"
#include "ui/pages/account_page.h"
#include "ui/pages/empty_page.h"
#include "ui/pages/home_page.h"
#include "ui/pages/profile_page.h"
#include "ui/pages/servers_page.h"
#include "ui/pages/stats_page.h"
#include "ui/shell/geometry.h"
#include "ui/shell/gradient_strip.h"
#include "ui/shell/sidebar.h"
#include "ui/shell/start_page.h"
#include "ui/shell/toast.h"
#include "ui/shell/tray_icon.h"
#include "ui/style/logo.h"
#include "ui/style/palette.h"
#include "ui/widgets/rounded_frame.h"
#include "ui/widgets/toggle_switch.h"

namespace korvi::ui {

using app::APP_TITLE, app::log_line;

namespace {

QWidget* divider(QWidget* parent) {
  auto* line = new RoundedFrame(parent, col(P.border));
  line->setFixedWidth(1);
  return line;
}

// The offscreen platform has no window opacity and warns at every call.
bool platform_has_opacity() {
  return QGuiApplication::platformName() != QLatin1String("offscreen");
}

}  // namespace

MainWindow::MainWindow(EnginePort& engine, DisplayRouter& router, Seams seams)
    : engine_(engine), router_(router), seams_(std::move(seams)) {
  setObjectName(QStringLiteral("VPN_KORVI"));
  setWindowTitle(QString::fromUtf8(APP_TITLE));
  setMinimumSize(MINIMUM_WINDOW_SIZE);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, col(P.bg));
  setPalette(pal);
  if (auto icon = load_window_icon()) setWindowIcon(*icon);
  // Attached before engine_.startup() below, since the engine's display calls reach the window
  // through the router.
  router_.attach_shell(this);

  const QSize size = window_size_from_setting(engine_.saved_window_size().value_or(""));
  resize(size);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(window_position(screen->geometry().size(), size));
  // Starts fully transparent, so the first show() in _hand_over() does not flash the window before
  // the fade-in.
  opacity_ = 0.0;
  apply_opacity();

  _build_layout();
  _bind_shortcuts();
  _build_tray();
  _build_notices();
  // The close request goes to _on_close through closeEvent.

  engine_.startup();  // ends with the active node's info on display
  // The engine's timers run from here on, while the splash is still up; the other loops wait for
  // the end of the fade-in.
  run_engine_timers();
  _show_splash();
  engine_.schedule_always_on_start();
}

void MainWindow::_build_tray() {
  // Without a system tray tray_ stays null, so whoever uses it has to check, as _build_notices()
  // does.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = new TrayIcon(
      [this] {
        TrayState state;
        const engine::StatusView status = engine_.status();
        // Connected goes before connecting; with neither, the look keeps the default of TrayState.
        if (status.connected) {
          state.look = TrayState::Look::connected;
        } else if (status.connecting) {
          state.look = TrayState::Look::connecting;
        }
        state.node = QString::fromStdString(status.country);
        return state;
      },
      TrayActions{[this] { engine_.toggle_connection(); },
                  [this] {
                    if (!isVisible()) return;  // the splash hands the window over itself
                    showNormal();
                    raise();
                    activateWindow();
                  },
                  [this] { _on_close(); }},
      this);
  // The router keeps this observer, so it looks at tray_ again at each call; the destructor
  // replaces it with an empty one.
  router_.set_state_observer([this] {
    if (tray_) tray_->refresh();
  });
  tray_->show();
}

void MainWindow::_build_notices() {
  // A notifier that came with the seams goes first, and the tray's is used only when there is
  // none. With no tray either, notices_ stays null and the router is given nothing.
  if (!seams_.notifier && tray_) seams_.notifier = std::make_unique<TrayNotifier>(tray_->system_icon());
  if (!seams_.notifier) return;
  notices_ = std::make_unique<ConnectionNotices>(
      *seams_.notifier, [this] { return isVisible() && !isMinimized() && isActiveWindow(); });
  router_.set_notices(notices_.get());
}

MainWindow::~MainWindow() {
  // The filter and the router's links go first, so no key press or display call reaches the window
  // while its widgets are being deleted.
  qApp->removeEventFilter(this);
  router_.attach_shell(nullptr);
  router_.set_state_observer({});
  router_.set_notices(nullptr);
  delete splash_.data();  // it holds the timers, which die with the seams
  // The widgets go before the timers they may still cancel; pending timers die with the seams.
  delete takeCentralWidget();
}

void MainWindow::_build_layout() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("central"));
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  strip_ = new GradientStrip(central, *seams_.timers);
  column->addWidget(strip_);

  auto* body = new QWidget(central);
  body->setObjectName(QStringLiteral("body"));
  auto* grid = new QGridLayout(body);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  sidebar_ = new Sidebar(body, [this](const std::string& key) { _switch_page(key); });
  sidebar_->setFixedWidth(SIDEBAR_W);
  content_area_ = new QWidget(body);
  content_area_->setObjectName(QStringLiteral("content_area"));
  auto* content_box = new QVBoxLayout(content_area_);
  content_box->setContentsMargins(16, 12, 16, 12);
  stack_ = new QStackedWidget(content_area_);
  content_box->addWidget(stack_);
  right_panel_ = new RoundedFrame(body, col(P.panel));
  right_panel_->setObjectName(QStringLiteral("right_panel"));
  right_panel_->setFixedWidth(PANEL_W);
  grid->addWidget(sidebar_, 0, 0);
  grid->addWidget(divider(body), 0, 1);
  grid->addWidget(content_area_, 0, 2);
  grid->addWidget(divider(body), 0, 3);
  grid->addWidget(right_panel_, 0, 4);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(0, 1);
  column->addWidget(body, 1);
  setCentralWidget(central);

  _build_pages();
  // Made after the strip and the body, because Qt stacks later children of a parent above earlier
  // ones. Until this line toast_ is null and toast() does not check it, so a page must not call
  // toast() from its constructor.
  toast_ = new Toast(central, *seams_.timers);
  // Comes last, as it needs the pages, the stack and the sidebar, and the page's on_shown() may
  // already want a toast.
  _switch_page(choose_start_page(start_page_env(), engine_.signed_in()));
}

void MainWindow::_build_pages() {
  // One line per page, in the order they are built.
  add_page(new HomePage(*this));
  add_page(new ServersPage(*this));
  add_page(new StatsPage(*this));
  add_page(new AccountPage(*this));
  add_page(new ProfilePage(*this));
}

void MainWindow::add_page(Page* page) {
  stack_->addWidget(page);
  // Keys must differ: a second page with the same key would take the first one's place in the map,
  // while both stayed in the stack.
  pages[page->key()] = page;
}

Page* MainWindow::page(const std::string& key) const {
  auto it = pages.find(key);
  return it == pages.end() ? nullptr : it->second;
}

void MainWindow::_switch_page(const std::string& key) {
  Page* target = page(key);
  // An unknown key leaves the current page as it is.
  if (!target) return;
  // Only a switch to the account page leaves a pending connect alone. The constructor's first
  // switch passes here too, before engine_.startup().
  if (key != "account") engine_.cancel_pending_connect();
  _active_page = key;
  stack_->setCurrentWidget(target);
  sidebar_->set_active(key);
  // Called last, so the page finds itself current: active_page(), the stack and the sidebar have
  // already changed.
  target->on_shown();
}

void MainWindow::toast(const QString& text, app::Tone tone, int duration_ms) {
  toast_->show_toast(text, tone, duration_ms);
}

void MainWindow::register_switch(const std::string& key, ToggleSwitch* toggle) {
  _all_switches[key].push_back(toggle);
}

std::vector<ToggleSwitch*> MainWindow::switches(const std::string& key) {
  std::vector<ToggleSwitch*> out;
  auto it = _all_switches.find(key);
  if (it == _all_switches.end()) return out;
  // A deleted switch leaves a null QPointer in the list and is passed over, so the result can be
  // shorter than the number registered.
  for (const auto& s : it->second)
    if (s) out.push_back(s);
  return out;
}

std::vector<std::string> MainWindow::switch_keys() {
  std::vector<std::string> keys;
  // A key stays listed even when its switches have all been deleted; switches() then gives an
  // empty list for it.
  for (const auto& [key, list] : _all_switches) keys.push_back(key);
  return keys;
}

SideStatus MainWindow::side_status() {
  return sidebar_->status();
}

// ---- Shortcuts: an application-wide filter, so they work whatever widget has the focus. ----

void MainWindow::_bind_shortcuts() {
  qApp->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The application's filter also sees keys delivered to the QWindow behind a widget, so only
  // deliveries to widgets count here. A true answer ends the event, and the focused widget does
  // not get the key. Once _closing is set the shortcuts are off, so none can toggle the connection
  // during the farewell.
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() && !_closing)
    return handle_shortcut(static_cast<const QKeyEvent&>(*event));
  return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::handle_shortcut(const QKeyEvent& key) {
  // The keypad flag is taken off so that Ctrl with the keypad's Enter still compares equal to Ctrl
  // alone.
  const auto mods = key.modifiers() & ~Qt::KeypadModifier;
  const bool keypad = key.modifiers() & Qt::KeypadModifier;
  if (mods == Qt::ControlModifier && (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)) {
    // A held key toggles once; its repeats are still swallowed, or they would go on to the focused
    // widget.
    if (!key.isAutoRepeat()) engine_.toggle_connection();
    return true;
  }
  if (mods == Qt::ControlModifier && key.key() == Qt::Key_F) {
    if (auto* servers = dynamic_cast<ServersPage*>(page("servers"))) servers->focus_search();
    return true;
  }
  if (mods == Qt::NoModifier && key.key() == Qt::Key_F5) {
    engine_.update_public_ip();
    return true;
  }
  if (mods == Qt::ControlModifier && !keypad && key.key() >= Qt::Key_1 && key.key() <= Qt::Key_5) {
    // The digit keys have consecutive codes, so Ctrl+1 gives index 0 and Ctrl+5 gives index 4.
    // PAGE_ORDER must have at least five entries.
    _switch_page(std::string(PAGE_ORDER[static_cast<std::size_t>(key.key() - Qt::Key_1)]));
    return true;
  }
  return false;
}

// ---- Start: splash hand-over, fade-in, loops. ----

void MainWindow::_show_splash() {
  if (!seams_.splash) {
    _hand_over();
    return;
  }
  try {
    splash_ = new SplashWindow(
        this, timers(), [this] { return seams_.clock->monotonic_ms(); }, [this] { _finish_splash(); });
  } catch (const std::exception& e) {
    // No splash: the window comes up at once, without the start-up event and the silent check.
    log_line(std::string("Заставка недоступна: ") + e.what());
    _hand_over();
  }
}

void MainWindow::_finish_splash() {
  // The finished splash stays hidden until the window goes: it may still be on the call stack.
  try {
    _hand_over();
    timers().after(160, [this] { setFocus(); });
    // Both delayed calls catch their own failures: the outer try has long been left by the time
    // they run.
    timers().after(1400, [this] {
      try {
        engine_.post_usage_event("run");
      } catch (...) {
      }
    });
    timers().after(2600, [this] {
      try {
        engine_.silent_update_check();
      } catch (...) {
      }
    });
  } catch (...) {
  }
}

void MainWindow::_hand_over() {
  show();
  raise();
  activateWindow();
  _fade_in();
  setFocus();
}

void MainWindow::apply_opacity() {
  if (platform_has_opacity()) setWindowOpacity(opacity_);
}

void MainWindow::_fade_in() {
  // A close that begins during the fade-in ends it here, before the loops start, so the two fades
  // do not pull opacity_ in opposite directions.
  if (_closing) return;
  if (opacity_ < 1.0) {
    // From 0.0, twelve steps reach 0.96 and min() caps the thirteenth at 1.0. The first step is
    // immediate and the other twelve come 14 ms apart, about 170 ms in all.
    opacity_ = std::min(1.0, opacity_ + 0.08);
    apply_opacity();
    if (opacity_ < 1.0) {
      timers().after(14, [this] { _fade_in(); });
      return;
    }
  }
  _anim_running = true;
  start_loops();
}

void MainWindow::start_loops() {
  // _fade_in() is public and may run again; a second set of timers would call the hooks twice as
  // often.
  if (loops_started_) return;
  loops_started_ = true;
  timers().after(FRAME_MS, [this] { run_frame(); });
  timers().after(TICK_MS, [this] { run_tick(); });
  _pump_ui();
}

void MainWindow::_pump_ui() {
  try {
    engine_.drain_ui();
  } catch (...) {
    // The queue logs its callables' failures; nothing else may stop the pump.
  }
  if (!finished_) timers().after(PUMP_MS, [this] { _pump_ui(); });
}

void MainWindow::run_tick() {
  if (finished_) return;
  // Hooks run in the order they were added. A hook must not call on_tick() itself: adding to the
  // vector can move its elements while this loop walks over them. The frame and farewell lists
  // have the same rule.
  for (auto& hook : tick_hooks_) hook();
  timers().after(TICK_MS, [this] { run_tick(); });
}

void MainWindow::run_frame() {
  if (finished_) return;
  // With animation off only the hooks rest; the timer goes on, so setting the flag is enough to
  // resume them.
  if (_anim_running)
    for (auto& hook : frame_hooks_) hook();
  timers().after(FRAME_MS, [this] { run_frame(); });
}

void MainWindow::run_engine_timers() {
  if (finished_) return;
  engine_.run_timers();
  timers().after(PUMP_MS, [this] { run_engine_timers(); });
}

// ---- Close: farewell, pause, fade-out, finish. ----

void MainWindow::closeEvent(QCloseEvent* event) {
  // Qt may close the window only once _finish_close() is through. Earlier requests are refused and
  // start the sequence instead; a repeated one stops at the check in _on_close().
  if (finished_) {
    event->accept();
    return;
  }
  event->ignore();
  _on_close();
}

void MainWindow::_on_close() {
  if (_closing) return;
  _closing = true;
  for (auto& farewell : farewell_hooks_) {
    // Each hook has its own try, so one that fails holds up neither the others nor the close.
    try {
      farewell();
    } catch (...) {
    }
  }
  timers().after(230, [this] {
    // Starts from full opacity even if the fade-in was cut short.
    opacity_ = 1.0;
    _fade_out();
  });
}

void MainWindow::_fade_out() {
  try {
    // From 1.0, eleven steps leave 0.065 and the twelfth falls below zero and ends the fade, after
    // eleven waits of 16 ms, about 176 ms.
    opacity_ -= 0.085;
    if (opacity_ > 0.0) {
      apply_opacity();
      timers().after(16, [this] { _fade_out(); });
      return;
    }
    opacity_ = 0.0;
    apply_opacity();
  } catch (...) {
  }
  // Reached after an exception as well, so a failed fade cannot keep the window open.
  _finish_close();
}

void MainWindow::_finish_close() {
  if (finished_) return;
  _anim_running = false;
  // Events, account refresh, size, watchdog and teardown are the engine's part, in that order.
  try {
    engine_.finish_close(window_size_text(size()));
  } catch (const std::exception& e) {
    log_line(std::string("Сбой при закрытии: ") + e.what());
  } catch (...) {
    log_line("Сбой при закрытии");
  }
  // Set even when the engine's part threw. The loops see it when their timers next fire and do not
  // set themselves again, and closeEvent() now accepts.
  finished_ = true;
  hide();
  // Not a plain delete, as this runs inside one of the window's own timer callbacks. The window
  // must therefore have been created with new.
  deleteLater();
}

}  // namespace korvi::ui
