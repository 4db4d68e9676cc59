#include "cores/node_fields.h"

#include <cctype>
#include <cmath>

#include "app/text.h"

namespace korvi::cores {

std::string ascii_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string node_address(const ServerNode& node) {
  std::string a = field(node, "ip");
  if (a.empty()) a = field(node, "address");
  return a;
}

namespace {

// Whole number from a cleaned text: optional sign, then decimal digits only.
std::optional<long long> parse_whole(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  long long v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    if (v > (9'000'000'000'000'000'000LL - (c - '0')) / 10) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

}  // namespace

std::optional<long long> node_whole_number(const ServerNode& node, const char* key) {
  if (!node.is_object()) return std::nullopt;
  auto it = node.find(key);
  if (it == node.end()) return std::nullopt;
  if (it->is_number_float()) {
    // A number's fraction is cut off, as the node readers do (8443.7 is port 8443).
    double d = it->get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 1e15) return std::nullopt;
    return static_cast<long long>(std::trunc(d));
  }
  if (it->is_boolean()) return std::nullopt;
  return parse_whole(_clean(*it));
}

std::optional<int> node_config_port(const ServerNode& node) {
  if (field(node, "port").empty()) return 443;
  auto v = node_whole_number(node, "port");
  if (!v) return std::nullopt;
  if (*v == 0) return 443;
  // A port the cores cannot use is reported here instead of as a core start failure.
  if (*v < 1 || *v > 65535) return std::nullopt;
  return static_cast<int>(*v);
}

std::string node_network(const ServerNode& node) {
  std::string n = to_lower_unicode(field(node, "type"));
  if (n.empty()) return "tcp";
  if (n == "http" || n == "h2c") return "h2";
  if (n == "splithttp") return "xhttp";
  return n;
}

std::string node_security(const ServerNode& node) {
  std::string s = to_lower_unicode(field(node, "security"));
  if (!s.empty()) return s;
  return field(node, "pbk").empty() ? "none" : "reality";
}

bool node_flag(const ServerNode& node, const char* key) {
  if (!node.is_object()) return false;
  auto it = node.find(key);
  if (it == node.end()) return false;
  if (it->is_string()) {
    std::string t = ascii_lower(trim_ws(it->get_ref<const std::string&>()));
    return t == "true" || t == "1" || t == "yes" || t == "on";
  }
  return truthy(*it);
}

std::vector<std::string> split_list(const std::string& text) {
  std::string spaced = text;
  for (char& c : spaced) {
    if (c == ',') c = ' ';
  }
  return split_ws(spaced);
}

std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = trim_ws(std::string_view(text).substr(start, comma - start));
    if (!item.empty()) out.push_back(std::move(item));
    start = comma + 1;
  }
  return out;
}

std::string node_password(const ServerNode& node) {
  std::string p = field(node, "password");
  if (p.empty()) p = field(node, "id");
  return p;
}

std::string node_flow(const ServerNode& node, const std::string& network) {
  std::string flow = field(node, "flow");
  if (flow.empty() || to_lower_unicode(flow) == "none") return "";
  if (network != "tcp" && network != "raw") return "";
  return flow;
}

}  // namespace korvi::cores
