#include "ui/servers_model/node_list_view.h"

#include <gtest/gtest.h>

#include "nodes/server_node.h"

namespace korvi::ui {

using app::json;
using nodes::ServerNode, nodes::_server_key;
namespace {

// An empty country or name leaves its key out of the object instead of storing an empty string,
// which is how the title fallbacks get exercised. Protocol and security are fixed, hence the
// shared "VLESS REALITY" subtitle below.
json node(const std::string& country, const std::string& name, const std::string& ip, int port = 443) {
  json n = json::object();
  if (!name.empty()) n["name"] = name;
  if (!country.empty()) n["country"] = country;
  n["ip"] = ip;
  n["port"] = port;
  n["proto"] = "vless";
  n["security"] = "reality";
  return n;
}

struct NodeListInput {
  const std::vector<ServerNode>* servers = nullptr;
  int active = 0;
  const std::map<std::string, std::optional<int>>* pings = nullptr;
  const std::set<std::string>* failed = nullptr;
  const std::map<std::string, RealDelayMark>* real_delays = nullptr;
  bool busy = false;
  bool auto_node = false;
  std::string_view query;
};

struct NodeListView {
  std::string title;
  AutoCardView auto_card;
  std::vector<NodeCardView> cards;
  bool nothing_found = false;
  int active = 0;
};

// The whole list as the window shows it, card by card.
NodeListView build_node_list(const NodeListInput& in) {
  static const std::vector<ServerNode> kNone;
  const std::vector<ServerNode>& servers = in.servers ? *in.servers : kNone;
  const int count = static_cast<int>(servers.size());
  NodeListView view;
  view.active = shown_active(in.active, count);
  view.auto_card = auto_card_view(in.auto_node);
  const std::string query = search_query(in.query);
  for (int i = 0; i < count; ++i) {
    if (!node_matches(servers[i], query)) continue;
    const std::string key = _server_key(servers[i]);
    NodeCardInput card{count, view.active, in.busy, in.auto_node, std::nullopt, false, std::nullopt};
    if (in.pings)
      if (auto it = in.pings->find(key); it != in.pings->end()) card.ping = it->second;
    card.failed = in.failed && in.failed->count(key);
    if (in.real_delays)
      if (auto it = in.real_delays->find(key); it != in.real_delays->end()) card.real_delay = it->second;
    view.cards.push_back(node_card_view(servers[i], i, card));
  }
  view.title = list_title(view.cards.size(), servers.size());
  view.nothing_found = view.cards.empty();
  return view;
}

struct ListFixture : ::testing::Test {
  // Order matters, as tests refer to these by index: 0 and 1 have both country and name, 2 has a
  // name but no country, and 3 has neither and uses a port of its own.
  std::vector<ServerNode> servers = {
      node("Германия", "de-1", "5.9.10.11"), node("Нидерланды", "nl", "185.22.33.44"),
      node("", "Латвия сервер", "lv.example"), node("", "", "198.51.100.7", 8443)};
  std::map<std::string, std::optional<int>> pings;
  std::set<std::string> failed;
  // The input points at the fixture's members and copies none of them, so whatever a test puts in
  // servers, pings or failed before build_node_list runs is what the view sees.
  NodeListInput in() {
    NodeListInput i;
    i.servers = &servers;
    i.pings = &pings;
    i.failed = &failed;
    return i;
  }
  static std::vector<int> indices(const NodeListView& v) {
    std::vector<int> out;
    for (const auto& c : v.cards) out.push_back(c.index);
    return out;
  }
};

TEST_F(ListFixture, QueryMatchesCountryNameAndAddressInAnyCase) {
  struct Case {
    const char* query;
    std::vector<int> shown;
  };
  // With two servers left, the total in the title stays "из 2" for each query while the first
  // number follows the matches.
  servers.resize(2);
  // "  гер " shows that outer spaces are dropped, and "ГЕР" that Cyrillic case is ignored.
  // "германия de-1 5.9" runs across country, name and the start of the address, so comparing the
  // whole query with one field at a time would miss it.
  for (const Case& c : {Case{"", {0, 1}}, Case{"  гер ", {0}}, Case{"ГЕР", {0}}, Case{"NL", {1}},
                        Case{"22.33", {1}}, Case{"германия de-1 5.9", {0}}, Case{"xyz", {}}}) {
    NodeListInput i = in();
    i.query = c.query;
    NodeListView v = build_node_list(i);
    EXPECT_EQ(indices(v), c.shown) << c.query;
    EXPECT_EQ(v.title, "УЗЛЫ: " + std::to_string(c.shown.size()) + " из 2") << c.query;
    EXPECT_EQ(v.nothing_found, c.shown.empty()) << c.query;
    EXPECT_EQ(v.auto_card.title, "⚡ АВТО · ЛУЧШИЙ УЗЕЛ");  // always there, whatever the query
  }
}

TEST_F(ListFixture, TitlesFallBackToNameThenPosition) {
  NodeListView v = build_node_list(in());
  ASSERT_EQ(v.cards.size(), 4u);
  EXPECT_EQ(v.cards[0].title, "ГЕРМАНИЯ");
  EXPECT_EQ(v.cards[2].title, "ЛАТВИЯ СЕРВЕР");
  EXPECT_EQ(v.cards[3].title, "УЗЕЛ 4");
  EXPECT_EQ(v.cards[3].key, "198.51.100.7:8443:vless");
  // a filtered list keeps list positions in the fallback title
  NodeListInput i = in();
  i.query = "198.51";
  v = build_node_list(i);
  ASSERT_EQ(v.cards.size(), 1u);
  EXPECT_EQ(v.cards[0].title, "УЗЕЛ 4");
  // The index refers to the full list, not to the filtered cards: the one card shown is at
  // position 0 here yet keeps index 3, and its title counts from one, giving 4.
  EXPECT_EQ(v.cards[0].index, 3);
}

TEST_F(ListFixture, StateMarkAndLatencyLabel) {
  pings[_server_key(servers[0])] = 42;
  pings[_server_key(servers[1])] = std::nullopt;  // measured, no answer
  pings[_server_key(servers[2])] = 200;
  failed.insert(_server_key(servers[2]));  // failed wins over a known latency
  NodeListView v = build_node_list(in());
  struct Want {
    const char* mark;
    const char* mark_color;
    const char* ping;
    const char* ping_color;
  };
  const Want want[] = {{"●", "success_pink", "42 ms", "pink"},
                       {"●", "muted2", "— ms", "muted"},
                       {"✕", "red", "200 ms", "red"},
                       {"●", "muted2", "— ms", "muted"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v.cards[i].mark, want[i].mark) << i;
    EXPECT_EQ(v.cards[i].mark_color, want[i].mark_color) << i;
    EXPECT_EQ(v.cards[i].ping, want[i].ping) << i;
    EXPECT_EQ(v.cards[i].ping_color, want[i].ping_color) << i;
  }
}

TEST_F(ListFixture, RealDelayBesideTheLatencyWithItsOwnScale) {
  struct Case {
    RealDelayMark mark;
    const char* text;
    const char* color;
  } cases[] = {
      {{true, false, std::nullopt}, "⚡ …", "muted"},
      {{false, true, 1}, "⚡ 1 ms", "success_pink"},
      {{false, true, 299}, "⚡ 299 ms", "success_pink"},
      {{false, true, 300}, "⚡ 300 ms", "progress_violet"},
      {{false, true, 699}, "⚡ 699 ms", "progress_violet"},
      {{false, true, 700}, "⚡ 700 ms", "red"},
      {{false, true, std::nullopt}, "✕ нет ответа", "red"},
      {{false, false, std::nullopt}, "", "muted"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(real_delay_text(c.mark), c.text);
    EXPECT_EQ(real_delay_color(c.mark), c.color) << c.text;
  }
  // The figure goes to the node's own card only; the TCP ping beside it is not touched.
  pings[_server_key(servers[0])] = 40;
  std::map<std::string, RealDelayMark> delays = {{_server_key(servers[0]), {false, true, std::nullopt}}};
  NodeListInput i = in();
  i.real_delays = &delays;
  NodeListView v = build_node_list(i);
  EXPECT_EQ(v.cards[0].real_delay, "✕ нет ответа");
  EXPECT_EQ(v.cards[0].ping, "40 ms");
  EXPECT_EQ(v.cards[1].real_delay, "");
}

TEST_F(ListFixture, ButtonsFollowActiveAndBusy) {
  struct Case {
    bool busy;
    int active;
    std::vector<bool> select;
    std::vector<bool> del;
  };
  // Active is 1 in both rows. When idle, just the active node's select button is off and any node
  // may be deleted; when busy, no node can be selected and the active one cannot be deleted
  // either.
  for (const Case& c : {Case{false, 1, {true, false, true, true}, {true, true, true, true}},
                        Case{true, 1, {false, false, false, false}, {true, false, true, true}}}) {
    NodeListInput i = in();
    i.busy = c.busy;
    i.active = c.active;
    NodeListView v = build_node_list(i);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(v.cards[k].select.enabled, c.select[k]) << c.busy << k;
      EXPECT_EQ(v.cards[k].delete_enabled, c.del[k]) << c.busy << k;
      CardMenuState menu = card_menu_state(k, 4, c.active, c.busy);
      EXPECT_EQ(menu.select_enabled, c.select[k]) << c.busy << k;
      EXPECT_EQ(menu.delete_enabled, c.del[k]) << c.busy << k;
      EXPECT_TRUE(menu.copy_enabled);
    }
    EXPECT_EQ(v.cards[1].select.text, "✓ АКТИВЕН");
    EXPECT_EQ(v.cards[0].select.text, "ВЫБРАТЬ");
    EXPECT_EQ(v.cards[1].fill, "surface");
    EXPECT_EQ(v.cards[1].hover, "surface2");
    EXPECT_EQ(v.cards[1].border, "accent");
    EXPECT_EQ(v.cards[1].title_color, "accent");
    EXPECT_EQ(v.cards[0].fill, "card");
    EXPECT_EQ(v.cards[0].hover, "surface");
    EXPECT_EQ(v.cards[0].title_color, "text");
  }
}

TEST_F(ListFixture, SingleNodeCannotBeDeleted) {
  // Deletion needs at least two nodes, even when the program is idle; the menu is asked about a
  // count of zero as well.
  servers.resize(1);
  NodeListView v = build_node_list(in());
  ASSERT_EQ(v.cards.size(), 1u);
  EXPECT_FALSE(v.cards[0].delete_enabled);
  EXPECT_FALSE(card_menu_state(0, 1, 0, false).delete_enabled);
  EXPECT_FALSE(card_menu_state(0, 0, 0, false).delete_enabled);
}

TEST_F(ListFixture, AutomaticChoiceCardAndBestSuffix) {
  NodeListInput i = in();
  // The "best at the moment" suffix needs both conditions: card 2 carries it as the active node
  // with automatic choice on, card 1 does not, and card 2 loses it once auto_node is false.
  i.active = 2;
  i.auto_node = true;
  NodeListView v = build_node_list(i);
  EXPECT_TRUE(v.auto_card.on);
  EXPECT_EQ(v.auto_card.button.text, "ВКЛЮЧЕНО");
  EXPECT_FALSE(v.auto_card.button.enabled);
  EXPECT_EQ(v.auto_card.fill, "surface");
  EXPECT_EQ(v.auto_card.border, "accent");
  EXPECT_EQ(v.cards[2].subtitle, "VLESS REALITY  ·  ЛУЧШИЙ НА ДАННЫЙ МОМЕНТ");
  EXPECT_EQ(v.cards[1].subtitle, "VLESS REALITY");

  i.auto_node = false;
  v = build_node_list(i);
  EXPECT_EQ(v.auto_card.button.text, "ВКЛЮЧИТЬ");
  EXPECT_TRUE(v.auto_card.button.enabled);
  EXPECT_EQ(v.auto_card.subtitle, "Включите — программа сама подберёт самый быстрый сервер");
  EXPECT_EQ(v.auto_card.fill, "card");
  EXPECT_EQ(v.cards[2].subtitle, "VLESS REALITY");
}

TEST_F(ListFixture, ActiveBeyondTheListCountsAsFirst) {
  NodeListInput i = in();
  // Index 9 is past the four servers, so the view falls back to 0 rather than to the last card.
  i.active = 9;
  NodeListView v = build_node_list(i);
  EXPECT_EQ(v.active, 0);
  EXPECT_TRUE(v.cards[0].active);
  EXPECT_FALSE(v.cards[3].active);
}

TEST(PingOrder, FastestFirstUnknownLastTiesInStoredOrder) {
  std::vector<int> rows = {0, 1, 2, 3, 4, 5};
  order_by_ping(rows, {std::nullopt, 120, 40, std::nullopt, 40, 7});
  EXPECT_EQ(rows, (std::vector<int>{5, 2, 4, 1, 0, 3}));
}

TEST(EmptyList, ShowsNothingFound) {
  std::vector<ServerNode> none;
  NodeListInput i;
  i.servers = &none;
  NodeListView v = build_node_list(i);
  EXPECT_EQ(v.title, "УЗЛЫ: 0 из 0");
  EXPECT_TRUE(v.nothing_found);
}

}  // namespace
}  // namespace korvi::ui
