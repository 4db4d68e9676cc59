/*
 * Maintains the list of subscriptions inside the settings JSON and the UTC time texts its records
 * carry. Every address is stored through store_token and opened again with read_stored_token, so
 * lookups by address work on the opened form. Entries that open and entries that do not are listed
 * by separate functions; the latter can be dropped or given a fresh address by id. The editing
 * functions change the settings object passed to them in place. Times are written in one fixed
 * form, which the staleness check parses back.
 */
#include "nodes/subscription_record.h"

#include <cstdio>

#include "nodes/token_codec.h"

namespace korvi::nodes {

using app::json;

namespace {

constexpr const char* kKey = "subscriptions";

std::string text_member(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back, without the C library's time
// zone handling.
long long days_from_civil(long long y, unsigned m, unsigned d) {
  // January and February count as months 10 and 11 of the year before, which puts the leap day at
  // the end of the year. For 1970-01-01 this gives year 1969, era 4, yoe 369, doy 306 and doe
  // 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // falls in era -1 with yoe 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out leap days so that the last day of a leap year does not count as the
  // next year. For doe 1460 the result is 1459 / 365 = 3, leaving doy 365, which is February 29.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

// The range must lie inside text; parse_utc_time checks the length before calling. Signs and
// spaces are refused.
bool read_number(std::string_view text, std::size_t pos, std::size_t len, unsigned& out) {
  out = 0;
  for (std::size_t i = pos; i < pos + len; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

// The stored records, or null when the settings hold no list of them.
const json* stored_list(const json& settings) {
  // The pointer leads into settings and is good only while the list is left unchanged.
  if (!settings.is_object()) return nullptr;
  auto list = settings.find(kKey);
  return list != settings.end() && list->is_array() ? &*list : nullptr;
}

int count_member(const json& item) {
  auto c = item.find("count");
  return c != item.end() && c->is_number_integer() ? c->get<int>() : 0;
}

}  // namespace

std::vector<SubscriptionRecord> subscription_records(const json& settings,
                                                     platform::DataProtection& protection) {
  std::vector<SubscriptionRecord> out;
  const json* list = stored_list(settings);
  if (!list) return out;
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    StoredToken url = read_stored_token(protection, text_member(item, "url"));
    // Entries without a usable address are left out of this list. Those marked unreadable are
    // found through unreadable_subscriptions instead.
    if (url.token.empty()) continue;
    SubscriptionRecord r{std::move(url.token), text_member(item, "added"), text_member(item, "updated"), 0,
                         text_member(item, "id")};
    r.count = count_member(item);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<UnreadableSubscription> unreadable_subscriptions(const json& settings,
                                                             platform::DataProtection& protection) {
  std::vector<UnreadableSubscription> out;
  const json* list = stored_list(settings);
  if (!list) return out;
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    StoredToken url = read_stored_token(protection, text_member(item, "url"));
    if (!url.unreadable) continue;
    // There is no address to give, so the entry is described by its id, its times and the error
    // from opening it.
    UnreadableSubscription u{
        text_member(item, "id"), text_member(item, "added"), text_member(item, "updated"), 0, 0, url.error};
    u.count = count_member(item);
    out.push_back(std::move(u));
  }
  return out;
}

std::vector<std::string> drop_unreadable_subscriptions(json& settings, platform::DataProtection& protection) {
  std::vector<std::string> ids;
  if (!settings.is_object()) return ids;
  auto list = settings.find(kKey);
  if (list == settings.end() || !list->is_array()) return ids;
  json kept = json::array();
  for (auto& item : *list) {
    if (item.is_object() && read_stored_token(protection, text_member(item, "url")).unreadable) {
      // An entry without an id is removed as well, but has nothing to report in the result.
      if (std::string id = text_member(item, "id"); !id.empty()) ids.push_back(std::move(id));
      continue;
    }
    // Entries that open, and items that are not objects, are kept in their order. They are moved
    // out of the old list, which is why it must be replaced before returning.
    kept.push_back(std::move(item));
  }
  *list = std::move(kept);
  return ids;
}

bool readopt_subscription(json& settings, platform::DataProtection& protection, const std::string& id,
                          const std::string& url, std::string& error) {
  // Clearing the error first means that a false result for an unknown id carries no text from an
  // earlier call.
  error.clear();
  if (id.empty() || !settings.is_object()) return false;
  auto list = settings.find(kKey);
  if (list == settings.end() || !list->is_array()) return false;
  for (auto& item : *list) {
    if (!item.is_object() || text_member(item, "id") != id) continue;
    // A record that still opens is never overwritten, even when its id matches; the search goes on
    // to the next one.
    if (!read_stored_token(protection, text_member(item, "url")).unreadable) continue;
    std::string sealed = store_token(protection, url, error);
    if (sealed.empty()) return false;
    // Only the address is replaced, so the id, times and count of the record survive.
    item["url"] = sealed;
    return true;
  }
  return false;
}

std::optional<std::string> subscription_id(const json& settings, platform::DataProtection& protection,
                                           const std::string& url) {
  for (const auto& r : subscription_records(settings, protection)) {
    // The id can be an empty string when the record has none; nullopt means that the address is
    // not stored.
    if (r.url == url) return r.id;
  }
  return std::nullopt;
}

bool note_subscription(json& settings, platform::DataProtection& protection, const std::string& url,
                       const std::string& id, const std::string& now, int count, std::string& error) {
  if (!settings.is_object()) settings = json::object();
  json& list = settings[kKey];
  if (!list.is_array()) list = json::array();
  json* record = nullptr;
  StoredToken stored;
  for (auto& item : list) {
    if (!item.is_object()) continue;
    // Kept outside the loop because was_clear of the matching record is needed afterwards.
    stored = read_stored_token(protection, text_member(item, "url"));
    if (stored.token == url) {
      record = &item;
      break;
    }
  }
  // A new address has to be sealed, and one found stored in clear is sealed on this occasion. A
  // record that is already sealed keeps its stored form.
  if (!record || stored.was_clear) {
    std::string sealed = store_token(protection, url, error);
    // Sealing comes before any change to a record, so a failure neither adds a record nor alters
    // one.
    if (sealed.empty()) return false;
    if (!record) record = &list.emplace_back(json{{"url", sealed}, {"id", id}, {"added", now}});
    (*record)["url"] = sealed;
  }
  // An existing id and first-added time are kept; only gaps are filled. The update time and count
  // are replaced on each call.
  if (text_member(*record, "id").empty()) (*record)["id"] = id;
  if (text_member(*record, "added").empty()) (*record)["added"] = now;
  (*record)["updated"] = now;
  (*record)["count"] = count;
  return true;
}

std::string utc_time_text(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const long long secs = duration_cast<seconds>(at.time_since_epoch()).count();
  long long days = secs / 86400;
  long long rest = secs % 86400;
  // Times before 1970 leave a negative remainder, so a day is borrowed: -1 second becomes day -1
  // with 86399 seconds, or 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  long long y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", y, m, d, rest / 3600,
                rest / 60 % 60, rest % 60);
  return buf;
}

std::optional<std::chrono::system_clock::time_point> parse_utc_time(std::string_view text) {
  // 2026-12-21T05:16:21Z
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  unsigned y, mo, d, h, mi, s;
  if (!read_number(text, 0, 4, y) || !read_number(text, 5, 2, mo) || !read_number(text, 8, 2, d) ||
      !read_number(text, 11, 2, h) || !read_number(text, 14, 2, mi) || !read_number(text, 17, 2, s))
    return std::nullopt;
  // Second 60 is accepted for leap seconds and runs on into the next minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  // For the time 05:16:21 the part within the day is 18000 + 960 + 21 = 18981 seconds.
  const long long secs = days_from_civil(y, mo, d) * 86400 + h * 3600LL + mi * 60LL + s;
  return std::chrono::system_clock::time_point(std::chrono::seconds(secs));
}

bool subscription_stale(const SubscriptionRecord& record, std::chrono::system_clock::time_point now,
                        std::chrono::hours max_age) {
  auto updated = parse_utc_time(record.updated);
  // A missing or malformed time counts as stale. An age of exactly max_age does not, and neither
  // does a time in the future.
  if (!updated) return true;
  return now - *updated > max_age;
}

}  // namespace korvi::nodes
