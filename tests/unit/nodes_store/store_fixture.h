/*
 * Shared base for store tests: it gives each test its own directories, application state and fake
 * data protection, and builds stores on top of them. A test usually writes the data file first,
 * then loads a store and compares the JSON found on disk afterwards.
 */
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/environment.h"
#include "nodes/app_state.h"
#include "nodes/node_store.h"
#include "platform/fake/data_protection_fake.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace korvi::test {

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// A data directory and a resource directory of their own; the log goes to the data directory.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(res.path());
    app::set_data_dir(data.path());
  }
  std::filesystem::path servers_file() const { return data.path() / "servers.json"; }
  std::filesystem::path seed_file() const { return res.path() / "default_servers.json"; }
  // The store is handed the fixture's state and protection, so tests can inspect or change the
  // same state directly.
  std::unique_ptr<nodes::NodeStore> make_store() {
    return std::make_unique<nodes::NodeStore>(state, protection,
                                              nodes::NodeStorePaths{servers_file(), seed_file()});
  }
  // Returns the file as it stands after loading, including anything the load wrote. Pass keep to
  // go on using the store; otherwise it is destroyed on return.
  app::json load(std::unique_ptr<nodes::NodeStore>* keep = nullptr) {
    auto store = make_store();
    store->load_servers();
    if (keep) *keep = std::move(store);
    return file_json();
  }
  app::json file_json() const { return app::json::parse(test::read_file(servers_file())); }
  std::string app_log() const { return test::read_file(data.path() / "app.log"); }

  TempDir data;
  TempDir res;
  nodes::AppState state;
  platform::FakeDataProtection protection;
};

}  // namespace korvi::test
