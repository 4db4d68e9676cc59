#pragma once
// The whole application on the in-memory platform, with one object as every display, and a pump
// that runs its UI thread until something happened.
#include <chrono>
#include <memory>
#include <thread>

#include "engine/application.h"
#include "engine/latency.h"
#include "test_support/fake_application_platform.h"

namespace korvi::test {

template <class Display>
std::unique_ptr<engine::Application> make_fake_application(Display& display, FakePlatform& fakes,
                                                           const std::filesystem::path& data,
                                                           engine::ApplicationOptions options = {}) {
  auto app =
      std::make_unique<engine::Application>(display.displays(), fakes.platform(data), std::move(options));
  app->latency().set_pauses({30, 30});
  return app;
}

template <class Pred>
bool pump_until(engine::Application& app, Pred pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    app.pump();
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace korvi::test
