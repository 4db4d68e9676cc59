#pragma once
// The window on the real Application over in-memory backends, with the window's timers by hand
// and the engine's in real time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "app/environment.h"
#include "app/json.h"
#include "engine/application.h"
#include "engine/latency.h"
#include "test_support/fake_application_platform.h"
#include "test_support/temp_dir.h"
#include "ui/harness/window_fixture.h"
#include "ui/window/application_port.h"

namespace korvi::ui::testing {

using namespace std::chrono_literals;

// A data folder, a resource folder with a core file, the in-memory platform and the members a
// window on the real Application needs; how the window is opened is the test's.
class AppBackedWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::set_data_dir(data());
    std::filesystem::create_directories(data());
    std::filesystem::create_directories(dir.path() / "res");
    std::ofstream(dir.path() / "res" / "xray") << "";
    app::set_resource_base(dir.path() / "res");
  }
  void TearDown() override {
    if (window) delete window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    port.reset();
    ::unsetenv("ZERODODO_START_PAGE");
  }
  std::filesystem::path data() const { return dir.path() / "data"; }
  engine::Application& app() { return port->app(); }

  korvi::test::TempDir dir;
  korvi::test::FakePlatform fakes;
  DisplayRouter router;
  std::unique_ptr<ApplicationPort> port;
  service::ManualUiTimers* timers = nullptr;
  QPointer<MainWindow> window;
};

class AppWindowTest : public AppBackedWindowTest {
 protected:
  void SetUp() override {
    AppBackedWindowTest::SetUp();
    fakes.connector.answer("10.0.0.1", 443, 31.0);
  }
  void write_settings(app::json extra) {
    app::json settings = {{"servers", app::json::array({{{"country", "Германия"},
                                                         {"ip", "10.0.0.1"},
                                                         {"port", 443},
                                                         {"proto", "vmess"},
                                                         {"id", "5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab"}}})},
                          {"mode", "proxy"},
                          {"autonode", false},
                          {"web_base", "http://127.0.0.1:9"},
                          {"ipapi_base", "http://127.0.0.1:9"}};
    settings.update(extra);
    std::ofstream(data() / "servers.json") << settings.dump(4);
  }
  void open() {
    port = std::make_unique<ApplicationPort>(router.displays(), fakes.platform(data()),
                                             engine::ApplicationOptions{});
    port->app().latency().set_pauses({30, 30});
    window = new MainWindow(*port, router, test_seams(timers));
  }
  // The window's timers by hand, the engine's in real time.
  template <class Pred>
  bool run_until(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      timers->advance(10);
      QCoreApplication::processEvents();
      if (pred()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

}  // namespace korvi::ui::testing
