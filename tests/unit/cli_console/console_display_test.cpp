#include "cli/console_display.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "app/format.h"

namespace korvi::cli {
namespace {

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
    EXPECT_EQ(timer_text(c.value), c.timer);
    EXPECT_EQ(format_rate(c.value), c.rate);
    EXPECT_EQ(format_bytes(c.value), c.bytes);
  }
  EXPECT_EQ(format_bytes(3.0 * 1024 * 1024 * 1024 * 1024 * 1024), "3.00 PB");
  EXPECT_EQ(format_rate(3.0 * 1024 * 1024 * 1024 * 1024 * 1024), "3072.0 TB/s");
}

TEST(ConsoleDisplay, TickShowsRatesFromThePreviousSampleAndNeverNegative) {
  std::FILE* f = std::tmpfile();
  AppState state;
  ConsoleDisplay d(f);
  IoTotals now{2048, 100};
  d.bind(state, [&] { return std::optional<IoTotals>(now); });
  d._tick(10.0);  // not connected: nothing
  state.is_connected = true;
  state.session_start = 5.0;
  state._io_start = IoTotals{0, 0};
  state._io_prev = IoSample{9.0, 1024, 200};  // sent went backwards (an adapter reset)
  d._tick(10.0);
  EXPECT_EQ(printed(f), "00:00:05 · ↓ 1.0 KB/s ↑ 0.0 B/s · получено 2.00 KB, отправлено 100.00 B\n");
  std::fclose(f);
}

TEST(ConsoleDisplay, ProgressOnlyForSeveralCandidatesAndLostWithoutReconnect) {
  std::FILE* f = std::tmpfile();
  AppState state;
  ConsoleDisplay d(f);
  d.bind(state, nullptr);
  d._set_try_progress(1, 1, "А");
  d._set_try_progress(2, 3, "Б");
  d._on_tunnel_lost("tail", 0);
  EXPECT_EQ(printed(f),
            "Узел 2/3: Б\nСОЕДИНЕНИЕ ПОТЕРЯНО · Подключитесь снова, когда сеть будет доступна\n» Соединение "
            "потеряно. "
            "Интернет восстановлен.\n");
  std::fclose(f);
}

}  // namespace
}  // namespace korvi::cli
