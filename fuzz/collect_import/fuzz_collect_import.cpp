/*
 * Runs the bulk import over raw fuzzer bytes and traps if its broken count comes out negative.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "nodes/bulk_import.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korvi::fuzz::silence_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes carry no terminator, so the view's length is their only bound.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  korvi::nodes::ImportResult r = korvi::nodes::_collect_import(text);
  for (const auto& node : r.nodes) (void)node.dump();  // every imported node must be storable
  if (r.broken < 0) __builtin_trap();
  return 0;
}
