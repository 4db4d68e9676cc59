#include "sysproxy/proxy_settings.h"

#include <system_error>

#include "app/atomic_file.h"
#include "app/constants.h"
#include "app/environment.h"
#include "app/json_read.h"
#include "app/log.h"

namespace korvi::sysproxy {

using app::PROXY_BACKUP_FILE, app::data_file, app::json, app::log_line, app::parse_json, app::read_file_bytes,
    app::write_file_atomically;

namespace fs = std::filesystem;

ProxySettings::ProxySettings(platform::InternetSettings& store, fs::path backup_file)
    : store_(store), policy_(proxy_policy(store.dialect())), backup_file_(std::move(backup_file)) {}

fs::path ProxySettings::backup_path() const {
  return backup_file_.empty() ? data_file(PROXY_BACKUP_FILE) : backup_file_;
}

ProxyValues ProxySettings::read() const {
  return store_.read();
}

ProxyError ProxySettings::write(const ProxyValues& values) const {
  return store_.write(values);
}

void ProxySettings::notify() const {
  store_.notify();
}

bool ProxySettings::is_enabled() const {
  return is_enabled(read());
}

bool ProxySettings::is_enabled(const ProxyValues& values) const {
  return policy_.is_enabled(values);
}

bool ProxySettings::_mentions_our_ports(const ProxyValues& values) const {
  return policy_.mentions_our_ports(values);
}

bool ProxySettings::is_ours() const {
  return is_ours(read());
}

bool ProxySettings::is_ours(const ProxyValues& values) const {
  return is_enabled(values) && _mentions_our_ports(values);
}

std::optional<std::string> ProxySettings::http_proxy_url() const {
  return policy_.http_proxy_url(read());
}

json ProxySettings::to_json(const ProxyValues& values) const {
  json out = json::object();
  for (const auto& name : store_.names()) {
    auto item = values.item(name);
    if (item) {
      out[name] = json{{"value", item->value}, {"type", item->type}};
    } else {
      out[name] = nullptr;
    }
  }
  return out;
}

std::optional<ProxyValues> ProxySettings::from_json(const json& data, std::string* error) const {
  auto fail = [&](std::string text) -> std::optional<ProxyValues> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  if (!data.is_object() || data.empty()) return fail("ожидался непустой объект JSON");
  ProxyValues values;
  for (const auto& name : store_.names()) {
    auto it = data.find(name);
    if (it == data.end()) return fail("нет значения " + name);
    if (it->is_null()) {
      values.set(name, std::nullopt);
      continue;
    }
    if (!it->is_object() || !it->contains("value") || !it->contains("type")) {
      return fail("у значения " + name + " нет полей value и type");
    }
    ProxyItem item{(*it)["value"], (*it)["type"]};
    if (auto err = store_.check_item(name, item)) return fail(*err);
    values.set(name, std::move(item));
  }
  return values;
}

void ProxySettings::backup_current() const {
  ProxyValues current = read();
  // The backup that already exists (if any) holds the user's values; ours must never replace it.
  if (is_ours(current)) return;
  std::optional<std::string> err;
  try {
    err = write_file_atomically(backup_path(), to_json(current).dump(2) + "\n");
  } catch (const std::exception& e) {  // text that is not UTF-8 cannot go into the JSON file
    err = e.what();
  }
  if (err) log_line("Не удалось сохранить копию настроек прокси: " + *err);
}

ProxyError ProxySettings::apply_ours() const {
  return write(policy_.ours(read()));
}

ProxyError ProxySettings::enable() const {
  backup_current();
  // The backup is on disk by now. Losing the switch itself in a power cut leaves the user's values
  // in place (and a backup the next enable replaces), so it need not wait for its own flush.
  if (auto err = store_.write_unflushed(policy_.ours(read()))) {
    // Some values may already be ours; put back what the backup holds rather than leave the
    // proxy half switched to a port nobody may be listening on.
    restore();
    return err;
  }
  notify();
  return std::nullopt;
}

ProxyError ProxySettings::disable_ours() const {
  ProxyValues current = read();
  if (!_mentions_our_ports(current)) return std::nullopt;
  return write(policy_.switched_off(current));
}

namespace {

// The backup's text, or its failure; absent when there is no file.
std::optional<json> load_backup(const fs::path& path, bool& damaged, std::string& error) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  std::optional<std::string> text = read_file_bytes(path, error);
  if (!text) {
    damaged = true;
    return std::nullopt;
  }
  try {
    return parse_json(*text);
  } catch (const std::exception& e) {
    damaged = true;
    error = e.what();
    return std::nullopt;
  }
}

}  // namespace

RestoreResult ProxySettings::restore() const {
  const fs::path path = backup_path();
  bool damaged = false;
  std::string error;
  std::optional<json> data = load_backup(path, damaged, error);
  if (damaged) log_line("Копия настроек прокси повреждена: " + error);
  auto remove_backup = [&] {
    std::error_code ec;
    fs::remove(path, ec);
  };

  bool valid = data && data->is_object() && !data->empty();
  for (const auto& name : store_.names()) valid = valid && data->contains(name);
  if (valid) {
    std::string bad;
    std::optional<ProxyValues> values = from_json(*data, &bad);
    if (!values) log_line("Копия настроек прокси повреждена: " + bad);
    // A backup that would switch the program's own proxy on is no backup of the user's values.
    if (values && !is_ours(*values)) {
      if (auto err = write(*values)) {
        // The user's values exist nowhere else: keep them for the next restore or start.
        log_line("Ошибка восстановления прокси: " + *err);
      } else {
        remove_backup();
        notify();
        return {true, std::nullopt};
      }
    } else {
      remove_backup();
    }
  } else {
    remove_backup();
  }

  RestoreResult result;
  result.error = disable_ours();
  notify();
  return result;
}

HealResult ProxySettings::heal_on_startup() const {
  ProxyValues current = read();
  if (is_ours(current)) {
    log_line("Обнаружен зависший системный прокси — восстанавливаем настройки.");
    RestoreResult r = restore();
    return {true, r.error};
  }
  if (_mentions_our_ports(current)) {
    (void)write(policy_.without_traces(current));
    notify();
  }
  return {};
}

}  // namespace korvi::sysproxy
