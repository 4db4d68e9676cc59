/*
 * Keeps proxy values in a mutex-guarded map; read() and write() both walk names(), which fixes the
 * order in which a write is applied. A write is not atomic: values stored before a failure stay
 * stored, so a test can observe a half-applied change.
 */
#include "platform/fake/internet_settings_memory.h"

namespace korvi::platform {

ProxyValues MemoryInternetSettings::read() {
  std::lock_guard lock(mutex_);
  ProxyValues out;
  for (const auto& name : names()) {
    auto it = values_.find(name);
    out.set(name, it == values_.end() ? std::nullopt : std::optional<ProxyItem>(it->second));
  }
  return out;
}

std::optional<std::string> MemoryInternetSettings::write(const ProxyValues& values) {
  std::lock_guard lock(mutex_);
  ++writes_;
  for (const auto& name : names()) {
    const auto* entry = values.find(name);
    // A name missing from values is left alone, while an entry that holds nullopt deletes the
    // stored value.
    if (!entry) continue;
    // With fail_after_ at 2, two values are applied and the third is refused; fail_once_ then
    // resets the counter to -1, so later writes pass.
    if (fail_after_ == 0) {
      if (fail_once_) fail_after_ = -1;
      return "Отказано в доступе.";
    }
    if (*entry) {
      if (auto err = check_item(name, **entry)) return err;
      values_[name] = **entry;
    } else {
      values_.erase(name);
    }
    // Deleting a name that was not stored uses up one of the count as well.
    if (fail_after_ > 0) --fail_after_;
  }
  return std::nullopt;
}

void MemoryInternetSettings::notify() {
  std::lock_guard lock(mutex_);
  ++notifies_;
}

void MemoryInternetSettings::put(const std::string& name, std::optional<ProxyItem> item) {
  std::lock_guard lock(mutex_);
  if (item) {
    values_[name] = *item;
  } else {
    values_.erase(name);
  }
}

void MemoryInternetSettings::fail_writes_after(int values_written, bool once) {
  std::lock_guard lock(mutex_);
  fail_after_ = values_written;
  fail_once_ = once;
}

int MemoryInternetSettings::notify_count() const {
  std::lock_guard lock(mutex_);
  return notifies_;
}

int MemoryInternetSettings::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace korvi::platform
