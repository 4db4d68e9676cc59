#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/json.h"

namespace korvi {

// One remembered subscription, as the settings record keeps it under "subscriptions".
struct SubscriptionRecord {
  std::string url;
  std::string added;    // UTC, "YYYY-MM-DDTHH:MM:SSZ": the first successful fetch
  std::string updated;  // UTC, the last successful fetch
  int count = 0;        // nodes of this subscription in the list after that fetch
};

// The records of settings["subscriptions"] that name an address, in order.
std::vector<SubscriptionRecord> subscription_records(const json& settings);

// Marks url as fetched at now with count nodes: its record is updated in place, or appended when
// the address is new. Entries it does not understand stay as they are.
void note_subscription(json& settings, const std::string& url, const std::string& now, int count);

// "YYYY-MM-DDTHH:MM:SSZ" of a point in time, and back (nothing for any other text).
std::string utc_time_text(std::chrono::system_clock::time_point at);
std::optional<std::chrono::system_clock::time_point> parse_utc_time(std::string_view text);

// Whether a subscription is due for a refresh: never updated, an unreadable time, or updated longer
// than max_age before now (a time in the future counts as fresh).
bool subscription_stale(const SubscriptionRecord& record, std::chrono::system_clock::time_point now,
                        std::chrono::hours max_age = std::chrono::hours(12));

}  // namespace korvi
