#pragma once
// The whole application's platform in memory: fake backends, a core that opens its ports and
// answers the SOCKS proof, probe answers from a stand-in ip-api, and a recorded process exit.
#include <atomic>
#include <filesystem>

#include "app/constants.h"
#include "engine/application_platform.h"
#include "platform/executable_name.h"
#include "platform/fake/autostart_fake.h"
#include "platform/fake/data_protection_fake.h"
#include "platform/fake/detached_process_fake.h"
#include "platform/fake/internet_settings_memory.h"
#include "platform/fake/net_fake.h"
#include "platform/fake/os_info_fake.h"
#include "platform/fake/process_fake.h"
#include "platform/fake/system_events_fake.h"
#include "platform/fake/url_opener_fake.h"
#include "service/http_client.h"

namespace korvi::test {

// A started core opens its two ports and answers the SOCKS proof, as a real one would, with the far
// end's answer (a TLS alert) to the ClientHello.
class CoreSpawner final : public platform::fake::FakeSpawner {
 public:
  explicit CoreSpawner(platform::fake::FakeTcpConnector& connector) : connector_(connector) {}
  platform::SpawnResult spawn(const platform::SpawnRequest& request) override {
    connector_.answer("127.0.0.1", app::PROXY_PORT_HTTP, 1.0);
    connector_.answer("127.0.0.1", app::PROXY_PORT_SOCKS, 1.0);
    connector_.converse("127.0.0.1", app::PROXY_PORT_SOCKS,
                        {{std::string("\x05\x00", 2), std::string("\x05\x00\x00\x01\0\0\0\0\0\0", 10),
                          std::string("\x15\x03\x03\x00\x02\x02\x28", 7)}});
    return FakeSpawner::spawn(request);
  }

 private:
  platform::fake::FakeTcpConnector& connector_;
};

// Every backend in memory; the account and lookup services point at a closed loopback port.
struct FakePlatform {
  platform::FakeDataProtection protection;
  platform::MemoryInternetSettings proxy_store;
  platform::FakeDetachedLauncher detached;
  platform::FakeOsInfo os;
  platform::FakeUrlOpener url_opener;
  platform::FakeAutostart autostart;
  platform::fake::FakeTcpConnector connector;
  CoreSpawner spawner{connector};
  platform::fake::FakeProcessTable processes;
  platform::fake::FakeListenerTable listeners;
  platform::fake::FakeNetInterfaces interfaces;
  platform::fake::FakeAdminRights admin;
  platform::FakeSystemEventWatcher network_events;
  platform::FakeSystemEventWatcher resume_events;
  // The counters and the exit code are atomic so that a test can read them while the application's
  // other threads write.
  std::atomic<int> dns_flushes{0};
  // -1 means that no exit has been requested yet; the exit callback only stores the code, and the
  // test process goes on.
  std::atomic<int> exit_code{-1};
  std::atomic<int> probe_requests{0};

  engine::ApplicationPlatform platform(const std::filesystem::path& data) {
    engine::ProbeOpeners openers;
    auto answer = [this](const http::Request& r) {
      ++probe_requests;
      http::Response resp;
      resp.transport_ok = true;
      if (r.url.find("/json/") != std::string::npos) {
        resp.status = 200;
        resp.body = R"({"status": "success", "query": "203.0.113.7", "country": "Германия"})";
      } else {
        resp.status = 204;
      }
      return resp;
    };
    openers.proxied = answer;
    openers.direct = answer;
    return engine::ApplicationPlatform{protection,
                                       proxy_store,
                                       detached,
                                       os,
                                       url_opener,
                                       autostart,
                                       spawner,
                                       processes,
                                       listeners,
                                       connector,
                                       interfaces,
                                       admin,
                                       [this] { ++dns_flushes; },
                                       [this](int code) { exit_code = code; },
                                       nodes::NodeStorePaths{data / "servers.json", data / "no_seed.json"},
                                       engine::CoreFiles{data / platform::executable_name("sing-box")},
                                       openers,
                                       "/opt/korvi/korvi",
                                       &network_events,
                                       &resume_events};
  }
};

}  // namespace korvi::test
