/*
 * Keeps proxy values as a flat list searched from the front, so the store's order survives and
 * every lookup is a linear scan. Names must match exactly, case included.
 */
#include "platform/internet_settings.h"

#include <algorithm>

namespace korvi::platform {

const std::optional<ProxyItem>* ProxyValues::find(const std::string& name) const {
  for (const auto& [n, item] : entries_) {
    if (n == name) return &item;
  }
  return nullptr;
}

// Absent and not mentioned both come back as nullopt here; only find tells them apart.
std::optional<ProxyItem> ProxyValues::item(const std::string& name) const {
  const auto* entry = find(name);
  return entry ? *entry : std::nullopt;
}

void ProxyValues::set(const std::string& name, std::optional<ProxyItem> item) {
  for (auto& [n, existing] : entries_) {
    if (n == name) {
      existing = std::move(item);
      return;
    }
  }
  entries_.emplace_back(name, std::move(item));
}

void ProxyValues::erase(const std::string& name) {
  std::erase_if(entries_, [&](const Entry& e) { return e.first == name; });
}

}  // namespace korvi::platform
