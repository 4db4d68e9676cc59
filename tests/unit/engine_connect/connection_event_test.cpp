#include <gtest/gtest.h>

#include "engine/connection_view.h"

namespace korvi::engine {
namespace {

// The state each change leaves the connection in is what the window's power control, tray and
// looks follow: a loss with a reconnect due is not the same as one without.
TEST(ConnectionEvent, EachChangeLeavesItsState) {
  const struct {
    const char* name;
    ConnectionChange change;
    ConnectionState state;
  } cases[] = {
      {"run started", Connecting{}, ConnectionState::connecting},
      {"next candidate", TryProgress{2, 3, "Узел"}, ConnectionState::connecting},
      {"connected", Connected{std::nullopt, 0, true}, ConnectionState::connected},
      {"run failed", ConnectFailed{"Сервер не отвечает"}, ConnectionState::at_rest},
      {"user disconnect", Disconnected{}, ConnectionState::at_rest},
      {"lost, reconnect due", TunnelLost{"tail", 1}, ConnectionState::reconnecting},
      {"lost, last reconnect", TunnelLost{"tail", 3}, ConnectionState::reconnecting},
      {"lost, none due", TunnelLost{"tail", 0}, ConnectionState::lost},
      {"network repaired", AtRest{"СЕТЬ ВОССТАНОВЛЕНА", "", app::Tone::success}, ConnectionState::at_rest},
  };
  for (const auto& c : cases) {
    const ConnectionEvent event = connection_event(c.change);
    EXPECT_EQ(event.state, c.state) << c.name;
    EXPECT_EQ(event.change.index(), c.change.index()) << c.name;
  }
}

}  // namespace
}  // namespace korvi::engine
