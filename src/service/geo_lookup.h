#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "app/event.h"
#include "app/json.h"
#include "app/ui_queue.h"
#include "nodes/app_state.h"
#include "service/geo_display.h"
#include "service/worker_gate.h"

namespace korvi::service {

// The country flag from a two-letter code, "🌍" for anything else.
std::string country_flag(const std::string& country_code);
// The ip-api base: the settings record's `ipapi_base`, else the build default; no trailing "/".
std::string ipapi_base_url(const app::json& settings);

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

  GeoLookup(nodes::AppState& state, app::UiQueue& ui, GeoDisplay& display, Config config);
  ~GeoLookup();  // waits for the node lookup thread
  GeoLookup(const GeoLookup&) = delete;
  GeoLookup& operator=(const GeoLookup&) = delete;

  // Starts _fetch_all_geoip on its own thread (once).
  void start_fetch_all_geoip();
  // Blocking: every node without a country, in list order. The service's rate headers are
  // followed (none left: wait until its window resets) and each address is asked once per run of
  // the program; closing the program ends the round, waits included.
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
  // An address's answer: the country and flag, or nothing when the service knows no country.
  struct Answer {
    bool found = false;
    std::string country, flag;
  };
  bool closing() const;
  // Waits until the service's window allows the next request; false when the program closes.
  bool wait_for_turn();
  // Takes the rate headers of an answer: none left means no request before the window resets.
  void note_rate(long status, const std::optional<std::string>& left, const std::optional<std::string>& ttl);
  // The service's answer for ip, from this run's memory or asked; nothing on any failure.
  std::optional<Answer> answer_for(const std::string& base, const std::string& ip);

  nodes::AppState& state_;
  GeoDisplay& display_;
  Config config_;
  std::shared_ptr<WorkerGate> gate_;
  std::shared_ptr<std::atomic<int>> in_flight_ = std::make_shared<std::atomic<int>>(0);
  std::atomic<bool> stopping_{false};
  app::Event stop_;
  std::mutex answers_mutex_;
  std::unordered_map<std::string, Answer> answers_;  // by address, for the whole run
  std::chrono::steady_clock::time_point next_request_{};
  std::thread nodes_thread_;
};

}  // namespace korvi::service
