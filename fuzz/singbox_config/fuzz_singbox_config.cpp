/*
 * Parses raw fuzzer bytes as a sing-box config, then dumps each resulting node and writes it as a
 * link.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "nodes/bulk_import.h"
#include "nodes/link_writer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korvi::fuzz::silence_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  korvi::nodes::SingboxImport r = korvi::nodes::parse_singbox_config(text);
  // An error excludes nodes: a result carrying both, even with one node, traps.
  if (r.error && !r.nodes.empty()) __builtin_trap();
  for (const auto& node : r.nodes) {
    (void)node.dump();
    (void)korvi::nodes::build_vless_uri(node);
  }
  return 0;
}
