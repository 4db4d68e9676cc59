#include <iostream>

#include "cli/cli.h"
#include "nodes/app_state.h"
#include "nodes/node_store.h"
#include "platform/data_protection.h"

namespace {

// Loads the data file exactly as the program's start does (which may seed and save), then lists
// the nodes, one compact JSON line each.
korvi::cli::Registrar reg("nodes", "загрузить servers.json как при запуске и вывести узлы",
                          [](korvi::cli::Context&) {
                            korvi::nodes::AppState state;
                            auto protection = korvi::platform::make_default_data_protection();
                            korvi::nodes::NodeStore store(state, *protection);
                            store.load_servers();
                            // The log may be as unwritable as the file: the user hears it here.
                            const bool unsaved = !store.load_save_error().empty();
                            if (unsaved)
                              std::cerr << "Не удалось сохранить servers.json: " << store.load_save_error()
                                        << '\n';
                            std::lock_guard lock(state._state_lock);
                            for (std::size_t i = 0; i < state.servers.size(); ++i) {
                              korvi::app::json line = korvi::app::json::object();
                              line["index"] = i;
                              line["key"] = korvi::nodes::_server_key(state.servers[i]);
                              line["node"] = state.servers[i];
                              std::cout << korvi::cli::dump_line(line) << '\n';
                            }
                            return unsaved ? 1 : 0;
                          });

}  // namespace
