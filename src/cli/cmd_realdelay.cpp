#include <iostream>
#include <mutex>

#include "app/constants.h"
#include "cli/cli.h"
#include "cli/data_as_it_stands.h"
#include "engine/endpoints.h"
#include "engine/real_delay.h"
#include "nodes/server_node.h"

namespace {

std::string node_name(const korvi::app::json& node) {
  std::string name = korvi::nodes::field(node, "name");
  if (!name.empty()) return name;
  return korvi::nodes::display_name(node, korvi::nodes::field(node, "ip"));
}

// Reads the node list as it stands; nothing is written, the system proxy and a running session's
// core and ports are left alone.
int real_delay(korvi::cli::Context& ctx) {
  const auto read = korvi::cli::read_data_as_it_stands();
  if (!read) return 1;
  const korvi::app::json& data = *read;
  const korvi::app::json servers = korvi::cli::servers_of(data);
  std::vector<korvi::nodes::ServerNode> nodes;
  for (const auto& n : servers)
    if (n.is_object()) nodes.push_back(n);

  const bool jsonl = ctx.has_flag("--jsonl");
  korvi::engine::RealDelay meter(korvi::engine::Endpoints::from_settings(data));
  auto results = meter.measure_all(nodes);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto& r = results[i];
    if (jsonl) {
      korvi::app::json line = korvi::app::json::object();
      line["index"] = i;
      line["name"] = node_name(nodes[i]);
      line["ms"] = r.ms ? korvi::app::json(*r.ms) : korvi::app::json(nullptr);
      line["error"] = r.ms ? korvi::app::json(nullptr) : korvi::app::json(r.error);
      std::cout << korvi::cli::dump_line(line) << '\n';
    } else if (r.ms) {
      std::cout << node_name(nodes[i]) << ": " << *r.ms << " мс\n";
    } else {
      std::cout << node_name(nodes[i]) << ": ✕ нет ответа (" << r.error << ")\n";
    }
  }
  return 0;
}

korvi::cli::Registrar reg(
    "realdelay",
    "измерить задержку через каждый узел (ядро на время замера; --jsonl — строка JSON на "
    "узел)",
    real_delay);

}  // namespace
