#pragma once
#include <cstddef>

// The heap in use through operator new, counted by the replacement in heap_count.cpp. Only for
// programs of their own: counting every allocation slows everything else down.
namespace korvi::bench {

std::size_t heap_live();
// The most in use since the last reset, which starts from what is in use now.
std::size_t heap_peak();
void reset_heap_peak();

}  // namespace korvi::bench
