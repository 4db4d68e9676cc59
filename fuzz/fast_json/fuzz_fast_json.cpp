// The fast reader against the full one: wherever the fast one answers, it must give exactly the
// node, record and entries the full one gives, and the full one must accept the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/json_read.h"
#include "fuzz_support.h"
#include "nodes/fast_json.h"

namespace {

std::string layout(const korvi::nodes::ServerNode& node) {
  std::string out;
  node.for_each_field([&](std::string_view key, const korvi::nodes::FieldValue& value) {
    out.append(key).push_back('=');
    out += std::to_string(static_cast<int>(value.kind())) + ":" + value.to_json().dump() + ";";
  });
  return out;
}

void check_node(std::string_view text) {
  auto fast = korvi::nodes::fast_flat_node(text);
  if (!fast) return;
  korvi::app::json full;
  try {
    full = korvi::app::parse_json(text);
  } catch (const std::exception&) {
    std::abort();  // the fast reader took what the full one refuses
  }
  if (!full.is_object() || layout(*fast) != layout(korvi::nodes::ServerNode(full))) std::abort();
}

// The fields handed on without a node are the fast node's, wherever either answers.
void check_fields(std::string_view text) {
  std::string fields;
  const auto add = [](void* out, std::uint8_t, std::string_view key, const korvi::nodes::FieldValue& value) {
    auto& s = *static_cast<std::string*>(out);
    s.append(key).push_back('=');
    s += std::to_string(static_cast<int>(value.kind())) + ":" + value.to_json().dump() + ";";
  };
  const bool read = korvi::nodes::fast_flat_fields(text, add, &fields);
  auto node = korvi::nodes::fast_flat_node(text);
  if (read != node.has_value() && !(node && text.size() > 64 * 1024)) std::abort();
  if (read && fields != layout(*node)) std::abort();
}

void check_file(std::string_view text) {
  auto fast = korvi::nodes::fast_data_file(text);
  if (!fast) return;
  korvi::app::json full;
  try {
    full = korvi::app::parse_json(text);
  } catch (const std::exception&) {
    std::abort();
  }
  auto it = full.find("servers");
  if (!full.is_object() || it == full.end() || !it->is_array()) std::abort();
  std::size_t n = 0;
  bool dropped = false;
  for (const auto& item : *it) {
    if (!item.is_object()) {
      dropped = true;
      continue;
    }
    if (n >= fast->servers.size() || layout(fast->servers[n]) != layout(korvi::nodes::ServerNode(item)))
      std::abort();
    ++n;
  }
  *it = korvi::app::json::array();
  if (n != fast->servers.size() || dropped != fast->dropped || fast->record.dump() != full.dump())
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korvi::fuzz::silence_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_node(text);
  check_fields(text);
  check_file(text);
  return 0;
}
