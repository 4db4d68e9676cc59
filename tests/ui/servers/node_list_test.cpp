// The node list of the servers page: search, titles, the cards' marks and buttons, the card
// menu, and latency labels changed in place.
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>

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
  NodeListModel& model() const { return *page->node_model(); }
  int rows() const { return model().rowCount(); }
  // The card of the node at stored position i, as painted now.
  const NodeCardLook& card(int i) const {
    const int row = model().row_of_position(i);
    EXPECT_GE(row, 0) << i;
    return model().look(row);
  }
  void search(const char* text) {
    page->search_entry()->clear();
    type_text(page->search_entry(), QString::fromUtf8(text));
  }
  // A point of the card of stored position i, brought on screen first.
  QPoint at_card(int i, const QRect& part) {
    const int row = model().row_of_position(i);
    list()->scroll_to_row(row);
    QCoreApplication::processEvents();
    return list()->card_rect(row).topLeft() + part.center();
  }
  int width() const { return list()->card_rect(0).width(); }
  QRect select_part() const { return NodeCardPainter::select_rect(width()); }
  QRect delete_part() const { return NodeCardPainter::delete_rect(width()); }
  void click(int i, const QRect& part) {
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at_card(i, part));
  }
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
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(model().look(0).title, "ГЕРМАНИЯ");

  search("22.33");
  advance(210);
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(model().position(0), 1);

  search("марс");
  advance(210);
  EXPECT_EQ(page->list_title()->text(), "УЗЛЫ: 0 из 2");
  ASSERT_NE(list()->nothing_found(), nullptr);
  EXPECT_EQ(list()->nothing_found()->text(), "Ничего не найдено");
  EXPECT_NE(list()->auto_card(), nullptr);

  // The field's menu empties it and redraws after the same pause.
  page->search_clear_action()->trigger();
  advance(210);
  EXPECT_EQ(page->list_title()->text(), "УЗЛЫ: 2 из 2");
  clipboard->value = "нидер";
  page->search_paste_action()->trigger();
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

  EXPECT_EQ(card(3).title, "УЗЕЛ 4");
  EXPECT_EQ(card(1).mark, "●");
  EXPECT_EQ(card(1).mark_color, col(P.success_pink));
  EXPECT_EQ(card(1).ping, "40 ms");
  EXPECT_EQ(card(2).mark, "✕");  // failed wins over a known latency
  EXPECT_EQ(card(2).mark_color, col(P.red));
  EXPECT_EQ(card(3).mark_color, col(P.muted2));
  EXPECT_EQ(card(3).ping, "— ms");

  // Connected: no select button works, and the active node cannot be deleted.
  EXPECT_EQ(card(0).select_text, "✓ АКТИВЕН");
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(card(i).view.select.enabled) << i;
  EXPECT_FALSE(card(0).view.delete_enabled);
  EXPECT_TRUE(card(1).view.delete_enabled);
  click(1, select_part());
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
  click(1, select_part());
  EXPECT_EQ(app().state().active_server_idx.load(), 1);
  EXPECT_FALSE(app().state().auto_node_mode.load());
  EXPECT_EQ(card(1).select_text, "✓ АКТИВЕН");  // the list was redrawn
  EXPECT_EQ(card(1).title_color, col(P.accent));

  // A double click on a card chooses it too; its delete button removes a node.
  QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, at_card(2, QRect(20, 10, 20, 20)));
  EXPECT_EQ(app().state().active_server_idx.load(), 2);
  click(3, delete_part());
  advance(100);
  EXPECT_EQ(toast_text(), "Удалён: Узел");
  EXPECT_EQ(stored()["servers"].size(), 3u);
}

TEST_F(NodeListTest, SingleNodeCannotBeDeleted) {
  write_nodes(json::array({node("Германия", "10.0.0.1")}));
  open();
  EXPECT_FALSE(card(0).view.delete_enabled);
  click(0, delete_part());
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
  EXPECT_EQ(card(0).subtitle, "VLESS REALITY");
  QTest::mouseClick(on, Qt::LeftButton);
  advance(100);
  EXPECT_TRUE(app().state().auto_node_mode.load());
  EXPECT_EQ(toast_text(), "Авто-выбор узла включён");

  page->_render_server_list();
  EXPECT_EQ(list()->auto_button()->text(), "ВКЛЮЧЕНО");
  EXPECT_FALSE(list()->auto_button()->isEnabled());
  const int active = app().state().active_server_idx.load();
  EXPECT_EQ(card(active).subtitle, "VLESS REALITY  ·  ЛУЧШИЙ НА ДАННЫЙ МОМЕНТ");
  EXPECT_EQ(card(1 - active).subtitle, "VLESS REALITY");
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
  const QString ping_before = card(1).ping;

  page->_show_card_menu(0, QPoint(10, 10));
  QAction* check = page->card_menu()->actions()[2];
  EXPECT_EQ(check->text(), QStringLiteral("Проверить через узел"));
  check->trigger();
  page->card_menu()->hide();
  ASSERT_TRUE(wait_until([&] { return card(0).real_delay == QStringLiteral("✕ нет ответа"); }));
  EXPECT_EQ(card(0).real_delay_color, resolve_color("red"));
  EXPECT_EQ(card(1).real_delay, QString());

  QTest::mouseClick(all, Qt::LeftButton);
  ASSERT_TRUE(
      wait_until([&] { return all->isEnabled() && card(1).real_delay == QStringLiteral("✕ нет ответа"); }));
  EXPECT_EQ(card(1).ping, ping_before);
  // A redraw keeps the figures.
  page->_render_server_list();
  EXPECT_EQ(card(0).real_delay, QStringLiteral("✕ нет ответа"));
  EXPECT_EQ(app().real_delays().size(), 2u);
}

TEST_F(NodeListTest, LatencyUpdatesChangeOnlyTheLabels) {
  // The two nodes share address, port and protocol, so they share one latency.
  write_nodes(json::array(
      {node("Германия", "10.0.0.1"), node("Копия", "10.0.0.1", 443, "другой"), node("Латвия", "10.0.0.2")}));
  open();
  ASSERT_EQ(rows(), 3);
  EXPECT_EQ(card(0).view.key, card(1).view.key);
  QSignalSpy reset(&model(), &QAbstractItemModel::modelReset);
  QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);

  app().state().set_ping("10.0.0.1:443:vless", 200);
  app().state().set_ping("10.0.0.2:443:vless", 25);
  router._refresh_ping_labels();
  EXPECT_EQ(reset.count(), 0);
  ASSERT_EQ(changed.count(), 3);  // one per row, the latency role only
  std::set<int> rows_changed;
  for (const auto& signal : changed) {
    const auto from = signal[0].value<QModelIndex>();
    EXPECT_EQ(from, signal[1].value<QModelIndex>());
    EXPECT_EQ(signal[2].value<QList<int>>(), QList<int>{NodeListModel::PingRole});
    rows_changed.insert(from.row());
  }
  EXPECT_EQ(rows_changed, (std::set<int>{0, 1, 2}));
  EXPECT_EQ(card(0).ping, "200 ms");
  EXPECT_EQ(card(1).ping, "200 ms");
  EXPECT_EQ(card(0).ping_color, col(P.red));
  EXPECT_EQ(card(2).ping, "25 ms");
  EXPECT_EQ(card(2).ping_color, col(P.pink));
  // The mark keeps its look until the next redraw.
  EXPECT_EQ(card(2).mark_color, col(P.muted2));

  // Nothing changed: nothing repaints.
  changed.clear();
  router._refresh_ping_labels();
  EXPECT_EQ(changed.count(), 0);
}

// A list far longer than the screen: only the rows on screen are built, and every way of acting
// on a card reaches the node it shows after scrolling and searching.
TEST_F(NodeListTest, FiftyThousandNodesActOnTheRightNodeAfterScrollingAndFiltering) {
  constexpr int kCount = 50000;
  json servers = json::array();
  for (int i = 0; i < kCount; ++i)
    servers.push_back(node(i % 2 ? "Германия" : "Латвия", "10." + std::to_string(i / 65536) + "." +
                                                              std::to_string(i / 256 % 256) + "." +
                                                              std::to_string(i % 256)));
  write_nodes(servers);
  open();
  ASSERT_EQ(rows(), kCount);
  EXPECT_EQ(page->list_title()->text(), "УЗЛЫ: 50000 из 50000");
  EXPECT_LT(model().kept(), 64u);

  // Scrolled to the end: the last card is on screen and its menu is its own.
  QScrollBar* bar = list()->verticalScrollBar();
  bar->setValue(bar->maximum());
  QCoreApplication::processEvents();
  const auto [first, last] = list()->visible_rows();
  EXPECT_EQ(last, kCount - 1);
  EXPECT_LT(model().kept(), 64u);
  const QPoint on_last = list()->card_rect(last).center();
  QContextMenuEvent right(QContextMenuEvent::Mouse, on_last, list()->viewport()->mapToGlobal(on_last));
  QCoreApplication::sendEvent(list()->viewport(), &right);
  EXPECT_EQ(page->ctx_index(), kCount - 1);
  page->card_menu()->actions()[1]->trigger();  // Копировать ссылку
  page->card_menu()->hide();
  auto copied = parse_vless_uri(clipboard->value.toStdString());
  ASSERT_TRUE(copied);
  EXPECT_EQ(field(*copied, "ip"), "10.0.195.79");

  // Filtered: the rows are the matching nodes in stored order, acted on by their positions.
  search("10.0.100.");
  advance(210);
  ASSERT_EQ(rows(), 256);
  EXPECT_EQ(model().position(0), 100 * 256);
  EXPECT_EQ(list()->verticalScrollBar()->value() <= list()->verticalScrollBar()->maximum(), true);
  const int target = 100 * 256 + 201;
  click(target, select_part());
  EXPECT_EQ(app().state().active_server_idx.load(), target);
  EXPECT_EQ(page->list_title()->text(), "УЗЛЫ: 256 из 50000");
  EXPECT_EQ(card(target).select_text, "✓ АКТИВЕН");
  const QPoint on_target = at_card(target, QRect(20, 10, 20, 20));
  QContextMenuEvent again(QContextMenuEvent::Mouse, on_target, list()->viewport()->mapToGlobal(on_target));
  QCoreApplication::sendEvent(list()->viewport(), &again);
  EXPECT_EQ(page->ctx_index(), target);
  page->card_menu()->hide();

  // A latency for a node on screen repaints its row alone.
  QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
  app().state().set_ping(_server_key(app().state().servers_copy()[target]), 30);
  router._refresh_ping_labels();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), model().row_of_position(target));
  EXPECT_EQ(card(target).ping, "30 ms");
}

// The search field: Ctrl+F from anywhere in the window, the clear button, and the view order.
TEST_F(NodeListTest, SearchFieldFindsClearsAndSortsByPing) {
  write_nodes(json::array({node("Германия", "10.0.0.1"), node("Латвия", "10.0.0.2"), node("Рим", "10.0.0.3"),
                           node("Польша", "10.0.0.4")}));
  open();
  window->_switch_page("home");
  advance(50);
  QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(window->active_page(), "servers");
  EXPECT_TRUE(page->search_entry()->hasFocus());

  EXPECT_TRUE(page->search_entry()->isClearButtonEnabled());
  search("рим");
  advance(210);
  ASSERT_EQ(rows(), 1);
  page->search_entry()->clear();  // what the clear button does
  advance(210);
  EXPECT_EQ(rows(), 4);

  // Fastest first, the unknown ones last in stored order; servers.json keeps its order.
  app().state().set_ping("10.0.0.2:443:vless", 90);
  app().state().set_ping("10.0.0.3:443:vless", 20);
  EXPECT_FALSE(page->ping_order_action()->isChecked());
  page->ping_order_action()->trigger();
  EXPECT_TRUE(page->sort_by_ping());
  std::vector<int> order;
  for (int r = 0; r < rows(); ++r) order.push_back(model().position(r));
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0, 3}));
  EXPECT_EQ(stored()["servers"][0]["ip"], "10.0.0.1");
  search("10.0.0");
  advance(210);
  EXPECT_EQ(model().position(0), 2);  // the order holds while searching
  // A button acts on the node its row shows, not on the row's stored neighbour.
  click(2, select_part());
  EXPECT_EQ(app().state().active_server_idx.load(), 2);

  page->stored_order_action()->trigger();
  EXPECT_FALSE(page->sort_by_ping());
  EXPECT_EQ(model().position(0), 0);
}

// The pointer lights the card under it and its button; Up and Down move through the cards, Enter
// chooses one, the menu key opens its menu.
TEST_F(NodeListTest, PointerAndKeyboardWalkTheCards) {
  write_nodes(
      json::array({node("Германия", "10.0.0.1"), node("Латвия", "10.0.0.2"), node("Рим", "10.0.0.3")}));
  open();
  QTest::mouseMove(list()->viewport(), at_card(1, QRect(20, 10, 20, 20)));
  EXPECT_EQ(list()->hovered_row(), 1);
  EXPECT_EQ(list()->hovered_part(), NodeCardPainter::Part::card);
  QTest::mouseMove(list()->viewport(), at_card(2, select_part()));
  EXPECT_EQ(list()->hovered_row(), 2);
  EXPECT_EQ(list()->hovered_part(), NodeCardPainter::Part::select);
  EXPECT_EQ(list()->viewport()->cursor().shape(), Qt::PointingHandCursor);
  // Held down, the button darkens; the card is not chosen until the release.
  const QPoint fill = at_card(2, select_part()) - QPoint(select_part().width() / 2 - 8, 0);
  const auto colour_at = [&](const QPoint& at) {
    return list()->viewport()->grab().toImage().pixelColor(at);
  };
  const QColor hovered = colour_at(fill);
  QTest::mousePress(list()->viewport(), Qt::LeftButton, {}, at_card(2, select_part()));
  EXPECT_NE(colour_at(fill), hovered);
  EXPECT_EQ(app().state().active_server_idx.load(), 0);
  QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, at_card(2, select_part()));
  EXPECT_EQ(app().state().active_server_idx.load(), 2);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(list()->viewport(), &leave);
  EXPECT_EQ(list()->hovered_row(), -1);
  list()->setFocus();
  QTest::keyClick(list(), Qt::Key_Down);
  QTest::keyClick(list(), Qt::Key_Down);
  EXPECT_EQ(list()->current_row(), 1);
  QTest::keyClick(list(), Qt::Key_Return);
  EXPECT_EQ(app().state().active_server_idx.load(), 1);
  QTest::keyClick(list(), Qt::Key_End);
  EXPECT_EQ(list()->current_row(), 2);
  QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(0, 0), list()->mapToGlobal(QPoint(0, 0)));
  QCoreApplication::sendEvent(list(), &menu);
  EXPECT_EQ(page->ctx_index(), 2);
  page->card_menu()->hide();
}

}  // namespace
}  // namespace korvi::ui::testing
