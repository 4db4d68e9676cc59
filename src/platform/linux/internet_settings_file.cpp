#include "platform/linux/internet_settings_file.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>

#include "platform/file_sync.h"
#include "platform/json_read.h"

namespace korvi::platform {

namespace fs = std::filesystem;

namespace {

// The file's object; empty when there is no file. Unreadable or broken content is an error so a
// write never replaces a file it could not understand with a half-empty one.
std::optional<json> load(const fs::path& path, std::string* error) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return json::object();
  std::string why;
  std::optional<std::string> text = read_file_bytes(path, why);
  if (!text) {
    if (error) *error = "не удалось прочитать " + path.string() + ": " + why;
    return std::nullopt;
  }
  json data = parse_json_or_discarded(*text);
  if (data.is_object()) return data;
  if (error) *error = "файл " + path.string() + " повреждён";
  return std::nullopt;
}

}  // namespace

ProxyValues FileInternetSettings::read() {
  std::lock_guard lock(mutex_);
  json data = load(path_, nullptr).value_or(json::object());
  ProxyValues out;
  for (const auto& name : names()) {
    std::optional<ProxyItem> item;
    auto it = data.find(name);
    if (it != data.end() && it->is_object() && it->contains("value") && it->contains("type")) {
      ProxyItem candidate{(*it)["value"], (*it)["type"]};
      if (!check_item(name, candidate)) item = std::move(candidate);
    }
    out.set(name, std::move(item));
  }
  return out;
}

std::optional<std::string> FileInternetSettings::write(const ProxyValues& values) {
  return write_file(values, true);
}

std::optional<std::string> FileInternetSettings::write_unflushed(const ProxyValues& values) {
  return write_file(values, false);
}

// The new text is always on disk before it takes the file's name, so a power cut leaves the old
// record or the new one; flush_rename also makes the rename itself durable before returning.
std::optional<std::string> FileInternetSettings::write_file(const ProxyValues& values, bool flush_rename) {
  std::lock_guard lock(mutex_);
  for (const auto& [name, item] : values.entries()) {
    if (std::find(names().begin(), names().end(), name) == names().end()) {
      return "неизвестный ключ настроек прокси " + name;
    }
    if (item) {
      if (auto err = check_item(name, *item)) return err;
    }
  }
  std::string error;
  std::optional<json> data = load(path_, &error);
  if (!data) return error;
  json out = json::object();
  // Store order, whatever order the file had.
  for (const auto& name : names()) {
    const auto* entry = values.find(name);
    if (entry) {
      if (*entry) out[name] = json{{"value", (*entry)->value}, {"type", (*entry)->type}};
    } else if (data->contains(name)) {
      out[name] = (*data)[name];
    }
  }
  std::error_code ec;
  (void)create_private_directory(path_.parent_path());
  static std::atomic<unsigned> counter{0};
  fs::path tmp = path_;
  tmp += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  if (auto err = write_and_sync(tmp, out.dump(2) + "\n")) {
    fs::remove(tmp, ec);
    return err;
  }
  if (auto err = flush_rename ? replace_file(tmp, path_) : rename_over(tmp, path_)) {
    fs::remove(tmp, ec);
    return err;
  }
  return std::nullopt;
}

}  // namespace korvi::platform
