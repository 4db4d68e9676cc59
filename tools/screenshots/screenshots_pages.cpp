// The account, security and statistics pages and the splash for review, on the real Application
// over in-memory backends.
#include "screenshots_pages.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/environment.h"
#include "engine/application.h"
#include "engine/latency.h"
#include "screenshot_files.h"
#include "service/account_view.h"
#include "test_support/fake_application_platform.h"
#include "test_support/temp_dir.h"
#include "ui/hero/splash_window.h"
#include "ui/pages/account_page.h"
#include "ui/pages/profile_page.h"
#include "ui/widgets/toggle_switch.h"
#include "ui/window/application_port.h"
#include "ui/window/main_window.h"

namespace korvi::ui::testing {

using app::json;

namespace {

// Derives both clocks from the manual timers, so time read by the window and timers firing in it
// agree, and time stands still between steps. When now_ms() is 400, the monotonic clock gives 400
// and the wall clock 1700000000.4. It holds only a reference, so the timers must outlive its last
// use.
class HandClock final : public Clock {
 public:
  explicit HandClock(service::ManualUiTimers& timers) : timers_(timers) {}
  double wall_seconds() override { return 1'700'000'000.0 + monotonic_ms() / 1000.0; }
  double monotonic_ms() override { return static_cast<double>(timers_.now_ms()); }

 private:
  service::ManualUiTimers& timers_;
};

// Drives whichever window's timers the pointer names. It is null until hand_seams fills it in, so
// a window has to be built before run is called.
struct Session {
  service::ManualUiTimers* timers = nullptr;
  // Each step moves 10 ms of hand time and sleeps 1 ms of real time, which lets other threads get
  // on with their work. run(400) is 40 steps and takes at least 40 ms for real.
  void run(int ms) {
    for (int done = 0; done < ms; done += 10) {
      timers->advance(10);
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Steps first and asks afterwards, so at least one step is made even when the condition already
  // holds. The default limit is 1000 steps, and false means it ran out.
  template <class Pred>
  bool run_until(Pred pred, int limit_ms = 10000) {
    for (int done = 0; done < limit_ms; done += 10) {
      run(10);
      if (pred()) return true;
    }
    return false;
  }
};

// Returns the real seams with clock and timers replaced, and leaves a plain pointer to the timers
// in the caller's variable. Ownership stays with the seams, so the pointer is good only while
// their holder lives.
Seams hand_seams(service::ManualUiTimers*& timers, bool splash) {
  Seams s = Seams::real();
  auto manual = std::make_unique<service::ManualUiTimers>();
  timers = manual.get();
  // The clock is made before the move in the next line; after it manual is null and could not be
  // dereferenced.
  s.clock = std::make_unique<HandClock>(*manual);
  s.timers = std::move(manual);
  s.splash = splash;
  return s;
}

}  // namespace

bool shoot_pages(const QDir& dir) {
  bool ok = true;
  test::TempDir tmp;
  const auto data = use_shot_folders(tmp.path());
  json settings = {{"servers", json::array({{{"country", "Германия"},
                                             {"name", "Франкфурт"},
                                             {"ip", "10.0.0.1"},
                                             {"port", 443},
                                             {"proto", "vmess"},
                                             {"id", "5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab"}}})},
                   {"mode", "proxy"},
                   {"autonode", false},
                   {"device_id", "48213907564120983317"},
                   {"auth_token", "tok"},
                   {"auth_login", "demo"},
                   {"web_base", "http://127.0.0.1:9"},
                   {"ipapi_base", "http://127.0.0.1:9"}};
  // Written before the ApplicationPort is built on this folder, and closed at the end of the
  // statement.
  std::ofstream(data / "servers.json") << settings.dump(4);

  test::FakePlatform fakes;
  fakes.connector.answer("10.0.0.1", 443, 31.0);
  DisplayRouter router;
  ApplicationPort port(router.displays(), fakes.platform(data), engine::ApplicationOptions{});
  port.app().latency().set_pauses({30, 30});
  Session s;
  auto* window = new MainWindow(port, router, hand_seams(s.timers, false));
  s.run(400);
  engine::Application& app = port.app();
  auto* account = dynamic_cast<AccountPage*>(window->page("account"));
  auto* profile = dynamic_cast<ProfilePage*>(window->page("profile"));

  window->_switch_page("account");
  // The state is set directly, without a sign-in answer, so the card has to be rebuilt from it and
  // handed to the page after each change.
  app.state().auth_vip = true;
  app.state().auth_vip_days = 12;
  app.state().auth_vip_until = 1893456000;
  account->_refresh_account_ui(service::account_card(app.state()));
  s.run(50);
  ok &= save_png(window, dir, QStringLiteral("account-vip"));
  app.state().auth_banned = true;
  account->_refresh_account_ui(service::account_card(app.state()));
  s.run(50);
  ok &= save_png(window, dir, QStringLiteral("account-banned"));
  app.state().auth_banned = false;
  app.state().auth_vip = false;

  app.toggle();
  // Connecting takes several steps and real time, so the timers are driven until it is reported or
  // the limit is reached.
  s.run_until([&] { return app.connected(); });
  window->_switch_page("profile");
  // Flips the switch from whatever it was and saves while connected, so the picture shows a
  // setting changed during a live connection.
  profile->switch_for("dns")->set_checked(!profile->switch_for("dns")->checked());
  profile->save_state();
  s.run(50);
  ok &= save_png(window, dir, QStringLiteral("page-profile-connected"));
  // The diagnostics card at the page's foot.
  QScrollArea* scroll = dynamic_cast<QScrollArea*>(profile);
  // The page may be a scroll area itself or hold one inside; both cases are covered.
  if (!scroll) scroll = profile->findChild<QScrollArea*>();
  if (scroll) {
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    s.run(3100);  // a diagnostics refresh, and the cores' versions asked meanwhile
    ok &= save_png(window, dir, QStringLiteral("page-profile-diagnostics"));
    scroll->verticalScrollBar()->setValue(0);
  }

  window->_switch_page("stats");
  // Feeds the traffic counters once per second of hand time for 40 seconds. The two remainders
  // give uneven steps: round 1 adds 220000 received and 39000 sent, round 7 adds 180000 and 48000.
  // The pair repeats only after 35 rounds. The inner block frees the mutex before time moves,
  // since holding it through run would block a reader that takes it.
  for (int i = 1; i <= 40; ++i) {
    {
      std::lock_guard lock(fakes.interfaces.mutex);
      fakes.interfaces.counters.received += 180000 + (i % 7) * 40000;
      fakes.interfaces.counters.sent += 30000 + (i % 5) * 9000;
    }
    s.run(1000);
  }
  ok &= save_png(window, dir, QStringLiteral("page-stats-connected"));

  app.sign_out();
  s.run_until([&] { return !app.signed_in() && !app.connected(); });
  window->_switch_page("account");
  s.run(100);
  ok &= save_png(window, dir, QStringLiteral("account-signed-out"));
  // Deleted before the second window is built on the same port and router. From here s.timers must
  // not be used until hand_seams points it at the new window's timers.
  delete window;

  // The splash at three moments of its run.
  auto* splashed = new MainWindow(port, router, hand_seams(s.timers, true));
  const struct {
    int at;
    const char* name;
  } moments[] = {{300, "splash-early"}, {1000, "splash-middle"}, {1700, "splash-late"}};
  // The moments are counted from the start of the run, so only the difference is stepped each
  // time: 300, then 700, then 700 ms.
  int now = 0;
  for (const auto& m : moments) {
    s.run(m.at - now);
    now = m.at;
    if (auto* splash = splashed->splash()) ok &= save_png(splash, dir, QString::fromLatin1(m.name));
  }
  delete splashed;
  return ok;
}

}  // namespace korvi::ui::testing
