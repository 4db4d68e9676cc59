#pragma once
#include <optional>
#include <string>
#include <variant>

#include "app/json.h"
#include "app/tone.h"

namespace korvi::engine {

// Shown in proxy mode when no desktop store carries the local proxy to other programs: the
// diagnostics line, and the toast (toasts are cut at 46 characters).
inline constexpr const char* LOCAL_PROXY_ONLY_NOTE =
    "Системный прокси: этот рабочий стол не поддерживается — укажите 127.0.0.1:41089 в программах";
inline constexpr const char* LOCAL_PROXY_ONLY_TOAST = "Укажите прокси 127.0.0.1:41089 в программах";

// Where the connection stands. A teardown runs to its end on the UI thread before anything is
// shown, so there is no state for it.
enum class ConnectionState {
  at_rest,       // no tunnel and none under way
  connecting,    // a run of candidates is under way
  connected,     // bytes came back through the node
  lost,          // the tunnel died and no reconnect follows
  reconnecting,  // the tunnel died and a reconnect is due
};

// What happened to the connection, each with the words its look needs.
struct Connecting {};  // a run started
struct TryProgress {   // the run moved to another candidate
  int attempt = 0;
  int total = 0;
  std::string label;
};
struct Connected {
  std::optional<app::json> geo;  // the public IP lookup through the tunnel, when it answered
  int index = -1;                // the active node's position in the list
  bool failover = false;         // another node than the one chosen answered
};
struct ConnectFailed {
  std::string error;
};
struct Disconnected {};  // the user's disconnect ended
struct TunnelLost {
  std::string log_tail;
  int reconnect_attempt = 0;  // the number announced (1..3), or 0 when no reconnect follows
  bool traffic_held = false;  // the kill switch's firewall still keeps traffic closed
};
struct AtRest {  // at rest with the engine's own words (after a network repair)
  std::string title;
  std::string subtitle;
  app::Tone tone = app::Tone::plain;
};
using ConnectionChange =
    std::variant<Connecting, TryProgress, Connected, ConnectFailed, Disconnected, TunnelLost, AtRest>;

struct ConnectionEvent {
  ConnectionState state;
  ConnectionChange change;
};

// The state a change leaves the connection in.
inline ConnectionEvent connection_event(ConnectionChange change) {
  struct StateOf {
    ConnectionState operator()(const Connecting&) const { return ConnectionState::connecting; }
    ConnectionState operator()(const TryProgress&) const { return ConnectionState::connecting; }
    ConnectionState operator()(const Connected&) const { return ConnectionState::connected; }
    ConnectionState operator()(const ConnectFailed&) const { return ConnectionState::at_rest; }
    ConnectionState operator()(const Disconnected&) const { return ConnectionState::at_rest; }
    ConnectionState operator()(const TunnelLost& l) const {
      return l.reconnect_attempt > 0 ? ConnectionState::reconnecting : ConnectionState::lost;
    }
    ConnectionState operator()(const AtRest&) const { return ConnectionState::at_rest; }
  };
  const ConnectionState state = std::visit(StateOf{}, change);
  return {state, std::move(change)};
}

// What the connection engine shows. The engine posts every call through the UI queue and does the
// engine-side steps (state, proxy, log lines) itself; an implementation only shows.
class ConnectionView {
 public:
  virtual ~ConnectionView() = default;
  // The look of the state the event leaves the connection in.
  virtual void show(const ConnectionEvent& event) = 0;
  // The active node's chips, panel and status line; the engine has recomputed the active node.
  virtual void _refresh_active_server_info() = 0;
  // The security page's diagnostic lines.
  virtual void _refresh_diagnostics() = 0;
  // The node list (failed marks, the active card).
  virtual void _render_server_list() = 0;
};

}  // namespace korvi::engine
