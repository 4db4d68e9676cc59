/*
 * Replaces the global new and delete to count the heap bytes in use and their highest level. A
 * caller reads the live count, resets the peak, does its work and then takes the difference.
 */
#include "heap_count.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_allocation(std::size_t bytes) {
  // fetch_add returns the old value, so the bytes are added again to get the level after this
  // allocation.
  const std::size_t live = g_live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this level is stored or another thread
  // has stored a higher one.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  // A request for 0 bytes must still give a non-null pointer, hence at least 1.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  // Counts the usable block size, which delete can ask for again, so both sides match without a
  // stored size.
  note_allocation(malloc_usable_size(p));
  return p;
}

// The replacement new above takes its memory from malloc; GCC does not see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}
#pragma GCC diagnostic pop

void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace korvi::bench {

std::size_t heap_live() {
  return g_live.load(std::memory_order_relaxed);
}

std::size_t heap_peak() {
  return g_peak.load(std::memory_order_relaxed);
}

void reset_heap_peak() {
  g_peak.store(g_live.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // namespace korvi::bench
