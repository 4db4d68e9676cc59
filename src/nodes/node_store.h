#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/shell_display.h"
#include "nodes/app_state.h"
#include "nodes/node_display.h"
#include "nodes/node_import.h"
#include "nodes/server_node.h"
#include "nodes/subscription_record.h"
#include "platform/data_protection.h"

namespace korvi::nodes {

// What a subscription's fetched nodes did to the list.
struct SubscriptionImport {
  ImportOutcome import;
  int replaced = 0;        // nodes of the subscription removed before the import
  bool took_over = false;  // the address took over an unreadable record whose nodes it shares
};

// What removing the subscriptions whose address no longer decrypts did.
struct UnreadableRemoval {
  int subscriptions = 0;   // records removed
  int nodes = 0;           // their nodes removed
  bool refused = false;    // the active node of a live connection is one of them: nothing changed
  std::string save_error;  // the file could not be written: nothing changed
};

struct NodeStorePaths {
  std::filesystem::path servers_file;  // servers.json in the data directory
  std::filesystem::path seed_file;     // the seed resource beside the program
};

// servers.json in the data directory and the seed resource as the program resolves them.
NodeStorePaths default_node_store_paths();

// The built-in node used when neither the data file nor the seed yields one (build-time values).
ServerNode fallback_node();

// The node list and the settings record in servers.json. Every change of the list and every
// save hold state._state_lock.
class NodeStore {
 public:
  NodeStore(AppState& state, platform::DataProtection& protection,
            NodeStorePaths paths = default_node_store_paths());

  // Display steps and toasts of selection and deletion; without them they are skipped.
  void set_display(NodeDisplay* display, app::ShellDisplay* shell) {
    display_ = display;
    shell_ = shell;
  }
  // Runs after the user made another node active (its latency is shown and measured there).
  void set_active_changed(std::function<void()> hook) { active_changed_ = std::move(hook); }

  // Fills servers, _raw_settings and the settings fields; seeds and saves when needed.
  void load_servers();
  // Writes the data file from the state; false (and a log line) when it could not be written.
  bool save_servers();
  // The same, with the failure text.
  std::optional<std::string> save();

  // Keeps active_server_idx inside the list and sets server_country to the active node's display
  // name ("Нет серверов" with no node). UI thread.
  void _refresh_active_server_info();

  // Appends the new nodes of an import and saves when any was added; duplicates and an import
  // that adds nothing leave the file untouched.
  ImportOutcome import_nodes(ImportResult read);

  // A subscription's answer: when it holds a node, the nodes of that subscription other than the
  // active one are replaced by the answer's (the active one stays until the user switches, and
  // stays active), the new ones carrying the subscription's id as "source"; the record of the
  // address is updated (or added) and the file saved. A new address takes over an unreadable
  // record whose nodes the answer shares. An answer without a node changes nothing, and a save
  // that fails undoes it all.
  SubscriptionImport import_subscription(const std::string& url, const ImportResult& read,
                                         const std::string& now);
  std::vector<SubscriptionRecord> subscriptions();
  // The records whose address does not decrypt any more (the key was lost), with their node counts.
  std::vector<UnreadableSubscription> unreadable_subscriptions();
  // Removes those records and every node that carries their ids, nothing else, and saves.
  UnreadableRemoval remove_unreadable_subscriptions();

  void _select_server(int index);
  void _delete_server(int index);

  const NodeStorePaths& paths() const { return paths_; }
  // Why the save that load_servers needed failed; empty when it needed none or the save worked.
  const std::string& load_save_error() const { return load_save_error_; }

 private:
  void read_settings_fields();
  bool keep_damaged_file(std::string& error);

  AppState& state_;
  platform::DataProtection& protection_;
  NodeStorePaths paths_;
  NodeDisplay* display_ = nullptr;
  app::ShellDisplay* shell_ = nullptr;
  std::function<void()> active_changed_;

  // The data file could not be used as it stood; it is kept under another name before the
  // first save replaces it.
  bool damaged_pending_ = false;
  std::string load_save_error_;
  // Last token and its stored form, so an unchanged token is not encrypted again at every save.
  std::string cached_token_;
  std::string cached_stored_;
};

}  // namespace korvi::nodes
