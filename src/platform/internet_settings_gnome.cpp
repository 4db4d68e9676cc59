/*
 * Lists the keys of the GNOME proxy store and decides whether an item may be stored under one of
 * them. The check goes from the key to the type it demands, then from that type to the JSON form
 * of the value, and the first mismatch ends it with a text.
 */
#include "platform/internet_settings_gnome.h"

#include <algorithm>
#include <cstdint>

namespace korvi::platform {

const std::vector<std::string>& GnomeProxySettings::gnome_names() {
  static const std::vector<std::string> names = {"mode",       "autoconfig-url", "ignore-hosts",
                                                 "http.host",  "http.port",      "https.host",
                                                 "https.port", "socks.host",     "socks.port"};
  return names;
}

std::string GnomeProxySettings::type_of(const std::string& name) {
  if (name == "ignore-hosts") return "as";
  // "http.port" gives "i"; a bare ".port" is five characters long, fails the size test and counts
  // as a string.
  if (name.size() > 5 && name.ends_with(".port")) return "i";
  return "s";
}

std::optional<std::string> GnomeProxySettings::check_item(const std::string& name,
                                                          const ProxyItem& item) const {
  const auto& all = gnome_names();
  if (std::find(all.begin(), all.end(), name) == all.end()) return "неизвестный ключ " + name;
  const std::string type = type_of(name);
  if (item.type != type) return "у ключа " + name + " тип должен быть " + type;
  bool fits = false;
  if (type == "s") {
    fits = item.value.is_string();
    if (fits && name == "mode") {
      const auto m = item.value.get<std::string>();
      fits = m == "none" || m == "manual" || m == "auto";
    }
  } else if (type == "i") {
    fits = item.value.is_number_integer() && item.value.get<std::int64_t>() >= 0 &&
           item.value.get<std::int64_t>() <= 65535;
  } else {
    fits = item.value.is_array();
    // An empty list passes. A value that is no array has already made fits false, and the loop
    // cannot turn it back.
    for (const auto& s : item.value) fits = fits && s.is_string();
  }
  if (!fits) return "значение ключа " + name + " не подходит к типу " + type;
  return std::nullopt;
}

}  // namespace korvi::platform
