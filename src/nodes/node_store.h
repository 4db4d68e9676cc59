#pragma once
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// A copy of what servers.json holds, for a change that is made and written off the UI thread and
// then becomes the list (see NodeStore::image).
struct StoreImage {
  app::json record;  // the settings record; its "servers" member holds the list's place
  std::vector<ServerNode> servers;
  int active = 0;
  std::uint64_t version = 0;  // the store's save count when the copy was taken
  int active_before = 0;      // the active position then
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
  // Writes what save_soon() left before it goes.
  ~NodeStore();
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;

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
  // A save that nobody waits for (a country found for a node, one per answer for hours): the store's
  // writer thread copies the state and writes it, at most once every 10 s, so a long round
  // does not rewrite a large file at every answer; it logs a failure. The caller may hold the state
  // lock. What is still to write when the store goes is written first.
  void save_soon();
  // Writes what save_soon() left now, and returns once it is written or has failed.
  void flush();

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

  // A large change without the UI thread waiting for it: image() copies the list and the record as
  // the next save would write them (the state lock is held only for the copy); the copy is changed
  // and written with write_image() on a worker, without the state lock; adopt() then makes it the
  // list on the UI thread. A save or another copy taken in between makes adopt() refuse (false):
  // the change is made again on a newer copy, so nothing done meanwhile is lost.
  StoreImage image();
  std::optional<std::string> write_image(const StoreImage& image);
  bool adopt(StoreImage& image);
  // import_subscription's change, made on a copy without saving it.
  SubscriptionImport subscription_into(StoreImage& image, const std::string& url, const ImportResult& read,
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
  // Sets the record's settings members from the state, as a save writes them. Under the state lock.
  void fill_record();
  // Writes record and servers as save number seq. A save numbered higher that reached the disk
  // first wins: this one then writes nothing and reports success.
  std::optional<std::string> write_file(const app::json& record, const std::vector<ServerNode>& servers,
                                        std::uint64_t seq);
  // The subscription change on any list, record and active position; saves nothing.
  SubscriptionImport change_subscription(std::vector<ServerNode>& servers, app::json& record, int& active,
                                         const std::string& url, const ImportResult& read,
                                         const std::string& now);

  AppState& state_;
  platform::DataProtection& protection_;
  NodeStorePaths paths_;
  NodeDisplay* display_ = nullptr;
  app::ShellDisplay* shell_ = nullptr;
  std::function<void()> active_changed_;

  void write_soon_loop();

  // What save_soon() left for the writer thread, under writer_lock_.
  std::mutex writer_lock_;
  std::condition_variable writer_wake_;
  bool dirty_ = false;    // a change waits to be written
  bool writing_ = false;  // the writer is writing one
  bool hurry_ = false;    // flush() or the store's end: no gap
  bool writer_stop_ = false;
  std::thread writer_;
  // Saves are numbered under the state lock; a copy's number is its version.
  std::uint64_t saves_ = 0;
  // Held from the moment a new file is whole on disk until it has replaced the old one.
  std::mutex replace_lock_;
  std::uint64_t replaced_ = 0;  // the number of the newest save on disk; under replace_lock_
  // The data file could not be used as it stood; it is kept under another name before the
  // first save replaces it. Under replace_lock_ once the store is loaded.
  bool damaged_pending_ = false;
  std::string load_save_error_;
  // Last token and its stored form, so an unchanged token is not encrypted again at every save.
  std::string cached_token_;
  std::string cached_stored_;
};

}  // namespace korvi::nodes
