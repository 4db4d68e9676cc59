/*
 * Pins the exact texts, colours and bar values the home page, sidebar and toast show for each
 * connection event. A test moves the connection with the HomeTest steps and compares a whole row
 * of expectations through expect_look(), or single labels where only one matters. In the long test
 * the mode, nodes and switches set for one step carry over to the next, so moving a step changes
 * what later rows must say.
 */
#include <gtest/gtest.h>

#include "home_fixture.h"
#include "ui/shell/toast.h"
#include "ui/widgets/info_tile.h"
#include "ui/widgets/thin_progress_bar.h"

namespace korvi::ui::testing {

using app::json;
namespace {

using Looks = HomeTest;

// Rows are filled by position, and neighbouring fields are strings: a swapped pair still compiles
// and only shows as a failed comparison. pill_colour stands for both the pill's text and its dot.
struct Look {
  const char* step;
  std::string title, title_colour;
  std::string sub, sub_colour;
  std::string pill, pill_colour;
  std::string side_state, side_colour, side_line;
  double side_bar;
  std::string chip_mode;
  std::string power_label;
};

// Uses EXPECT throughout, so one run reports all the differences of a row, each traced to its step
// name.
void expect_look(HomeTest& t, const Look& l, const HomeWidgets& w, const SideStatus& side) {
  SCOPED_TRACE(l.step);
  EXPECT_EQ(text(w.title_lbl), l.title);
  EXPECT_EQ(colour_key(w.title_lbl), l.title_colour);
  EXPECT_EQ(text(w.sub_lbl), l.sub);
  EXPECT_EQ(colour_key(w.sub_lbl), l.sub_colour);
  EXPECT_EQ(text(w.pill_lbl), l.pill);
  EXPECT_EQ(colour_key(w.pill_lbl), l.pill_colour);
  EXPECT_EQ(colour_key(w.pill_dot), l.pill_colour);
  EXPECT_EQ(text(side.state), l.side_state);
  EXPECT_EQ(colour_key(side.state), l.side_colour);
  EXPECT_EQ(text(side.line), l.side_line);
  EXPECT_DOUBLE_EQ(side.bar->value(), l.side_bar);
  EXPECT_EQ(text(w.chip_mode), l.chip_mode);
  EXPECT_EQ(w.power_canvas->model().look().label, l.power_label);
  (void)t;
}

TEST_F(Looks, EveryEngineEventInTheEnginesOrder) {
  set_mode("proxy");
  set_nodes({node("Нидерланды", "vmess", 443), node("Германия", "trojan", 8443)});
  // Taken once and reused for each row, so the sidebar must keep the same labels and bar
  // throughout.
  const auto side = window->side_status();
  const std::string rest_sub = "Нажмите на кнопку питания";

  start_connecting();
  expect_look(*this,
              {"connecting", "ПОДКЛЮЧЕНИЕ", "progress_violet", "Маршрутизация пакетов и шифрование...",
               "muted", "Подключение…", "progress_violet", "Подключение", "progress_violet",
               "Устанавливаем туннель…", 0.45, "KILL SWITCH", "ПОДКЛЮЧЕНИЕ"},
              w(), side);
  try_progress(2, 2, "ГЕРМАНИЯ");
  EXPECT_EQ(text(w().sub_lbl), "Узел 2/2: ГЕРМАНИЯ");

  connected(json{{"query", "203.0.113.7"}, {"country", "Нидерланды"}});
  expect_look(*this,
              {"connected, proxy, kill switch", "ЗАЩИЩЕНО", "accent", "Узел: НИДЕРЛАНДЫ · АВТО", "muted",
               "Соединение защищено", "accent", "Защищено", "accent", "Нидерланды · 00:00:00", 1.0,
               "KILL SWITCH", "ОТКЛЮЧИТЬ"},
              w(), side);
  EXPECT_EQ(text(w().my_ip_val_lbl), "203.0.113.7");
  EXPECT_EQ(text(w().my_geo_val_lbl), "🌍 Нидерланды");
  EXPECT_EQ(window->toast_frame()->label()->text(), QStringLiteral("Подключено: Нидерланды"));
  // Counted after the 40 ms that post() runs, so the whole burst must still be alive then.
  EXPECT_EQ(model().sparks().size(), 34u);

  const std::size_t hearts_before = model().hearts().size();
  user_disconnect();
  expect_look(*this,
              {"at rest after disconnect", "НЕ ЗАЩИЩЕНО", "text", rest_sub, "muted", "ВЫКЛ", "muted",
               "Выключено", "text", "Нет активного туннеля", 0.0, "KILL SWITCH", "ВКЛЮЧИТЬ"},
              w(), side);
  EXPECT_EQ(window->toast_frame()->label()->text(), QStringLiteral("Защита отключена"));
  EXPECT_EQ(model().hearts().size(), hearts_before + 24);  // the disconnect burst joins what still falls

  start_connecting();
  // The message has 41 characters: the subtitle shows it whole, while the sidebar line stops at 40
  // and loses the last letter.
  failed("Сервер не отвечает — выберите другой узел");
  expect_look(
      *this,
      {"failed", "ОШИБКА ПОДКЛЮЧЕНИЯ", "red", "Сервер не отвечает — выберите другой узел", "red", "Ошибка",
       "red", "Ошибка", "red", "Сервер не отвечает — выберите другой узе", 0.0, "KILL SWITCH", "ВКЛЮЧИТЬ"},
      w(), side);

  // Without automatic node choice the subtitle loses " · АВТО", and without the kill switch the
  // chip falls back to the mode's name. Writing the flags redraws nothing, hence the explicit chip
  // update.
  state().kill_switch_mode = false;
  state().auto_node_mode = false;
  status()._update_protocol_chip();
  start_connecting();
  // With no geo answer the pill says only that the tunnel is active; the country in the other
  // texts comes from the node. The failover flag changes just the toast.
  connected(std::nullopt, true);
  expect_look(*this,
              {"connected after failover, no kill switch", "ЗАЩИЩЕНО", "accent", "Узел: НИДЕРЛАНДЫ", "muted",
               "Туннель активен", "accent", "Защищено", "accent", "Нидерланды · 00:00:00", 1.0, "ПРОКСИ",
               "ОТКЛЮЧИТЬ"},
              w(), side);
  EXPECT_EQ(window->toast_frame()->label()->text(),
            QStringLiteral("Узел недоступен — подключено: Нидерланды"));

  lost(1);
  expect_look(
      *this,
      {"lost, reconnecting", "СОЕДИНЕНИЕ ПОТЕРЯНО", "red", "Интернет восстановлен. Повторное подключение...",
       "red", "ОБРЫВ", "red", "Выключено", "text", "Нет активного туннеля", 0.0, "ПРОКСИ", "ВКЛЮЧИТЬ"},
      w(), side);
  EXPECT_EQ(window->toast_frame()->label()->text(), QStringLiteral("Обрыв связи. Переподключение 1/3..."));

  set_mode("tun");
  status()._refresh_active_server_info();
  start_connecting();
  // The answer has an address but no country, so the geo label reads "Неизвестно" while the
  // subtitle still names the node's country.
  connected(json{{"query", "198.51.100.2"}});
  expect_look(*this,
              {"connected, TUN", "ЗАЩИЩЕНО", "accent", "Весь трафик через VPN · НИДЕРЛАНДЫ", "muted",
               "VPN включён · весь трафик", "accent", "Защищено", "accent", "Нидерланды · 00:00:00", 1.0,
               "VPN · TUN", "ОТКЛЮЧИТЬ"},
              w(), side);
  EXPECT_EQ(text(w().my_geo_val_lbl), "🌍 Неизвестно");

  lost(0);
  expect_look(
      *this,
      {"lost, no reconnect", "СОЕДИНЕНИЕ ПОТЕРЯНО", "red", "Подключитесь снова, когда сеть будет доступна",
       "red", "ОБРЫВ", "red", "Выключено", "text", "Нет активного туннеля", 0.0, "VPN · TUN", "ВКЛЮЧИТЬ"},
      w(), side);
  EXPECT_EQ(window->toast_frame()->label()->text(),
            QStringLiteral("Соединение потеряно. Интернет восстановлен."));

  repaired();
  expect_look(*this,
              {"repaired", "СЕТЬ ВОССТАНОВЛЕНА", "success_pink", "Настройки прокси сброшены", "muted", "СЕТЬ",
               "success_pink", "Готово", "text", "Нет активного туннеля", 0.0, "VPN · TUN", "ВКЛЮЧИТЬ"},
              w(), side);
}

// While the kill switch's firewall holds traffic closed, the lost look never says the internet is back.
TEST_F(Looks, ALossUnderTheKillSwitchFirewallSaysTrafficIsHeld) {
  start_connecting();
  connected(std::nullopt);
  lost(1, true);
  EXPECT_EQ(text(w().title_lbl), "СОЕДИНЕНИЕ ПОТЕРЯНО");
  EXPECT_EQ(text(w().sub_lbl), "Kill Switch держит трафик закрытым. Повторное подключение...");
  EXPECT_EQ(window->toast_frame()->label()->text(), QStringLiteral("Обрыв связи. Переподключение 1/3..."));

  start_connecting();
  connected(std::nullopt);
  lost(0, true);
  EXPECT_EQ(text(w().sub_lbl), "Kill Switch держит трафик закрытым. Подключитесь снова");
  // The stem is enough to catch any ending of the word.
  EXPECT_FALSE(window->toast_frame()->label()->text().contains(QStringLiteral("восстановлен")));
}

// The look as built differs from the one after a disconnect: here the title is muted and the pill
// reads "Соединение выключено", there the title has the text colour and the pill reads "ВЫКЛ".
TEST_F(Looks, AsBuiltAndTheChipsOfTheStartUpRefresh) {
  EXPECT_EQ(text(w().pill_lbl), "Соединение выключено");
  EXPECT_EQ(colour_key(w().pill_lbl), "muted");
  EXPECT_EQ(colour_key(w().pill_dot), "muted2");
  EXPECT_EQ(text(w().timer_lbl), "00:00:00");
  EXPECT_EQ(text(w().title_lbl), "НЕ ЗАЩИЩЕНО");
  EXPECT_EQ(colour_key(w().title_lbl), "muted");
  EXPECT_EQ(text(w().my_geo_val_lbl), "🌍 —");
  EXPECT_EQ(text(w().my_ip_val_lbl), "—");
  EXPECT_EQ(text(w().sub_lbl), "Нажмите на кнопку питания");
  EXPECT_EQ(text(w().dl_val), "0.0 KB/s");
  EXPECT_EQ(text(w().up_val), "0.0 KB/s");
  EXPECT_EQ(w().st_ping->text(), QStringLiteral("—"));
  EXPECT_EQ(model().look().label, "ВКЛЮЧИТЬ");
  EXPECT_EQ(text(w().chip_proto), "VLESS");
  EXPECT_EQ(colour_key(w().chip_proto), "muted");
  EXPECT_EQ(text(w().chip_mode), "KILL SWITCH");
  EXPECT_EQ(colour_key(w().chip_mode), "accent");
  // The start-up refresh of the active node, with no node yet.
  status()._refresh_active_server_info();
  EXPECT_EQ(text(w().chip_proto), "НЕТ УЗЛОВ");

  json reality = node("Финляндия", "vless");
  // Security decides the chip before the protocol: this vless node reads "REALITY", not "VLESS".
  reality["security"] = "reality";
  set_nodes({reality});
  EXPECT_EQ(text(w().chip_proto), "REALITY");
  // No mode is set in this test, so the refresh replaces the built-in chip text with the state's
  // default mode.
  EXPECT_EQ(text(w().chip_mode), "VPN · TUN");
  set_nodes({});
  EXPECT_EQ(text(w().chip_proto), "НЕТ УЗЛОВ");
  // The same node again after an empty list shows its label, not the placeholder.
  set_nodes({reality});
  EXPECT_EQ(text(w().chip_proto), "REALITY");
}

TEST_F(Looks, LongErrorIsCutInSubtitleSidebarAndToast) {
  set_nodes({node("Польша")});
  std::string error;
  for (int i = 0; i < 15; ++i) error += "Ошиб ";  // 75 characters, every fifth a space
  start_connecting();
  failed(error);
  // Lengths are counted in UTF-16 units because Cyrillic letters take two bytes in UTF-8: the same
  // text is 135 bytes but 75 units.
  std::u16string u = QString::fromStdString(error).toStdU16String();
  ASSERT_EQ(u.size(), 75u);
  EXPECT_EQ(w().sub_lbl->text(), QString::fromStdU16String(u.substr(0, 72)).trimmed() + QStringLiteral("…"));
  // The 40th character is a space, and the sidebar keeps it, as its cut is neither trimmed nor
  // marked with an ellipsis. The cuts at 72 and 44 end on a letter.
  EXPECT_EQ(window->side_status().line->text(), QString::fromStdU16String(u.substr(0, 40)));
  EXPECT_EQ(window->toast_frame()->label()->text(),
            QString::fromStdU16String(u.substr(0, 44)).trimmed() + QStringLiteral("…"));
}

// With a single candidate a "1/1" count says nothing new, so the connecting text stays; two
// candidates give "Узел 2/2" in the long test.
TEST_F(Looks, OneCandidateKeepsTheSubtitle) {
  set_nodes({node("Польша")});
  start_connecting();
  try_progress(1, 1, "ПОЛЬША");
  EXPECT_EQ(text(w().sub_lbl), "Маршрутизация пакетов и шифрование...");
}

}  // namespace
}  // namespace korvi::ui::testing
