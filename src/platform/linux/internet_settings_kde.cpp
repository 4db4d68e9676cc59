#include "platform/linux/internet_settings_kde.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>

#include "platform/env_vars.h"
#include "platform/file_sync.h"
#include "platform/json_read.h"
#include "platform/linux/session_bus.h"

namespace korvi::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view GROUP = "[Proxy Settings]";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct Line {
  std::string text;  // without its line end
  std::string end;   // "\n", "\r\n" or "" for a last line without one
};

std::vector<Line> split_lines(const std::string& text) {
  std::vector<Line> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) {
      out.push_back({text.substr(pos), ""});
      break;
    }
    const bool crlf = nl > pos && text[nl - 1] == '\r';
    const std::size_t stop = crlf ? nl - 1 : nl;
    out.push_back({text.substr(pos, stop - pos), crlf ? "\r\n" : "\n"});
    pos = nl + 1;
  }
  return out;
}

std::string join_lines(const std::vector<Line>& lines) {
  std::string out;
  for (const auto& l : lines) out += l.text + l.end;
  return out;
}

bool is_header(const Line& l) {
  auto t = trim(l.text);
  return !t.empty() && t.front() == '[';
}

// The proxy group's header, with or without option markers such as "[$i]".
bool is_our_header(const Line& l, bool* locked) {
  auto t = trim(l.text);
  if (!t.starts_with(GROUP)) return false;
  auto rest = t.substr(GROUP.size());
  if (!rest.empty() && !rest.starts_with("[$")) return false;
  if (locked) *locked = rest.find('i') != std::string_view::npos;
  return true;
}

// The entry a line holds: its name without option markers, whether it is locked ("[$i]"), and
// where its value starts. A locale-tagged entry ("key[ru]") is another entry, not this one.
struct Entry {
  std::string name;
  bool locked = false;
  std::size_t value_at = 0;
};

std::optional<Entry> entry_of(const Line& l) {
  auto t = trim(l.text);
  if (t.empty() || t.front() == '#' || t.front() == '[') return std::nullopt;
  auto eq = l.text.find('=');
  if (eq == std::string::npos) return std::nullopt;
  std::string_view key = trim(std::string_view(l.text).substr(0, eq));
  Entry e;
  // The desktop's reader drops the spaces after "="; they stay in the file, out of the value.
  e.value_at = l.text.find_first_not_of(" \t", eq + 1);
  if (e.value_at == std::string::npos) e.value_at = l.text.size();
  if (auto m = key.find("[$"); m != std::string_view::npos && key.back() == ']') {
    e.locked = key.substr(m).find('i') != std::string_view::npos;
    key = trim(key.substr(0, m));
  }
  if (key.find('[') != std::string_view::npos) return std::nullopt;
  e.name = std::string(key);
  return e;
}

// Where each line belongs: true for the lines inside a proxy group section (the header too).
std::vector<bool> proxy_sections(const std::vector<Line>& lines, bool* locked) {
  std::vector<bool> in(lines.size(), false);
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (is_header(lines[i])) {
      bool group_locked = false;
      inside = is_our_header(lines[i], &group_locked);
      if (inside && group_locked && locked) *locked = true;
    }
    in[i] = inside;
  }
  return in;
}

std::optional<std::string> load(const fs::path& path, std::string* error) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::string();
  std::string why;
  auto text = read_file_bytes(path, why);
  if (!text && error) *error = "не удалось прочитать " + path.string() + ": " + why;
  return text;
}

}  // namespace

const std::vector<std::string>& KdeInternetSettings::kde_names() {
  static const std::vector<std::string> names = {
      "ProxyType", "Proxy Config Script", "httpProxy",  "httpsProxy",
      "ftpProxy",  "socksProxy",          "NoProxyFor", "ReversedException"};
  return names;
}

fs::path KdeInternetSettings::path() const {
  if (!path_.empty()) return path_;
  fs::path base;
  if (auto xdg = get_env_var("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    base = *xdg;
  } else {
    base = fs::path(get_env_var("HOME").value_or("/")) / ".config";
  }
  return base / "kioslaverc";
}

std::optional<std::string> KdeInternetSettings::check_item(const std::string& name,
                                                           const ProxyItem& item) const {
  const auto& all = kde_names();
  if (std::find(all.begin(), all.end(), name) == all.end()) return "неизвестный ключ " + name;
  if (item.type != "s") return "у ключа " + name + " тип должен быть s";
  if (!item.value.is_string()) return "значение ключа " + name + " не подходит к типу s";
  const std::string& v = item.value.get_ref<const std::string&>();
  // One line of the file: a line break would start another entry.
  if (v.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    return "значение ключа " + name + " содержит перевод строки";
  }
  return std::nullopt;
}

ProxyValues KdeInternetSettings::read() {
  std::lock_guard lock(mutex_);
  std::string text = load(path(), nullptr).value_or(std::string());
  auto lines = split_lines(text);
  auto in = proxy_sections(lines, nullptr);
  ProxyValues out;
  for (const auto& name : names()) out.set(name, std::nullopt);
  // The last entry of a name wins, as for the desktop's own reader.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!in[i]) continue;
    auto e = entry_of(lines[i]);
    if (!e || !out.mentions(e->name)) continue;
    out.set(e->name, ProxyItem{json(lines[i].text.substr(e->value_at)), json("s")});
  }
  return out;
}

std::optional<std::string> KdeInternetSettings::write(const ProxyValues& values) {
  std::lock_guard lock(mutex_);
  for (const auto& [name, item] : values.entries()) {
    if (std::find(names().begin(), names().end(), name) == names().end()) {
      return "неизвестный ключ настроек прокси " + name;
    }
    if (item) {
      if (auto err = check_item(name, *item)) return err;
    }
  }
  fs::path target = path();
  std::error_code ec;
  // A linked kioslaverc (a dotfiles folder) is changed where it really is.
  if (fs::is_symlink(target, ec)) {
    fs::path real = fs::canonical(target, ec);
    if (!ec) target = real;
  }
  std::string error;
  std::optional<std::string> text = load(target, &error);
  if (!text) return error;
  std::vector<Line> lines = split_lines(*text);
  bool group_locked = false;
  std::vector<bool> in = proxy_sections(lines, &group_locked);
  if (group_locked) return "настройки прокси KDE закрыты для записи";

  std::vector<bool> drop(lines.size(), false);
  std::vector<Line> added;
  bool removed_any = false;
  for (const auto& [name, item] : values.entries()) {
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!in[i]) continue;
      auto e = entry_of(lines[i]);
      if (!e || e->name != name) continue;
      if (e->locked) return "ключ " + name + " закрыт для записи";
      if (!item) {
        drop[i] = true;
        removed_any = true;
      }
      last = i;
    }
    if (!item) continue;
    const std::string& value = item->value.get_ref<const std::string&>();
    if (last) {
      // The name and its spacing stay as the file had them; only the value changes.
      auto e = entry_of(lines[*last]);
      lines[*last].text = lines[*last].text.substr(0, e->value_at) + value;
    } else {
      added.push_back({name + "=" + value, "\n"});
    }
  }

  std::vector<Line> out;
  std::optional<std::size_t> last_section_end;  // in out: after the last non-blank proxy line
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (drop[i]) continue;
    out.push_back(lines[i]);
    if (in[i] && !trim(lines[i].text).empty()) last_section_end = out.size();
  }
  if (!added.empty()) {
    if (last_section_end) {
      auto& prev = out[*last_section_end - 1];
      if (prev.end.empty()) prev.end = "\n";
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(*last_section_end), added.begin(), added.end());
    } else {
      // A blank line before the new group, unless the last line lacks its line end: then that
      // end alone separates it. Either way the removal below can tell what to take back.
      if (!out.empty()) {
        if (out.back().end.empty()) {
          out.back().end = "\n";
        } else {
          out.push_back({"", "\n"});
        }
      }
      out.push_back({std::string(GROUP), "\n"});
      out.insert(out.end(), added.begin(), added.end());
    }
  }
  if (removed_any) {
    // A section left with nothing but its header goes too, with the separator put before it
    // when it was added, so taking out what was put in gives the old file back.
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (!is_our_header(out[i], nullptr)) continue;
      std::size_t j = i + 1;
      while (j < out.size() && !is_header(out[j]) && trim(out[j].text).empty()) ++j;
      if (j < out.size() && !is_header(out[j])) continue;
      const bool blank_before = i > 0 && trim(out[i - 1].text).empty();
      const bool at_end = j == out.size();
      std::size_t from = blank_before ? i - 1 : i;
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(from),
                out.begin() + static_cast<std::ptrdiff_t>(j));
      if (!blank_before && at_end && from > 0) out[from - 1].end.clear();
      break;
    }
  }

  std::string result = join_lines(out);
  if (result == *text) return std::nullopt;
  if (result.empty()) {
    // Nothing of the user's was ever there: the file the program made goes.
    fs::remove(target, ec);
    if (ec) return "не удалось удалить " + target.string() + ": " + ec.message();
    return std::nullopt;
  }
  fs::perms mode = OWNER_ONLY_FILE;
  if (auto st = fs::status(target, ec); !ec && fs::exists(st)) mode = st.permissions() & fs::perms::mask;
  (void)create_private_directory(target.parent_path());
  static std::atomic<unsigned> counter{0};
  fs::path tmp = target;
  tmp += ".korvi-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  if (auto err = write_and_sync(tmp, result, mode)) {
    fs::remove(tmp, ec);
    return err;
  }
  if (auto err = replace_file(tmp, target)) {
    fs::remove(tmp, ec);
    return err;
  }
  return std::nullopt;
}

void KdeInternetSettings::notify() {
  (void)emit_session_signal("/KIO/Scheduler", "org.kde.KIO.Scheduler", "reparseSlaveConfiguration");
}

std::string desktop_proxy_store_kind() {
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
  };
  if (lower(get_env_var("KDE_FULL_SESSION").value_or("")) == "true") return "kde";
  const std::string desktops = lower(get_env_var("XDG_CURRENT_DESKTOP").value_or(""));
  static const char* const gnome_family[] = {
      "gnome",      "gnome-classic", "gnome-flashback", "unity",    "ubuntu", "cinnamon",
      "x-cinnamon", "budgie",        "budgie-desktop",  "pantheon", "mate"};
  std::size_t pos = 0;
  std::string found;
  while (pos <= desktops.size()) {
    std::size_t colon = desktops.find(':', pos);
    if (colon == std::string::npos) colon = desktops.size();
    const std::string name = desktops.substr(pos, colon - pos);
    if (name == "kde") return "kde";
    for (const char* g : gnome_family) {
      if (name == g && found.empty()) found = "gnome";
    }
    pos = colon + 1;
  }
  return found;
}

}  // namespace korvi::platform
