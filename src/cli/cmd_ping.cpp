#include <iostream>

#include "app/constants.h"
#include "app/text.h"
#include "cli/cli.h"
#include "cli/data_as_it_stands.h"
#include "engine/probes.h"
#include "nodes/server_node.h"
#include "platform/tcp_connect.h"

namespace {

constexpr double kPingTimeout = 2.5;
// Added to kPingTimeout for the last argument of handshake_many: 2.5 + 1.2 = 3.7.
constexpr double kPingGrace = 1.2;

// Reads the node list as it stands; nothing is seeded or written.
int ping_nodes(korvi::cli::Context&) {
  const auto read = korvi::cli::read_data_as_it_stands();
  if (!read) return 1;
  const korvi::app::json& data = *read;
  const korvi::app::json servers = korvi::cli::servers_of(data);

  std::vector<korvi::platform::ConnectTarget> targets;
  std::vector<std::size_t> slot_of;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const auto& node = servers[i];
    std::string host = korvi::app::trim_ws(korvi::nodes::field(node, "ip"));
    auto port = korvi::engine::latency_port(node.is_object() && node.contains("port") ? node["port"]
                                                                                      : korvi::app::json());
    if (host.empty() || !port) continue;
    targets.push_back({host, *port});
    slot_of.push_back(i);
  }
  std::vector<std::optional<int>> ms(servers.size());
  auto measured = korvi::platform::default_tcp_connector().handshake_many(targets, kPingTimeout,
                                                                          kPingTimeout + kPingGrace);
  for (std::size_t t = 0; t < measured.size() && t < slot_of.size(); ++t)
    if (measured[t]) ms[slot_of[t]] = std::max(1, static_cast<int>(*measured[t]));

  for (std::size_t i = 0; i < servers.size(); ++i) {
    korvi::app::json line = korvi::app::json::object();
    line["index"] = i;
    line["key"] = korvi::nodes::_server_key(servers[i]);
    line["ms"] = ms[i] ? korvi::app::json(*ms[i]) : korvi::app::json(nullptr);
    std::cout << korvi::cli::dump_line(line) << '\n';
  }
  return 0;
}

korvi::cli::Registrar reg("ping", "измерить задержку всех узлов servers.json (ничего не записывает)",
                          ping_nodes);

}  // namespace
