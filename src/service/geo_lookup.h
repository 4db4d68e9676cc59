#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/app_state.h"
#include "app/json.h"
#include "app/ui_queue.h"
#include "service/geo_display.h"
#include "service/worker_gate.h"

namespace korvi::service {

// The country flag from a two-letter code, "🌍" for anything else.
std::string country_flag(const std::string& country_code);
// The ip-api base: the settings record's `ipapi_base`, else the build default; no trailing "/".
std::string ipapi_base_url(const json& settings);

// Node countries and the user's public IP from ip-api.
class GeoLookup {
 public:
  // The system proxy of the moment as an HTTP proxy URL, or nothing when none is set.
  using SystemProxy = std::function<std::optional<std::string>()>;

  struct Config {
    std::function<bool()> save_servers;
    SystemProxy system_proxy;
    // The local HTTP proxy of a proxy-mode connection.
    std::string local_proxy_url;
  };

  GeoLookup(AppState& state, UiQueue& ui, GeoDisplay& display, Config config);
  ~GeoLookup();  // waits for the node lookup thread
  GeoLookup(const GeoLookup&) = delete;
  GeoLookup& operator=(const GeoLookup&) = delete;

  // Starts _fetch_all_geoip on its own thread (once).
  void start_fetch_all_geoip();
  // Blocking: every node without a country, in list order.
  void _fetch_all_geoip();
  // Blocking: one node. True when a country was stored.
  bool _fetch_single_geoip(std::size_t index);
  void _after_geoip_update();

  // Safe from any thread.
  void _update_my_real_ip_async();
  // The lookup itself: (ip, country) texts for the labels.
  static std::pair<std::string, std::string> _worker_get_my_ip(bool connected, bool through_local_proxy,
                                                               const std::string& ipapi_base,
                                                               const std::string& local_proxy_url);
  void _ui_set_my_ip(const std::string& ip, const std::string& country);

  int workers_in_flight() const { return in_flight_->load(); }

 private:
  AppState& state_;
  GeoDisplay& display_;
  Config config_;
  std::shared_ptr<WorkerGate> gate_;
  std::shared_ptr<std::atomic<int>> in_flight_ = std::make_shared<std::atomic<int>>(0);
  std::atomic<bool> stopping_{false};
  std::thread nodes_thread_;
};

}  // namespace korvi::service
