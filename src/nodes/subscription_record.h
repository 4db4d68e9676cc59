#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/json.h"
#include "platform/data_protection.h"

namespace korvi::nodes {

// One remembered subscription, as the settings record keeps it under "subscriptions". The address
// often carries a personal token, so the record keeps it only in protected form (as the session
// token) and the nodes name their subscription by its id instead.
struct SubscriptionRecord {
  std::string url;      // plain in memory
  std::string added;    // UTC, "YYYY-MM-DDTHH:MM:SSZ": the first successful fetch
  std::string updated;  // UTC, the last successful fetch
  int count = 0;        // nodes of this subscription in the list after that fetch
  std::string id;       // the "source" of the subscription's nodes
};

// The records of settings["subscriptions"] that name an address, in order, their addresses
// decrypted (one written in the clear by hand is taken as it is; one that does not decrypt here is
// left out).
std::vector<SubscriptionRecord> subscription_records(const app::json& settings,
                                                     platform::DataProtection& protection);

// A record whose address is stored protected but does not decrypt here: the key that protected it
// was lost or damaged, so nothing can refresh its nodes any more.
struct UnreadableSubscription {
  std::string id;  // the "source" its nodes carry; empty in a record without one
  std::string added;
  std::string updated;
  int count = 0;      // as stored at its last fetch
  int nodes = 0;      // nodes in the list that carry its id (filled by the store)
  std::string error;  // why it does not decrypt
};

// The records of settings["subscriptions"] whose address does not decrypt, in order.
std::vector<UnreadableSubscription> unreadable_subscriptions(const app::json& settings,
                                                             platform::DataProtection& protection);

// Removes those records and gives back the ids they held (empty ones left out). Every other entry
// stays as it is.
std::vector<std::string> drop_unreadable_subscriptions(app::json& settings,
                                                       platform::DataProtection& protection);

// Gives the unreadable record with this id the address url, protected with the key in use now, so
// the subscription that came back refreshes the nodes the record names. False with error when the
// address could not be protected (the record then stays as it was), or when no unreadable record
// holds the id.
bool readopt_subscription(app::json& settings, platform::DataProtection& protection, const std::string& id,
                          const std::string& url, std::string& error);

// The id of url's record, or nothing when the address is not remembered.
std::optional<std::string> subscription_id(const app::json& settings, platform::DataProtection& protection,
                                           const std::string& url);

// Marks url as fetched at now with count nodes: its record is updated in place (given the id and
// its address protected when either was missing), or appended with id when the address is new.
// Entries it does not understand stay as they are. False with error when the address could not
// be protected: it is then not remembered, never in the clear.
bool note_subscription(app::json& settings, platform::DataProtection& protection, const std::string& url,
                       const std::string& id, const std::string& now, int count, std::string& error);

// "YYYY-MM-DDTHH:MM:SSZ" of a point in time, and back (nothing for any other text).
std::string utc_time_text(std::chrono::system_clock::time_point at);
std::optional<std::chrono::system_clock::time_point> parse_utc_time(std::string_view text);

// Whether a subscription is due for a refresh: never updated, an unreadable time, or updated longer
// than max_age before now (a time in the future counts as fresh).
bool subscription_stale(const SubscriptionRecord& record, std::chrono::system_clock::time_point now,
                        std::chrono::hours max_age = std::chrono::hours(12));

}  // namespace korvi::nodes
