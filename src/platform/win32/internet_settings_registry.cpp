/*
 * Reads and writes the current user's proxy values in the registry and tells WinINET about
 * changes. Reading decodes raw bytes into a JSON value paired with its registry type, and writing
 * encodes such pairs back, so a value keeps its type on the way through a backup. Reading and
 * writing each open the key for themselves and take turns under one mutex. Writing does not
 * announce the change; that takes a separate call to notify afterwards.
 */
#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/internet_settings.h"
#include "platform/internet_settings_wininet.h"
#include "platform/win32/win_text.h"

#ifdef _MSC_VER
#pragma comment(lib, "wininet.lib")
#pragma comment(lib, "advapi32.lib")
#endif

namespace korvi::platform {

namespace {

const char HEX[] = "0123456789abcdef";

// Gives no value when the data is too short for its number type; read_value passes that on, so it
// looks the same as a missing value.
std::optional<ProxyItem> decode(DWORD type, const std::vector<BYTE>& data) {
  const auto* wide = reinterpret_cast<const wchar_t*>(data.data());
  // Rounds down, so an odd last byte is ignored: 7 bytes give 3 characters.
  const std::size_t wchars = data.size() / sizeof(wchar_t);
  switch (type) {
    case REG_DWORD: {
      if (data.size() < sizeof(DWORD)) return std::nullopt;
      DWORD v = 0;
      std::memcpy(&v, data.data(), sizeof v);
      return ProxyItem{json(static_cast<std::uint32_t>(v)), json(REG_TYPE_DWORD)};
    }
    case REG_QWORD: {
      if (data.size() < sizeof(std::uint64_t)) return std::nullopt;
      std::uint64_t v = 0;
      std::memcpy(&v, data.data(), sizeof v);
      return ProxyItem{json(v), json(REG_TYPE_QWORD)};
    }
    case REG_SZ:
    case REG_EXPAND_SZ: {
      std::wstring text(wide, wchars);
      // Stored strings usually end with their terminator; it is not part of the value.
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      return ProxyItem{json(win::from_wide(text)), json(static_cast<int>(type))};
    }
    case REG_MULTI_SZ: {
      json list = json::array();
      std::wstring current;
      for (std::size_t i = 0; i < wchars; ++i) {
        if (wide[i] == L'\0') {
          // An empty string marks the end of the list: a, NUL, b, NUL, NUL gives ["a", "b"].
          if (current.empty()) break;
          list.push_back(win::from_wide(current));
          current.clear();
        } else {
          current += wide[i];
        }
      }
      // Keeps the last string when the data stops without its terminators.
      if (!current.empty()) list.push_back(win::from_wide(current));
      return ProxyItem{list, json(REG_TYPE_MULTI_SZ)};
    }
    default: {
      // No JSON form: kept as hex text so the backup writes the same bytes back.
      std::string hex;
      for (BYTE b : data) {
        // The high digit goes first, as encode expects: byte 0x3f becomes "3f".
        hex += HEX[b >> 4];
        hex += HEX[b & 0xf];
      }
      return ProxyItem{json(hex), json(static_cast<std::int64_t>(type))};
    }
  }
}

// The reverse of decode: the type comes from the item and is handed back through the reference,
// since RegSetValueExW needs it beside the bytes. The write method runs check_item on the items
// before it gets here.
std::vector<BYTE> encode(const ProxyItem& item, DWORD& type) {
  type = static_cast<DWORD>(item.type.get<std::int64_t>());
  std::vector<BYTE> out;
  auto put_wide = [&](const std::wstring& w) {
    const auto* p = reinterpret_cast<const BYTE*>(w.c_str());
    // The extra character is the terminator, which belongs to the stored data: "ab" takes 6 bytes.
    out.insert(out.end(), p, p + (w.size() + 1) * sizeof(wchar_t));
  };
  switch (type) {
    case REG_DWORD: {
      DWORD v = static_cast<DWORD>(item.value.get<std::int64_t>());
      const auto* p = reinterpret_cast<const BYTE*>(&v);
      out.assign(p, p + sizeof v);
      break;
    }
    case REG_QWORD: {
      std::uint64_t v = item.value.get<std::uint64_t>();
      const auto* p = reinterpret_cast<const BYTE*>(&v);
      out.assign(p, p + sizeof v);
      break;
    }
    case REG_SZ:
    case REG_EXPAND_SZ:
      put_wide(win::to_wide(item.value.get<std::string>()));
      break;
    case REG_MULTI_SZ:
      for (const auto& s : item.value) put_wide(win::to_wide(s.get<std::string>()));
      // The empty string adds the second NUL that closes the list: ["a", "b"] becomes 5
      // characters, 10 bytes.
      put_wide(L"");
      break;
    default: {
      const std::string hex = item.value.get<std::string>();
      auto nibble = [](char c) -> BYTE {
        if (c >= '0' && c <= '9') return static_cast<BYTE>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<BYTE>(c - 'a' + 10);
        return static_cast<BYTE>(c - 'A' + 10);
      };
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<BYTE>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
      }
      break;
    }
  }
  return out;
}

// The five WinINET values under HKEY_CURRENT_USER\<key>.
class RegistryInternetSettings : public WininetSettings {
 public:
  explicit RegistryInternetSettings(const std::string& key) : key_(win::to_wide(key)) {}
  std::string kind() const override { return "registry"; }

  // Sets an entry for each known name, with an empty item where the value or the whole key can't
  // be read. Passed to write, an empty item means deletion, so restoring a snapshot also removes
  // values that were absent when it was taken.
  ProxyValues read() override {
    std::lock_guard lock(mutex_);
    ProxyValues out;
    HKEY key = nullptr;
    const bool open =
        RegOpenKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS;
    for (const auto& name : names()) {
      std::optional<ProxyItem> item;
      if (open) item = read_value(key, name);
      out.set(name, std::move(item));
    }
    if (open) RegCloseKey(key);
    return out;
  }

  std::optional<std::string> write(const ProxyValues& values) override {
    std::lock_guard lock(mutex_);
    // All items are checked before the key is opened, so a bad one leaves the registry untouched.
    for (const auto& [name, item] : values.entries()) {
      if (item) {
        if (auto err = check_item(name, *item)) return err;
      }
    }
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS) return win::error_text(static_cast<DWORD>(rc));
    std::optional<std::string> failure;
    for (const auto& name : names()) {
      const auto* entry = values.find(name);
      // A name without an entry is left as it is; an entry without an item deletes the value.
      if (!entry) continue;
      const std::wstring wname = win::to_wide(name);
      if (!*entry) {
        rc = RegDeleteValueW(key, wname.c_str());
        // Deleting a value that is already gone counts as success, so the same write can be
        // repeated.
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
      } else {
        DWORD type = 0;
        std::vector<BYTE> data = encode(**entry, type);
        rc = RegSetValueExW(key, wname.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                            static_cast<DWORD>(data.size()));
      }
      if (rc != ERROR_SUCCESS) {
        failure = win::error_text(static_cast<DWORD>(rc));
        // Stops at the first failure; values written before it stay written.
        break;
      }
    }
    RegCloseKey(key);
    return failure;
  }

  void notify() override {
    // The first option announces that the settings changed, the second makes WinINET reread the
    // proxy data from the registry. No lock is taken, as no member is used.
    InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
  }

 private:
  static std::optional<ProxyItem> read_value(HKEY key, const std::string& name) {
    const std::wstring wname = win::to_wide(name);
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer the call reports only the type and the size in bytes.
    if (RegQueryValueExW(key, wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
      return std::nullopt;
    std::vector<BYTE> data(size);
    // The value may grow between the two calls; one retry with the new size is enough.
    LONG rc = RegQueryValueExW(key, wname.c_str(), nullptr, &type, data.data(), &size);
    if (rc == ERROR_MORE_DATA) {
      data.resize(size);
      rc = RegQueryValueExW(key, wname.c_str(), nullptr, &type, data.data(), &size);
    }
    if (rc != ERROR_SUCCESS) return std::nullopt;
    // The last call stores the real byte count in size; cutting to it keeps unused zero bytes out
    // of decode.
    data.resize(size);
    return decode(type, data);
  }

  std::wstring key_;
  std::mutex mutex_;
};

}  // namespace

bool desktop_proxy_settings_available() {
  return true;
}

InternetSettingsChoice make_default_internet_settings(const std::string& choice,
                                                      const ProxyStorePlace& place) {
  InternetSettingsChoice out;
  // An empty choice means the default, the registry; another name sets only the error.
  if (choice.empty() || choice == "registry") {
    out.store = std::make_unique<RegistryInternetSettings>(place.registry_key);
  } else {
    out.error = "неизвестное хранилище настроек прокси «" + choice + "» (в Windows есть только реестр)";
  }
  return out;
}

}  // namespace korvi::platform
