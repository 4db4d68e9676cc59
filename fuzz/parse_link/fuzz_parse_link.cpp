#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "nodes/link_parser.h"
#include "nodes/link_writer.h"
#include "nodes/protocol_label.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korvi::fuzz::silence_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto node = korvi::nodes::parse_vless_uri(text);
  if (node) {
    // Whatever the reader accepts, the writer must take back without fault, and the text must
    // stay storable.
    std::string link = korvi::nodes::build_vless_uri(*node);
    (void)korvi::nodes::protocol_label(*node);
    (void)korvi::nodes::parse_vless_uri(link);
    (void)node->dump();
  }
  return 0;
}
