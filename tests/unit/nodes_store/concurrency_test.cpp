#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/path_text.h"
#include "platform/wine.h"
#include "store_fixture.h"

namespace korvi::test {

using app::json;
using nodes::AppState, nodes::NodeStore, nodes::NodesView, nodes::ServerNode, nodes::_server_key;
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

// Saves left to the writer thread (a country per answer, under the state lock) and the window's own
// saves land in the order they were taken: the file ends as the newest state, and what is still
// waiting when the store goes is written first.
TEST_F(StoreTest, SavesLeftToTheWriterLandInOrderAndAreWrittenBeforeTheStoreGoes) {
  write_text(servers_file(), R"({"servers": [{"name": "A"}, {"name": "B"}], "device_id": "x"})");
  std::unique_ptr<NodeStore> store;
  load(&store);
  std::thread geo([&] {
    for (int i = 0; i < 100; ++i) {
      std::lock_guard lock(state._state_lock);
      state.servers[i % 2].set("country", "Страна " + std::to_string(i));
      store->save_soon();
    }
  });
  for (int i = 0; i < 100; ++i) {
    state.turbo_mode = (i % 2) == 0;
    store->save_servers();
  }
  geo.join();
  store->flush();
  json f = file_json();
  EXPECT_EQ(f["servers"][0]["country"], "Страна 98");
  EXPECT_EQ(f["servers"][1]["country"], "Страна 99");
  EXPECT_EQ(f["turbo"], false);

  // Right after a write the next waits its gap, so a long round does not rewrite the file at every
  // answer; the store's end does not wait for it.
  {
    std::lock_guard lock(state._state_lock);
    state.servers[0].set("country", "Последняя");
    store->save_soon();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(file_json()["servers"][0]["country"], "Страна 98");
  store.reset();
  EXPECT_EQ(file_json()["servers"][0]["country"], "Последняя");
}

// The window copies the nodes while the node store and the measurements change them on other
// threads: every copy belongs to one moment, the active node with its own ping and country line,
// the index inside the list even when the stored one points past its end.
TEST(NodesView, EveryCopyIsOneMomentWhileAWorkerRewritesTheNodes) {
  AppState state;
  const NodesView empty = state.nodes_view(3);
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.active, -1);
  EXPECT_FALSE(empty.active_node);
  EXPECT_TRUE(empty.first.empty());

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int round = 0; !stop; ++round) {
      const std::string tag = "R" + std::to_string(round);
      {
        std::lock_guard lock(state._state_lock);
        state.servers.clear();
        state._pings.clear();
        for (int i = 0; i < 1 + round % 5; ++i) {
          ServerNode node(json{{"ip", "10.0.0." + std::to_string(i + 1)},
                               {"port", 443},
                               {"proto", "vmess"},
                               {"country", tag}});
          state._pings[_server_key(node)] = round;
          state.servers.push_back(node);
        }
        state.active_server_idx = round % 7;
        state.server_country = tag;
      }
      std::this_thread::yield();
    }
  });
  for (int seen = 0; seen < 300;) {
    const NodesView v = state.nodes_view(3);
    if (v.count == 0) continue;  // the writer's first round is still to come
    ++seen;
    ASSERT_TRUE(v.active_node);
    ASSERT_TRUE(v.active_ms);
    EXPECT_EQ(v.active_node->value("country", ""), v.country);
    EXPECT_EQ("R" + std::to_string(*v.active_ms), v.country);
    EXPECT_GE(v.active, 0);
    EXPECT_LT(v.active, v.count);
    ASSERT_EQ(v.first.size(), static_cast<std::size_t>(std::min(3, v.count)));
    ASSERT_EQ(v.first_ms.size(), v.first.size());
    for (std::size_t k = 0; k < v.first.size(); ++k) {
      EXPECT_EQ(v.first[k].value("country", ""), v.country);
      EXPECT_EQ(v.first_ms[k], v.active_ms);
    }
  }
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace korvi::test
