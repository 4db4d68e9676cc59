#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"

namespace korvi::platform {

// One stored value with the type it is written back with: a REG_* number in the registry, a
// GVariant type string ("s", "i", "as") in the desktop's settings and the file store.
struct ProxyItem {
  json value;
  json type;
  bool operator==(const ProxyItem&) const = default;
};

// Values of a proxy store by name, in the store's order. An entry is absent (the value does not
// exist, or holds the store's default) or an item. A name with no entry at all is "not
// mentioned": writing the record leaves it alone.
class ProxyValues {
 public:
  using Entry = std::pair<std::string, std::optional<ProxyItem>>;

  bool mentions(const std::string& name) const { return find(name) != nullptr; }
  // The entry of name, or null when the record does not mention it.
  const std::optional<ProxyItem>* find(const std::string& name) const;
  // The item of name; absent when the entry is absent or not mentioned.
  std::optional<ProxyItem> item(const std::string& name) const;
  // Sets the entry, keeping the position of a name already mentioned.
  void set(const std::string& name, std::optional<ProxyItem> item);
  void erase(const std::string& name);
  const std::vector<Entry>& entries() const { return entries_; }
  bool operator==(const ProxyValues&) const = default;

 private:
  std::vector<Entry> entries_;
};

// The kind of values a store keeps: the five WinINET values, the keys of the GNOME proxy
// settings, or the KDE proxy entries as their text. What they mean to the program is decided
// above this layer.
enum class ProxyDialect { wininet, gnome, kde };

// A per-user system proxy store. Every operation reads or writes the store afresh (other
// programs change it at any time) and is safe from any thread.
class InternetSettings {
 public:
  virtual ~InternetSettings() = default;

  // "registry", "gnome", "kde", "file" or "memory".
  virtual std::string kind() const = 0;
  virtual ProxyDialect dialect() const = 0;
  virtual const std::vector<std::string>& names() const = 0;

  // Every name of names(); a value that cannot be read is absent. Never fails.
  virtual ProxyValues read() = 0;
  // For each mentioned name: absent deletes (or resets) the value, an item sets it with its type.
  // The failure text when the store cannot be opened for writing or a value cannot be set.
  virtual std::optional<std::string> write(const ProxyValues& values) = 0;
  // write, for a change whose loss in a power cut is harmless: the store may leave the change
  // itself unflushed, though never half made.
  virtual std::optional<std::string> write_unflushed(const ProxyValues& values) { return write(values); }
  // Programs at large follow this store; false for a store only this program reads, where the
  // user must point each program at the local proxy by hand.
  virtual bool system_wide() const { return true; }
  // Tells the system and running applications that the settings changed; never fails.
  virtual void notify() = 0;
  // Why item cannot be stored under name (unknown type, value not of that type), or nothing.
  virtual std::optional<std::string> check_item(const std::string& name, const ProxyItem& item) const = 0;
};

// True when the desktop has the GNOME proxy settings (the schema is installed and its settings
// are kept somewhere other programs see them).
bool desktop_proxy_settings_available();

struct InternetSettingsChoice {
  std::unique_ptr<InternetSettings> store;  // absent on failure
  std::string error;                        // why the store asked for cannot be used
  bool desktop_missing = false;             // the automatic choice fell back to the file store
};

// Where the stores keep their values.
struct ProxyStorePlace {
  std::string registry_key;    // Windows: the Internet Settings key under the current user
  std::filesystem::path file;  // the file store's file
};

// Opens the store of this system. choice: "" picks the desktop's settings when available and the
// file store otherwise; "gnome", "kde" or "file" forces one (on Windows only "" or "registry").
InternetSettingsChoice make_default_internet_settings(const std::string& choice,
                                                      const ProxyStorePlace& place);

}  // namespace korvi::platform
