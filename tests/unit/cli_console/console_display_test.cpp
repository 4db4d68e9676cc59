/*
 * Points a ConsoleDisplay at a temporary stream and compares the text it printed. Session counters
 * work out each tick from an AppState shared with the display and from byte totals the test sets;
 * the display then turns ticks and connection events into lines. The number formats behind those
 * lines are checked separately.
 */
#include "cli/console_display.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "app/format.h"
#include "engine/session_counters.h"

namespace korvi::cli {

using app::Event, app::format_bytes, app::format_rate, app::timer_text;
using nodes::AppState, nodes::IoSample, nodes::IoTotals;
namespace {

// Returns everything printed to the stream so far: the rewind lets the same handle be read from
// its start, so this has to run before the stream is closed.
std::string printed(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[1024];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) text.append(buf, n);
  return text;
}

TEST(ConsoleDisplay, TimerAndUnits) {
  struct Case {
    double value;
    const char* timer;
    const char* rate;
    const char* bytes;
  };
  for (const Case& c :
       {Case{0, "00:00:00", "0.0 B/s", "0.00 B"}, Case{1023, "00:17:03", "1023.0 B/s", "1023.00 B"},
        Case{1536, "00:25:36", "1.5 KB/s", "1.50 KB"},
        Case{360000, "100:00:00", "351.6 KB/s", "351.56 KB"}}) {
    // The same number is read as seconds, as bytes per second and as bytes. 360000 seconds are 100
    // hours, which do not wrap into days, and 360000 / 1024 = 351.5625 is rounded to one decimal
    // for a rate and two for a size.
    EXPECT_EQ(timer_text(c.value), c.timer);
    EXPECT_EQ(format_rate(c.value), c.rate);
    EXPECT_EQ(format_bytes(c.value), c.bytes);
  }
  // Sizes go up to PB while rates stop at TB, so the same value reads 3 PB or 3 * 1024 = 3072
  // TB/s.
  EXPECT_EQ(format_bytes(3.0 * 1024 * 1024 * 1024 * 1024 * 1024), "3.00 PB");
  EXPECT_EQ(format_rate(3.0 * 1024 * 1024 * 1024 * 1024 * 1024), "3072.0 TB/s");
}

// Byte counters the test sets; absent when reading them fails.
struct SetCounters final : engine::SystemInfo {
  // Read again at each io_totals call, so a change between two ticks shows in the next one.
  std::optional<IoTotals> io;
  std::optional<IoTotals> io_totals() override { return io; }
  void flush_dns() override {}
  double now() override { return 0; }
  bool pause(const Event&, double) override { return false; }
};

TEST(ConsoleDisplay, TickShowsRatesFromThePreviousSampleAndNeverNegative) {
  std::FILE* f = std::tmpfile();
  AppState state;
  SetCounters system;
  system.io = IoTotals{2048, 100};
  engine::SessionCounters counters(state, system);
  ConsoleDisplay d(f);
  d.bind(state);
  d.show_tick(counters._tick(10.0));  // not connected: nothing
  state.is_connected = true;
  state.session_start = 5.0;
  state._io_start = IoTotals{0, 0};
  state._io_prev = IoSample{9.0, 1024, 200};  // sent went backwards (an adapter reset)
  // One second has passed since the sample at 9.0: received gives 2048 - 1024 = 1024 B/s, sent
  // gives 100 - 200, which is shown as 0. The timer is 10 - 5 = 5 seconds.
  d.show_tick(counters._tick(10.0));
  system.io.reset();  // a failed read: rates 0, no totals, the previous sample kept
  d.show_tick(counters._tick(11.0));
  EXPECT_EQ(printed(f),
            "00:00:05 · ↓ 1.0 KB/s ↑ 0.0 B/s · получено 2.00 KB, отправлено 100.00 B\n"
            "00:00:06 · ↓ 0.0 B/s ↑ 0.0 B/s\n");
  // The time of the last good read, not 11.0.
  EXPECT_EQ(state._io_prev->time, 10.0);
  const auto hist = counters.speed_history();
  // The history has its full length after only three ticks, with the newest at the end.
  ASSERT_EQ(hist.size(), 60u);
  EXPECT_EQ(hist[57], 0.0);  // the tick while not connected
  EXPECT_EQ(hist[58], 1024.0);
  EXPECT_EQ(hist[59], 0.0);
  std::fclose(f);
}

TEST(ConsoleDisplay, ProgressOnlyForSeveralCandidatesAndLostWithoutReconnect) {
  std::FILE* f = std::tmpfile();
  AppState state;
  ConsoleDisplay d(f);
  d.bind(state);
  // A lone candidate prints nothing, so the expected text starts at 2/3.
  d.show(engine::connection_event(engine::TryProgress{1, 1, "А"}));
  // A node label meant to clear and retitle.
  d.show(engine::connection_event(engine::TryProgress{2, 3, "\x1b[2J\x1b]0;pwn\x07Б"}));
  d.show(engine::connection_event(engine::TunnelLost{"tail", 0}));
  EXPECT_EQ(printed(f),
            "Узел 2/3: [2J]0;pwnБ\nСОЕДИНЕНИЕ ПОТЕРЯНО · Подключитесь снова, когда сеть будет доступна\n» "
            "Соединение "
            "потеряно. "
            "Интернет восстановлен.\n");
  std::fclose(f);
}

}  // namespace
}  // namespace korvi::cli
