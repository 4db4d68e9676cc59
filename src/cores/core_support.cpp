/*
 * Tells whether a v2ray core can carry what an Xray configuration asks for, rewrites the one
 * transport name that differs, and reads a version out of a core's printed answer. The check and
 * the rewrite each parse the configuration text anew and share no state, so neither depends on the
 * other having run. The check looks only at the first outbound tagged "proxy", while the rewrite
 * goes over the whole outbound list. Unreadable text is no refusal: the check then names no
 * feature and the rewrite returns its input.
 */
#include "cores/core_support.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "app/json.h"
#include "app/text.h"

namespace korvi::cores {

using app::json, app::to_lower_unicode;

namespace {

// The major and minor numbers of a version text; {0, 0} when it has none.
std::array<int, 2> major_minor(const std::string& version) {
  // Parts that are not read stay 0: "4" gives {4, 0}, "4.34.0" gives {4, 34}, and "4.x" gives {4,
  // 0} because the second strtol consumes nothing.
  std::array<int, 2> out{0, 0};
  const char* p = version.c_str();
  for (int& part : out) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p) break;
    part = static_cast<int>(v);
    if (*end != '.') break;
    p = end + 1;
  }
  return out;
}

// Compared as numbers, so 4.4 is older than 4.36 and 5.0 passes on its major number alone. An
// empty version reads as 0.0 and fails the 4.36 bound.
bool at_least(const std::string& version, int major, int minor) {
  const auto v = major_minor(version);
  return v[0] > major || (v[0] == major && v[1] >= minor);
}

// A missing key, a value that is no string and a parent that is no object all give "", so callers
// can compare without checking types first.
std::string text_at(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The result points into config and is valid only while that tree lives unchanged.
const json* proxy_outbound(const json& config) {
  auto outs = config.find("outbounds");
  if (outs == config.end() || !outs->is_array()) return nullptr;
  for (const auto& o : *outs)
    if (text_at(o, "tag") == "proxy") return &o;
  return nullptr;
}

// The transport is judged before the security, so a node with both xhttp and reality is reported
// as "XHTTP".
std::optional<std::string> stream_feature(const json& stream, const std::string& version) {
  const std::string network = to_lower_unicode(text_at(stream, "network"));
  if (network == "xhttp" || network == "splithttp") return "XHTTP";
  if (network == "httpupgrade") return "HTTPUpgrade";
  // gRPC came with 4.36.
  if (network == "grpc" && !at_least(version, 4, 36)) return "gRPC";
  const std::string security = to_lower_unicode(text_at(stream, "security"));
  if (security == "reality") return "REALITY";
  if (security == "xtls") return "XTLS";
  return std::nullopt;
}

std::optional<std::string> users_feature(const json& settings) {
  auto vnext = settings.find("vnext");
  if (vnext == settings.end() || !vnext->is_array()) return std::nullopt;
  for (const auto& server : *vnext) {
    // For an entry that is no object, end() only fills the variable; the next line tests
    // is_object() first and skips the entry.
    auto users = server.is_object() ? server.find("users") : server.end();
    if (!server.is_object() || users == server.end() || !users->is_array()) continue;
    for (const auto& u : *users) {
      const std::string flow = text_at(u, "flow");
      if (!flow.empty()) return "поток " + flow;
    }
  }
  return std::nullopt;
}

std::optional<std::string> shadowsocks_feature(const json& settings) {
  static constexpr std::string_view kMethods[] = {
      "aes-128-gcm", "aes-256-gcm", "chacha20-poly1305", "chacha20-ietf-poly1305", "none", "plain"};
  auto servers = settings.find("servers");
  if (servers == settings.end() || !servers->is_array()) return std::nullopt;
  for (const auto& s : *servers) {
    // Matching ignores case, but the message quotes the method as written. A server without a
    // method compares as "", which is not in the list, and is reported too.
    const std::string method = to_lower_unicode(text_at(s, "method"));
    bool known = false;
    for (auto m : kMethods) known = known || method == m;
    if (!known) return "шифр Shadowsocks " + text_at(s, "method");
  }
  return std::nullopt;
}

}  // namespace

int version_major(const std::string& version) {
  return major_minor(version)[0];
}

std::optional<std::string> v2ray_missing_feature(const std::string& xray_config, const std::string& version) {
  // With false as the third argument a syntax error throws nothing and gives a discarded value,
  // which fails the is_object() test.
  const json config = json::parse(xray_config, nullptr, false);
  if (!config.is_object()) return std::nullopt;  // the core says what is wrong with it
  const json* out = proxy_outbound(config);
  if (!out) return std::nullopt;
  if (auto stream = out->find("streamSettings"); stream != out->end() && stream->is_object()) {
    if (auto f = stream_feature(*stream, version)) return f;
  }
  auto settings = out->find("settings");
  if (settings == out->end() || !settings->is_object()) return std::nullopt;
  const std::string protocol = text_at(*out, "protocol");
  if (protocol == "vless") return users_feature(*settings);
  if (protocol == "shadowsocks") return shadowsocks_feature(*settings);
  // Other protocols, vmess and trojan among them, are judged by their stream settings alone.
  return std::nullopt;
}

std::string v2ray_refusal_text(const std::string& feature, const std::string& version) {
  return feature + " не поддерживается ядром v2ray" + (version.empty() ? "" : " " + version) +
         " — установите Xray";
}

std::string adapt_config_for_v2ray(const std::string& xray_config) {
  json config = json::parse(xray_config, nullptr, false);
  if (!config.is_object()) return xray_config;
  auto outs = config.find("outbounds");
  if (outs == config.end() || !outs->is_array()) return xray_config;
  bool changed = false;
  for (auto& o : *outs) {
    if (!o.is_object()) continue;
    auto stream = o.find("streamSettings");
    if (stream == o.end() || !stream->is_object()) continue;
    if (text_at(*stream, "network") == "raw") {
      (*stream)["network"] = "tcp";
      changed = true;
    }
  }
  // dump(2) lays the whole text out anew, so an untouched configuration goes back as the original
  // bytes instead.
  return changed ? config.dump(2) : xray_config;
}

}  // namespace korvi::cores

namespace korvi::cores {

namespace {
// Digits and dots up to an optional "-" or "+" tail ("1.12.0-beta.3"); "2Ray" of "V2Ray" is no version.
bool version_word(const std::string& w) {
  if (w.empty() || w[0] < '0' || w[0] > '9') return false;
  for (char c : w) {
    if (c == '-' || c == '+') return true;
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}
}  // namespace

std::string parse_core_version(const std::string& output) {
  std::size_t pos = 0;
  while (pos < output.size()) {
    std::size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(pos, end - pos);
    pos = end + 1;
    // Blank lines are passed over; the first line with content decides alone, even when it holds
    // no version.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::size_t w = 0;
    while (w < line.size()) {
      while (w < line.size() && (line[w] == ' ' || line[w] == '\t')) ++w;
      std::size_t e = w;
      while (e < line.size() && line[e] != ' ' && line[e] != '\t' && line[e] != '\r') ++e;
      std::string word = line.substr(w, e - w);
      // "v5.1.0" becomes "5.1.0", while "version" becomes "ersion" and is refused. In "sing-box
      // version 1.12.0" the third word is therefore the one returned.
      if (!word.empty() && (word[0] == 'v' || word[0] == 'V')) word.erase(0, 1);
      if (version_word(word)) return word;
      w = e + 1;
    }
    return {};
  }
  return {};
}

}  // namespace korvi::cores
