#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/path_text.h"
#include "platform/wine.h"
#include "store_fixture.h"

namespace korvi::test {

using app::json;
using nodes::NodeStore;
namespace {

// The geolocation worker writes into nodes and saves from its own thread while the UI thread
// saves settings and background threads take copies: every save must see a whole list and the
// file must always be one complete write.
TEST_F(StoreTest, SavesFromSeveralThreadsNeverTearTheFile) {
  write_text(servers_file(), R"({"servers": [{"name": "A"}, {"name": "B"}], "device_id": "x"})");
  std::unique_ptr<NodeStore> store;
  load(&store);
  state.auth_token = "token";
  std::atomic<bool> stop{false};

  std::thread geo([&] {
    for (int i = 0; i < 150; ++i) {
      {
        std::lock_guard lock(state._state_lock);
        state.servers[i % 2].set("country", "Страна " + std::to_string(i));
      }
      store->save_servers();
    }
  });
  std::thread ui([&] {
    for (int i = 0; i < 150; ++i) {
      state.turbo_mode = (i % 2) == 0;
      store->save_servers();
    }
  });
  std::thread reader([&] {
    while (!stop) {
      auto copy = state.servers_copy();
      EXPECT_EQ(copy.size(), 2u);
      std::ifstream in(servers_file(), std::ios::binary);
      // Wine replaces a file in two steps, so a reader may find no file for a moment; Windows and
      // Linux never leave the name empty.
      if (!in && platform::running_under_wine()) continue;
      ASSERT_TRUE(in);
      json f = json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
      EXPECT_FALSE(f.is_discarded());
    }
  });
  geo.join();
  ui.join();
  stop = true;
  reader.join();

  ASSERT_TRUE(store->save_servers());
  json f = file_json();
  EXPECT_EQ(f["servers"][1]["country"], "Страна 149");
  EXPECT_EQ(f["turbo"], false);
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(data.path())) {
    files += path_text(e.path().filename()).find(".tmp-") != std::string::npos;
  }
  EXPECT_EQ(files, 0);
}

}  // namespace
}  // namespace korvi::test
