#include "nodes/node_store.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/atomic_file.h"
#include "app/build_settings.h"
#include "app/constants.h"
#include "app/environment.h"
#include "app/json_read.h"
#include "app/json_splice.h"
#include "app/log.h"
#include "app/text.h"
#include "nodes/fast_json.h"
#include "nodes/json_error.h"
#include "nodes/subscription_url.h"
#include "nodes/token_codec.h"
#include "platform/path_text.h"

namespace korvi::nodes {

using app::BeforeReplace, app::SERVERS_FILE, app::data_file, app::dump_with_list, app::json,
    app::local_time_text, app::log_line, app::parse_json, app::read_file_bytes, app::seed_servers_file,
    app::to_lower_unicode, app::write_pieces_atomically;

namespace fs = std::filesystem;

namespace {

// The settings keys a seed object may bring along when the stored node list is empty.
constexpr const char* kSeedSettingKeys[] = {"turbo",     "killswitch",    "dns_leak",
                                            "always_on", "autoreconnect", "autofailover"};

struct ReadResult {
  bool ok = false;
  json value;
  std::string error;
  // The fast reader already took the object's `servers` list apart: value holds an empty list
  // there, and these are its object entries.
  bool nodes_read = false;
  std::vector<ServerNode> nodes;
  bool dropped = false;  // that list held entries that are not objects
};

ReadResult read_json_file(const fs::path& path) {
  ReadResult r;
  std::optional<std::string> text = read_file_bytes(path, r.error);
  if (!text) return r;
  if (auto fast = fast_data_file(*text)) {
    std::string().swap(*text);
    r.ok = true;
    r.value = std::move(fast->record);
    r.nodes_read = fast->servers_list;
    r.nodes = std::move(fast->servers);
    r.dropped = fast->dropped;
    return r;
  }
  try {
    // A file nested deep enough to crash every start counts as damaged instead.
    r.value = parse_json(*text);
    r.ok = true;
  } catch (const std::exception& e) {
    r.error = json_error_text(e);  // never the fragment of the file it stopped at
  }
  return r;
}

// Whether reading value as the node list leaves something out: a list with entries that are not
// objects, or a value of another kind that holds anything.
bool drops_entries(const json& value) {
  if (!value.is_array()) return truthy(value);
  for (const auto& item : value) {
    if (!item.is_object()) return true;
  }
  return false;
}

struct BrokenCopy {
  std::string stamp;  // %Y%m%d-%H%M%S of when it was kept aside
  long n = 0;         // the "-<n>" of a second copy within that second
  fs::path path;
  bool operator<(const BrokenCopy& o) const { return stamp != o.stamp ? stamp < o.stamp : n < o.n; }
};

// The .broken-* copies beside the data file, oldest first.
std::vector<BrokenCopy> broken_copies(const fs::path& servers_file) {
  const std::string prefix = path_text(servers_file.filename()) + ".broken-";
  std::vector<BrokenCopy> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(servers_file.parent_path(), ec)) {
    std::string name = path_text(e.path().filename());
    if (name.rfind(prefix, 0) != 0) continue;
    std::string rest = name.substr(prefix.size());
    BrokenCopy c{rest.substr(0, 15), 0, e.path()};
    if (rest.size() > 16 && rest[15] == '-') c.n = std::strtol(rest.c_str() + 16, nullptr, 10);
    found.push_back(std::move(c));
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The least time between two saves left to the writer thread.
constexpr std::chrono::seconds kSoonSaveGap{10};

// Copies keep whatever the damaged file held, a token in the clear too: only the newest stay.
constexpr std::size_t kBrokenCopiesKept = 5;

// The node objects of list; each is freed from the list once it is a node, so a large list is
// not held twice.
std::vector<ServerNode> object_entries(json& list) {
  std::vector<ServerNode> out;
  if (!list.is_array()) return out;
  out.reserve(list.size());
  for (auto& item : list) {
    if (item.is_object()) out.emplace_back(item);
    item = nullptr;
  }
  return out;
}

bool setting_flag(const json& record, const char* key, bool fallback) {
  auto it = record.find(key);
  if (it == record.end()) return fallback;
  return truthy(*it);
}

std::string setting_text(const json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? std::string() : _clean(*it);
}

// 20 hexadecimal digits of a random version-4 UUID, hyphens left out (the 13th digit is "4").
std::string new_device_id() {
  std::random_device rd;
  unsigned char bytes[16];
  for (auto& b : bytes) b = static_cast<unsigned char>(rd() & 0xff);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 0x0f];
  }
  return out.substr(0, 20);
}

}  // namespace

NodeStorePaths default_node_store_paths() {
  return {data_file(SERVERS_FILE), seed_servers_file()};
}

ServerNode fallback_node() {
  json n = json::object();
  n["name"] = build::FALLBACK_NAME;
  n["country"] = build::FALLBACK_NAME;
  n["ip"] = build::FALLBACK_IP;
  n["port"] = 443;
  n["id"] = build::FALLBACK_ID;
  n["proto"] = "vless";
  n["sni"] = build::FALLBACK_SNI;
  n["pbk"] = build::FALLBACK_PBK;
  n["sid"] = build::FALLBACK_SID;
  n["fp"] = "chrome";
  n["flow"] = "xtls-rprx-vision";
  n["type"] = "tcp";
  n["security"] = "reality";
  n["spiderX"] = "";
  return n;
}

NodeStore::NodeStore(AppState& state, platform::DataProtection& protection, NodeStorePaths paths)
    : state_(state), protection_(protection), paths_(std::move(paths)) {}

NodeStore::~NodeStore() {
  {
    std::lock_guard lock(writer_lock_);
    writer_stop_ = true;
  }
  writer_wake_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void NodeStore::save_soon() {
  {
    // A copy of the list taken before this change must not take over without it.
    std::lock_guard lock(state_._state_lock);
    ++saves_;
  }
  {
    std::lock_guard lock(writer_lock_);
    dirty_ = true;
    if (!writer_.joinable()) writer_ = std::thread([this] { write_soon_loop(); });
  }
  writer_wake_.notify_all();
}

void NodeStore::flush() {
  std::unique_lock lock(writer_lock_);
  hurry_ = true;
  writer_wake_.notify_all();
  writer_wake_.wait(lock, [this] { return !dirty_ && !writing_; });
  hurry_ = false;
}

void NodeStore::write_soon_loop() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(writer_lock_);
  Clock::time_point last_write{};
  while (true) {
    writer_wake_.wait(lock, [this] { return dirty_ || writer_stop_; });
    // What is left is written before the store goes: it holds answers nobody will ask again.
    if (!dirty_) return;
    writer_wake_.wait_until(lock, last_write + kSoonSaveGap, [this] { return hurry_ || writer_stop_; });
    dirty_ = false;
    writing_ = true;
    lock.unlock();
    try {
      write_image(image());  // logs its own failure
    } catch (...) {
    }
    lock.lock();
    last_write = Clock::now();
    writing_ = false;
    writer_wake_.notify_all();
  }
}

void NodeStore::load_servers() {
  std::lock_guard lock(state_._state_lock);
  std::error_code ec;
  bool must_save = false;

  // The data file, else the seed, else nothing.
  json data = json::object();
  ReadResult read;
  fs::path source;
  bool data_file_exists = fs::exists(paths_.servers_file, ec);
  if (data_file_exists) {
    source = paths_.servers_file;
  } else if (!paths_.seed_file.empty() && fs::exists(paths_.seed_file, ec)) {
    source = paths_.seed_file;
  }
  if (!source.empty()) {
    read = read_json_file(source);
    ReadResult& r = read;
    if (!r.ok) {
      log_line("servers.json не прочитан: " + r.error);
      if (data_file_exists) damaged_pending_ = true;
    } else if (r.value.is_null() || (r.value.is_boolean() && !r.value.get<bool>())) {
      data = json::object();
    } else {
      data = std::move(r.value);
      if (!data.is_object()) {
        // Valid JSON but no settings object: it would be overwritten whole, so it is kept.
        log_line("servers.json не прочитан: в файле не объект настроек");
        if (data_file_exists) damaged_pending_ = true;
      }
    }
  }

  // The settings record and the node list.
  state_._raw_settings = data.is_object() ? std::move(data) : json::object();
  json& record = state_._raw_settings;
  state_.servers.clear();
  if (auto it = record.find("servers"); it != record.end()) {
    // Entries that are not nodes vanish from the next save: the file is kept as it stood first.
    if (data_file_exists && (read.nodes_read ? read.dropped : drops_entries(*it))) {
      log_line("В servers.json есть записи servers, которые не являются узлами");
      damaged_pending_ = true;
    }
    state_.servers = read.nodes_read ? std::move(read.nodes) : object_entries(*it);
    // The list lives in servers alone; the record keeps the member's place for the save.
    *it = json::array();
  }

  // An empty list is seeded, and the result written.
  if (state_.servers.empty()) {
    std::vector<ServerNode> seeded;
    if (!paths_.seed_file.empty() && fs::exists(paths_.seed_file, ec)) {
      ReadResult r = read_json_file(paths_.seed_file);
      if (!r.ok) {
        log_line("Стартовый список узлов не прочитан: " + r.error);
      } else if (r.value.is_object()) {
        if (auto it = r.value.find("servers"); it != r.value.end())
          seeded = r.nodes_read ? std::move(r.nodes) : object_entries(*it);
        for (const char* key : kSeedSettingKeys) {
          if (r.value.contains(key) && !record.contains(key)) record[key] = r.value[key];
        }
      } else if (r.value.is_array()) {
        seeded = object_entries(r.value);
      }
    }
    if (seeded.empty()) seeded.push_back(fallback_node());
    for (auto& n : seeded) state_.servers.push_back(std::move(n));
    must_save = true;
  }

  // Settings are read before the first save, so a re-seeded list keeps the stored ones.
  read_settings_fields();
  StoredToken tok = read_stored_token(protection_, setting_text(record, "auth_token"));
  state_.auth_token = tok.token;
  if (tok.unreadable) {
    log_line("Сохранённый токен входа не расшифрован, нужен новый вход: " + tok.error);
  } else if (tok.was_clear) {
    // Do not leave a token in the clear on disk longer than this start.
    must_save = true;
  } else if (!tok.token.empty()) {
    cached_token_ = tok.token;
    cached_stored_ = setting_text(record, "auth_token");
  }
  state_.auth_login = setting_text(record, "auth_login");

  // Installation id; one that is not a text (a list, a number) is no id of this installation.
  auto stored_id = record.find("device_id");
  state_.device_id = stored_id != record.end() && stored_id->is_string() ? _clean(*stored_id) : std::string();
  if (state_.device_id.empty()) {
    state_.device_id = new_device_id();
    record["device_id"] = state_.device_id;
    must_save = true;
  }

  // The save logs its own failure.
  if (must_save) load_save_error_ = save().value_or("");
}

void NodeStore::read_settings_fields() {
  const json& record = state_._raw_settings;
  state_.turbo_mode = setting_flag(record, "turbo", false);
  state_.kill_switch_mode = setting_flag(record, "killswitch", true);
  state_.dns_leak_mode = setting_flag(record, "dns_leak", true);
  state_.always_on_mode = setting_flag(record, "always_on", false);
  state_.auto_reconnect_mode = setting_flag(record, "autoreconnect", true);
  state_.auto_failover_mode = setting_flag(record, "autofailover", true);
  state_.auto_node_mode = setting_flag(record, "autonode", true);
  std::string mode = to_lower_unicode(setting_text(record, "mode"));
  state_.vpn_mode = (mode == "proxy") ? "proxy" : "tun";
}

bool NodeStore::keep_damaged_file(std::string& error) {
  std::error_code ec;
  if (!fs::exists(paths_.servers_file, ec)) return true;
  const std::string stamp = local_time_text("%Y%m%d-%H%M%S");
  const std::string base = path_text(paths_.servers_file.filename()) + ".broken-" + stamp;
  // A later copy within the same second takes the next number, never a freed lower one, so the
  // order of the names stays the order of the copies.
  std::vector<BrokenCopy> copies = broken_copies(paths_.servers_file);
  long next = -1;  // none of this second yet
  for (const auto& c : copies) {
    if (c.stamp == stamp) next = std::max(next, c.n);
  }
  ++next;
  const fs::path dir = paths_.servers_file.parent_path();
  fs::path target = dir / (next == 0 ? base : base + "-" + std::to_string(next));
  while (fs::exists(target, ec)) target = dir / (base + "-" + std::to_string(++next));
  fs::rename(paths_.servers_file, target, ec);
  if (ec) {
    error =
        "повреждённый файл не удалось сохранить как " + path_text(target.filename()) + ": " + ec.message();
    return false;
  }
  log_line("Повреждённый servers.json сохранён как " + path_text(target.filename()));
  copies = broken_copies(paths_.servers_file);
  for (std::size_t i = 0; i + kBrokenCopiesKept < copies.size(); ++i) fs::remove_all(copies[i].path, ec);
  return true;
}

bool NodeStore::save_servers() {
  return !save();
}

void NodeStore::fill_record() {
  if (!state_._raw_settings.is_object()) state_._raw_settings = json::object();
  json& record = state_._raw_settings;
  // An empty list holds the member's place; the nodes are written into it from servers.
  record["servers"] = json::array();
  record["turbo"] = state_.turbo_mode.load();
  record["killswitch"] = state_.kill_switch_mode.load();
  record["dns_leak"] = state_.dns_leak_mode.load();
  record["always_on"] = state_.always_on_mode.load();
  record["autoreconnect"] = state_.auto_reconnect_mode.load();
  record["autofailover"] = state_.auto_failover_mode.load();
  record["autonode"] = state_.auto_node_mode.load();

  std::string stored;
  if (!state_.auth_token.empty() && state_.auth_token == cached_token_) {
    stored = cached_stored_;
  } else {
    std::string error;
    stored = store_token(protection_, state_.auth_token, error);
    if (!error.empty()) {
      log_line("Токен входа не сохранён: не удалось зашифровать (" + error + ")");
    } else {
      cached_token_ = state_.auth_token;
      cached_stored_ = stored;
    }
  }
  record["auth_token"] = stored;
  record["auth_login"] = state_.auth_login;
  record["mode"] = state_.vpn_mode;
}

std::optional<std::string> NodeStore::save() {
  std::lock_guard lock(state_._state_lock);
  fill_record();
  return write_file(state_._raw_settings, state_.servers, ++saves_);
}

std::optional<std::string> NodeStore::write_file(const json& record, const std::vector<ServerNode>& servers,
                                                 std::uint64_t seq) {
  // The new file is written and flushed without the lock; only the step that replaces the old one
  // takes it, so saves land in the order they were numbered.
  std::unique_lock replacing(replace_lock_, std::defer_lock);
  bool superseded = false;
  const BeforeReplace before_replace = [&]() -> std::optional<std::string> {
    replacing.lock();
    if (seq < replaced_) {
      superseded = true;
      return std::string("superseded");
    }
    // The damaged file is moved aside only once its replacement is whole on disk: a save that
    // fails leaves it where it was, for the next save to try again.
    if (damaged_pending_) {
      std::string error;
      if (!keep_damaged_file(error)) return error;
      damaged_pending_ = false;
    }
    return std::nullopt;
  };
  const auto text = [&record, &servers](const platform::TextSink& sink) {
    dump_with_list(record, "servers", servers, sink);
  };
  std::optional<std::string> err;
  try {
    err = write_pieces_atomically(paths_.servers_file, text, before_replace);
  } catch (const std::exception& e) {
    log_line(std::string("Не удалось сохранить servers.json: ") + e.what());
    return std::string(e.what());
  }
  if (superseded) return std::nullopt;
  if (err) {
    log_line("Не удалось сохранить servers.json: " + *err);
  } else {
    replaced_ = seq;
  }
  return err;
}

StoreImage NodeStore::image() {
  StoreImage image;
  std::lock_guard lock(state_._state_lock);
  fill_record();
  image.record = state_._raw_settings;
  image.servers = state_.servers;
  image.active = image.active_before = state_.active_server_idx.load();
  image.version = ++saves_;
  return image;
}

std::optional<std::string> NodeStore::write_image(const StoreImage& image) {
  return write_file(image.record, image.servers, image.version);
}

bool NodeStore::adopt(StoreImage& image) {
  std::lock_guard lock(state_._state_lock);
  if (saves_ != image.version || state_.active_server_idx.load() != image.active_before) return false;
  // The old list goes back into the copy, to be freed with it.
  std::swap(state_.servers, image.servers);
  std::swap(state_._raw_settings, image.record);
  state_.active_server_idx = image.active;
  return true;
}

void NodeStore::_select_server(int index) {
  if (state_.is_connected || state_._connecting) return;
  {
    std::lock_guard lock(state_._state_lock);
    if (index < 0 || index >= static_cast<int>(state_.servers.size())) return;
    state_.auto_node_mode = false;
    state_.active_server_idx = index;
  }
  _refresh_active_server_info();
  if (display_) {
    display_->_refresh_active_server_info();
    display_->_render_visible_server_list();
  }
  save_servers();
  if (active_changed_) active_changed_();
}

void NodeStore::_delete_server(int index) {
  std::string name;
  bool refused = false;
  {
    std::lock_guard lock(state_._state_lock);
    int count = static_cast<int>(state_.servers.size());
    if (count <= 1 || index < 0 || index >= count) return;
    int active = state_.active_server_idx;
    refused = (state_.is_connected || state_._connecting) && index == active;
    if (!refused) {
      name = display_name(state_.servers[index], "Узел");
      state_.servers.erase(state_.servers.begin() + index);
      --count;
      // The same node stays active; a removed active node hands over to its successor.
      if (index < active) {
        state_.active_server_idx = active - 1;
      } else if (index == active && active >= count) {
        state_.active_server_idx = 0;
      }
    }
  }
  if (refused) {
    if (shell_) shell_->toast("Нельзя удалить активный узел", app::Tone::warning, 1800);
    return;
  }
  _refresh_active_server_info();
  if (display_) {
    display_->_refresh_active_server_info();
    display_->_render_server_list();
  }
  save_servers();
  if (shell_) shell_->toast("Удалён: " + name, app::Tone::error, 1800);
}

void NodeStore::_refresh_active_server_info() {
  std::lock_guard lock(state_._state_lock);
  if (state_.servers.empty()) {
    state_.server_country = "Нет серверов";
    return;
  }
  int active = state_.active_server_idx.load();
  if (active < 0 || active >= static_cast<int>(state_.servers.size())) {
    active = 0;
    state_.active_server_idx = 0;
  }
  // Shown on the connection display and in the tray: a name made from an address keeps only its host.
  state_.server_country =
      without_addresses(display_name(state_.servers[static_cast<std::size_t>(active)], "Неизвестно"));
}

ImportOutcome NodeStore::import_nodes(ImportResult read) {
  std::lock_guard lock(state_._state_lock);
  const auto before = static_cast<std::ptrdiff_t>(state_.servers.size());
  ImportOutcome outcome = merge_import(state_.servers, std::move(read));
  if (outcome.added > 0) {
    if (auto error = save()) {
      // The list keeps only what the file holds, and the counts say so.
      state_.servers.erase(state_.servers.begin() + before, state_.servers.end());
      outcome.added = 0;
      outcome.save_error = *error;
    }
  }
  return outcome;
}

namespace {

// What the location lookup found for a node, kept when the same node comes back in a refresh.
constexpr const char* kLookedUpFields[] = {"country", "flag"};

}  // namespace

SubscriptionImport NodeStore::import_subscription(const std::string& url, const ImportResult& read,
                                                  const std::string& now) {
  std::lock_guard lock(state_._state_lock);
  if (read.nodes.empty()) {
    SubscriptionImport result;
    result.import = merge_import(state_.servers, read);
    return result;
  }
  // A refresh that cannot be saved is undone whole: the list and the records stay what the file holds.
  const std::vector<ServerNode> servers_before = state_.servers;
  const json settings_before = state_._raw_settings;
  const int active_before = state_.active_server_idx.load();
  int active = active_before;
  SubscriptionImport result =
      change_subscription(state_.servers, state_._raw_settings, active, url, read, now);
  state_.active_server_idx = active;
  if (auto save_error = save()) {
    state_.servers = servers_before;
    state_._raw_settings = settings_before;
    state_.active_server_idx = active_before;
    result.import.added = 0;
    result.replaced = 0;
    result.took_over = false;
    result.import.save_error = *save_error;
  }
  return result;
}

SubscriptionImport NodeStore::subscription_into(StoreImage& image, const std::string& url,
                                                const ImportResult& read, const std::string& now) {
  if (read.nodes.empty()) {
    SubscriptionImport result;
    result.import = merge_import(image.servers, read);
    return result;
  }
  return change_subscription(image.servers, image.record, image.active, url, read, now);
}

SubscriptionImport NodeStore::change_subscription(std::vector<ServerNode>& servers, json& record, int& active,
                                                  const std::string& url, const ImportResult& read,
                                                  const std::string& now) {
  SubscriptionImport result;
  std::string tag = subscription_id(record, protection_, url).value_or("");
  std::string error;
  if (tag.empty()) {
    // The address may be one whose record no longer decrypts (the key was lost): the record whose
    // nodes the answer shares is taken over, so those nodes do not stay behind with an id that
    // nothing refreshes.
    std::set<std::string> answer;
    for (const auto& node : read.nodes) answer.insert(import_identity(node));
    for (const auto& lost : korvi::nodes::unreadable_subscriptions(record, protection_)) {
      const bool shares =
          !lost.id.empty() && std::any_of(servers.begin(), servers.end(), [&](const ServerNode& node) {
            return field(node, "source") == lost.id && answer.count(import_identity(node));
          });
      if (!shares) continue;
      if (readopt_subscription(record, protection_, lost.id, url, error)) {
        tag = lost.id;
        result.took_over = true;
      }
      break;
    }
  }
  if (tag.empty()) {
    // The record comes first: a node must never name an id that no record holds, or no refresh
    // would ever find it again. Without a record the nodes join as plain ones.
    const std::string id = new_device_id();
    if (note_subscription(record, protection_, url, id, now, 0, error)) {
      tag = id;
    } else {
      log_line("Адрес подписки " + subscription_host(url) + " не запомнен: " + error);
    }
  }
  // A node written by hand may name its subscription by the address itself.
  auto ours = [&](const ServerNode& node) {
    const std::string source = field(node, "source");
    return !source.empty() && ((!tag.empty() && source == tag) || source == url);
  };
  const int active_at_start = active;
  std::vector<ServerNode> kept;
  std::map<std::string, ServerNode> replaced;
  for (int i = 0; i < static_cast<int>(servers.size()); ++i) {
    ServerNode& node = servers[static_cast<std::size_t>(i)];
    if (i != active_at_start && ours(node)) {
      ++result.replaced;
      replaced.emplace(import_identity(node), std::move(node));
      continue;
    }
    if (i == active_at_start) active = static_cast<int>(kept.size());
    if (!tag.empty() && ours(node)) node.set("source", tag);
    kept.push_back(std::move(node));
  }
  servers = std::move(kept);

  ImportResult tagged = read;
  for (auto& node : tagged.nodes) {
    if (!tag.empty()) node.set("source", tag);
    auto old = replaced.find(import_identity(node));
    if (old == replaced.end() || !field(node, "country").empty()) continue;
    for (const char* key : kLookedUpFields) {
      if (auto value = old->second.get(key)) node.set(key, *value);
    }
  }
  result.import = merge_import(servers, std::move(tagged));
  if (!tag.empty()) {
    const auto count = std::count_if(servers.begin(), servers.end(), ours);
    if (!note_subscription(record, protection_, url, tag, now, static_cast<int>(count), error)) {
      log_line("Адрес подписки " + subscription_host(url) + " не запомнен: " + error);
    }
  }
  return result;
}

std::vector<SubscriptionRecord> NodeStore::subscriptions() {
  std::lock_guard lock(state_._state_lock);
  return subscription_records(state_._raw_settings, protection_);
}

std::vector<UnreadableSubscription> NodeStore::unreadable_subscriptions() {
  std::lock_guard lock(state_._state_lock);
  auto lost = korvi::nodes::unreadable_subscriptions(state_._raw_settings, protection_);
  for (auto& u : lost) {
    if (u.id.empty()) continue;
    u.nodes = static_cast<int>(
        std::count_if(state_.servers.begin(), state_.servers.end(),
                      [&](const ServerNode& node) { return field(node, "source") == u.id; }));
  }
  return lost;
}

UnreadableRemoval NodeStore::remove_unreadable_subscriptions() {
  UnreadableRemoval result;
  std::lock_guard lock(state_._state_lock);
  const auto lost = korvi::nodes::unreadable_subscriptions(state_._raw_settings, protection_);
  if (lost.empty()) return result;
  json settings = state_._raw_settings;
  const std::vector<std::string> ids = drop_unreadable_subscriptions(settings, protection_);
  const std::set<std::string> gone(ids.begin(), ids.end());
  auto theirs = [&](const ServerNode& node) {
    const std::string source = field(node, "source");
    return !source.empty() && gone.count(source) > 0;
  };
  const int active = state_.active_server_idx.load();
  const bool live = state_.is_connected.load() || state_._connecting.load();
  if (live && active >= 0 && active < static_cast<int>(state_.servers.size()) &&
      theirs(state_.servers[static_cast<std::size_t>(active)])) {
    result.refused = true;
    return result;
  }
  std::vector<ServerNode> kept;
  int new_active = -1;
  for (int i = 0; i < static_cast<int>(state_.servers.size()); ++i) {
    const ServerNode& node = state_.servers[static_cast<std::size_t>(i)];
    if (theirs(node)) {
      ++result.nodes;
      continue;
    }
    // The active node stays active; a removed one hands over to the next node that stays.
    if (new_active < 0 && i >= active) new_active = static_cast<int>(kept.size());
    kept.push_back(node);
  }
  const std::vector<ServerNode> servers_before = std::exchange(state_.servers, std::move(kept));
  const json settings_before = std::exchange(state_._raw_settings, std::move(settings));
  state_.active_server_idx = new_active < 0 ? 0 : new_active;
  if (auto error = save()) {
    state_.servers = servers_before;
    state_._raw_settings = settings_before;
    state_.active_server_idx = active;
    result.nodes = 0;
    result.save_error = *error;
    return result;
  }
  result.subscriptions = static_cast<int>(lost.size());
  return result;
}

}  // namespace korvi::nodes
