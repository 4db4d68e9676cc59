#include "service/usage_events.h"

#include "app/constants.h"
#include "app/text.h"
#include "service/cloud_client.h"
#include "service/worker_gate.h"

namespace korvi::service {

using app::APP_VERSION, app::json, app::utf8_prefix, app::utf8_replace_invalid;
using nodes::AppState;

UsageEvents::UsageEvents(AppState& state, platform::OsInfo& os, ProtoLabel proto_label)
    : state_(state), os_(os), proto_label_(std::move(proto_label)) {}

json UsageEvents::build_event(const std::string& kind, const ExtraFields& extra) const {
  std::string proto;
  {
    std::lock_guard lock(state_._state_lock);
    if (!state_.servers.empty()) {
      int idx = state_.active_server_idx.load();
      // An index outside the list falls back to the first node: with three servers, both -1 and 3
      // become 0.
      if (idx < 0 || static_cast<std::size_t>(idx) >= state_.servers.size()) idx = 0;
      proto = proto_label_ ? proto_label_(state_.servers[static_cast<std::size_t>(idx)]) : "";
    }
  }
  json event = json::object();
  event["device_id"] = state_.device_id;
  event["version"] = APP_VERSION;
  event["kind"] = kind;
  event["node"] = utf8_prefix(utf8_replace_invalid(state_.server_country), 64);
  event["proto"] = proto;
  event["os"] = os_.os_description();
  // Extras are written last, so one named like a standard field replaces it. Values become text,
  // whatever their JSON type.
  for (const auto& [name, value] : extra)
    event[name] = utf8_prefix(utf8_replace_invalid(value_text(value)), 120);
  return event;
}

void UsageEvents::_cloud_post(const std::string& kind, const ExtraFields& extra) const {
  // build_event takes and releases the state lock itself, so it runs before the lock below is
  // taken.
  json event = build_event(kind, extra);
  std::string url;
  {
    // A background save replaces the settings record under the state lock.
    std::lock_guard lock(state_._state_lock);
    url = web_base_url(&state_._raw_settings) + STAT_PATH;
  }
  // Without a thread the event is lost, which the program tolerates.
  start_detached(in_flight_,
                 [url = std::move(url), event = std::move(event)] { cloud_json(url, event, 6.0); });
}

}  // namespace korvi::service
