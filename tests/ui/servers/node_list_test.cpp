// The node list of the servers page: search, titles, the cards' marks and buttons, the card
// menu, and latency labels changed in place.
#include <QLineEdit>
#include <QMenu>

#include "nodes/link_parser.h"
#include "nodes/server_node.h"
#include "servers_fixture.h"
#include "ui/style/palette.h"
#include "ui/widgets/flat_button.h"

namespace korvi::ui::testing {

using app::json;
using nodes::field, nodes::node_port, nodes::parse_vless_uri;
namespace {

class NodeListTest : public ServersTest {
 protected:
  NodeList* list() const { return page->node_list(); }
  NodeCard* card(int i) const { return list()->card(i); }
  void search(const char* text) {
    page->search_entry()->clear();
    type_text(page->search_entry(), QString::fromUtf8(text));
  }
  void click(NodeCard* c, const QRect& r) { QTest::mouseClick(c, Qt::LeftButton, {}, r.center()); }
  // For results that come from worker threads.
  template <class Pred>
  bool wait_until(Pred pred) {
    for (int i = 0; i < 500 && !pred(); ++i) {
      advance(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
  }
};

TEST_F(NodeListTest, SearchRedrawsAfterAPauseOverCountryNameAndAddress) {
  write_nodes(json::array({node("Германия", "5.9.10.11"), node("Нидерланды", "185.22.33.44")}));
  open();
  EXPECT_EQ(page->list_title()->text(), "УЗЛЫ: 2 из 2");
  search("гер");
  advance(150);
  EXPECT_EQ(page->list_title()->text(), "УЗЛЫ: 2 из 2");
  advance(60);
  EXPECT_EQ(page->list_title()->text(), "УЗЛЫ: 1 из 2");
  ASSERT_EQ(list()->cards().size(), 1u);
  EXPECT_EQ(list()->cards()[0]->title(), "ГЕРМАНИЯ");

  search("22.33");
  advance(210);
  ASSERT_EQ(list()->cards().size(), 1u);
  EXPECT_EQ(list()->cards()[0]->index(), 1);

  search("марс");
  advance(210);
  EXPECT_EQ(page->list_title()->text(), "УЗЛЫ: 0 из 2");
  ASSERT_NE(list()->nothing_found(), nullptr);
  EXPECT_EQ(list()->nothing_found()->text(), "Ничего не найдено");
  EXPECT_NE(list()->auto_card(), nullptr);

  // The field's menu empties it and redraws after the same pause.
  page->search_menu()->actions().back()->trigger();
  advance(210);
  EXPECT_EQ(page->list_title()->text(), "УЗЛЫ: 2 из 2");
  clipboard->value = "нидер";
  page->search_menu()->actions().front()->trigger();
  advance(210);
  EXPECT_EQ(page->search_entry()->text(), "нидер");
  EXPECT_EQ(page->list_title()->text(), "УЗЛЫ: 1 из 2");
}

TEST_F(NodeListTest, CardsShowTitleMarkLatencyAndTheirButtonsRules) {
  json plain = node("", "198.51.100.7", 8443);
  write_nodes(json::array(
      {node("Германия", "10.0.0.1"), node("Латвия", "10.0.0.2"), node("Рим", "10.0.0.3"), plain}));
  open();
  app().state().set_ping("10.0.0.2:443:vless", 40);
  app().state().set_ping("10.0.0.3:443:vless", 120);
  app().state().mark_failed("10.0.0.3:443:vless");
  app().state().is_connected = true;
  page->_render_server_list();

  EXPECT_EQ(card(3)->title(), "УЗЕЛ 4");
  EXPECT_EQ(card(1)->mark(), "●");
  EXPECT_EQ(card(1)->mark_color(), col(P.success_pink));
  EXPECT_EQ(card(1)->ping_text(), "40 ms");
  EXPECT_EQ(card(2)->mark(), "✕");  // failed wins over a known latency
  EXPECT_EQ(card(2)->mark_color(), col(P.red));
  EXPECT_EQ(card(3)->mark_color(), col(P.muted2));
  EXPECT_EQ(card(3)->ping_text(), "— ms");

  // Connected: no select button works, and the active node cannot be deleted.
  EXPECT_EQ(card(0)->select_text(), "✓ АКТИВЕН");
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(card(i)->select_enabled()) << i;
  EXPECT_FALSE(card(0)->delete_enabled());
  EXPECT_TRUE(card(1)->delete_enabled());
  click(card(1), card(1)->select_rect());
  EXPECT_EQ(app().state().active_server_idx.load(), 0);

  page->_show_card_menu(0, QPoint(10, 10));
  QMenu* menu = page->card_menu();
  ASSERT_EQ(menu->actions().size(), 5);
  EXPECT_FALSE(menu->actions()[0]->isEnabled());  // Выбрать узел
  EXPECT_TRUE(menu->actions()[1]->isEnabled());   // Копировать ссылку
  EXPECT_TRUE(menu->actions()[2]->isEnabled());  // Проверить через узел, also while connected
  EXPECT_FALSE(menu->actions()[4]->isEnabled());  // Удалить узел
  menu->hide();

  // Idle: another node can be chosen with its button, which switches the automatic choice off.
  app().state().is_connected = false;
  app().state().auto_node_mode = true;
  page->_render_server_list();
  click(card(1), card(1)->select_rect());
  EXPECT_EQ(app().state().active_server_idx.load(), 1);
  EXPECT_FALSE(app().state().auto_node_mode.load());
  EXPECT_EQ(card(1)->select_text(), "✓ АКТИВЕН");  // the list was redrawn
  EXPECT_EQ(card(1)->title_color(), col(P.accent));

  // A double click on a card chooses it too; its delete button removes a node.
  QTest::mouseDClick(card(2), Qt::LeftButton, {}, QPoint(30, 20));
  EXPECT_EQ(app().state().active_server_idx.load(), 2);
  click(card(3), card(3)->delete_rect());
  advance(100);
  EXPECT_EQ(toast_text(), "Удалён: Узел");
  EXPECT_EQ(stored()["servers"].size(), 3u);
}

TEST_F(NodeListTest, SingleNodeCannotBeDeleted) {
  write_nodes(json::array({node("Германия", "10.0.0.1")}));
  open();
  EXPECT_FALSE(card(0)->delete_enabled());
  click(card(0), card(0)->delete_rect());
  EXPECT_EQ(app().state().servers_copy().size(), 1u);
  page->_show_card_menu(0, QPoint(10, 10));
  EXPECT_FALSE(page->card_menu()->actions()[4]->isEnabled());
  page->card_menu()->hide();
}

TEST_F(NodeListTest, AutomaticChoiceCardShowsItsStateAndTheBestSuffix) {
  write_nodes(json::array({node("Германия", "10.0.0.1"), node("Латвия", "10.0.0.2")}));
  open();
  FlatButton* on = list()->auto_button();
  EXPECT_EQ(on->text(), "ВКЛЮЧИТЬ");
  EXPECT_TRUE(on->isEnabled());
  EXPECT_EQ(card(0)->subtitle(), "VLESS REALITY");
  QTest::mouseClick(on, Qt::LeftButton);
  advance(100);
  EXPECT_TRUE(app().state().auto_node_mode.load());
  EXPECT_EQ(toast_text(), "Авто-выбор узла включён");

  page->_render_server_list();
  EXPECT_EQ(list()->auto_button()->text(), "ВКЛЮЧЕНО");
  EXPECT_FALSE(list()->auto_button()->isEnabled());
  const int active = app().state().active_server_idx.load();
  EXPECT_EQ(card(active)->subtitle(), "VLESS REALITY  ·  ЛУЧШИЙ НА ДАННЫЙ МОМЕНТ");
  EXPECT_EQ(card(1 - active)->subtitle(), "VLESS REALITY");
}

TEST_F(NodeListTest, CopyLinkPutsALinkThatReadsBackAsTheSameNode) {
  json trojan = {{"name", "Рим"},     {"ip", "t.example"},    {"port", 8443}, {"proto", "trojan"},
                 {"id", "секрет"},    {"password", "секрет"}, {"type", "ws"}, {"path", "/ws"},
                 {"security", "tls"}, {"sni", "t.example"}};
  write_nodes(json::array({node("Германия", "10.0.0.1"), trojan}));
  open();
  page->_show_card_menu(1, QPoint(10, 10));
  EXPECT_EQ(page->ctx_index(), 1);
  page->card_menu()->actions()[1]->trigger();
  page->card_menu()->hide();
  advance(100);
  EXPECT_EQ(toast_text(), "Ссылка скопирована в буфер");
  auto back = parse_vless_uri(clipboard->value.toStdString());
  ASSERT_TRUE(back) << clipboard->value.toStdString();
  for (const char* key : {"name", "ip", "proto", "password", "type", "path", "security", "sni"})
    EXPECT_EQ(field(*back, key), field(trojan, key)) << key;
  EXPECT_EQ(node_port(*back), 8443);
}

// Without a core to start, every node measured reads "no answer"; the TCP ping is left alone, and
// the card menu measures its own node only.
TEST_F(NodeListTest, CheckThroughNodesMarksTheCardsAndEndsWithTheirResults) {
  write_nodes(json::array({node("Германия", "10.0.0.1"), node("Латвия", "10.0.0.2")}));
  open();
  FlatButton* all = page->real_delay_button();
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->text(), QStringLiteral("⚡  ПРОВЕРИТЬ ВСЕ ЧЕРЕЗ УЗЛЫ"));
  const QString ping_before = card(1)->ping_text();

  page->_show_card_menu(0, QPoint(10, 10));
  QAction* check = page->card_menu()->actions()[2];
  EXPECT_EQ(check->text(), QStringLiteral("Проверить через узел"));
  check->trigger();
  page->card_menu()->hide();
  ASSERT_TRUE(wait_until([&] { return card(0)->real_delay_text() == QStringLiteral("✕ нет ответа"); }));
  EXPECT_EQ(card(0)->real_delay_color(), resolve_color("red"));
  EXPECT_EQ(card(1)->real_delay_text(), QString());

  QTest::mouseClick(all, Qt::LeftButton);
  ASSERT_TRUE(wait_until(
      [&] { return all->isEnabled() && card(1)->real_delay_text() == QStringLiteral("✕ нет ответа"); }));
  EXPECT_EQ(card(1)->ping_text(), ping_before);
  // A redraw keeps the figures.
  page->_render_server_list();
  EXPECT_EQ(card(0)->real_delay_text(), QStringLiteral("✕ нет ответа"));
  EXPECT_EQ(app().real_delays().size(), 2u);
}

TEST_F(NodeListTest, LatencyUpdatesChangeOnlyTheLabels) {
  // The two nodes share address, port and protocol, so they share one latency.
  write_nodes(json::array(
      {node("Германия", "10.0.0.1"), node("Копия", "10.0.0.1", 443, "другой"), node("Латвия", "10.0.0.2")}));
  open();
  const std::vector<NodeCard*> before = list()->cards();
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(list()->ping_labels().count("10.0.0.1:443:vless"), 2u);

  app().state().set_ping("10.0.0.1:443:vless", 200);
  app().state().set_ping("10.0.0.2:443:vless", 25);
  router._refresh_ping_labels();
  EXPECT_EQ(list()->cards(), before);
  EXPECT_EQ(before[0]->ping_text(), "200 ms");
  EXPECT_EQ(before[1]->ping_text(), "200 ms");
  EXPECT_EQ(before[0]->ping_color(), col(P.red));
  EXPECT_EQ(before[2]->ping_text(), "25 ms");
  EXPECT_EQ(before[2]->ping_color(), col(P.pink));
  // The mark keeps its look until the next redraw.
  EXPECT_EQ(before[2]->mark_color(), col(P.muted2));
}

}  // namespace
}  // namespace korvi::ui::testing
