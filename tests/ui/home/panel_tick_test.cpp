/*
 * Drives the home page and its right panel from outside and checks what they write into labels,
 * colours, bars and curves. Both suites are aliases of one fixture. A test sets node data, ping,
 * counters or diagnostics on state() and src, calls a status() method or moves time on, and then
 * reads the widgets back. Time has two parts: clock().now is what durations and rates are computed
 * from, while advance() runs the timers, so a test of rates has to move both. Connection tests set
 * the nodes first and end with connected().
 */
#include <gtest/gtest.h>

#include "home_fixture.h"
#include "ui/pages/stats_page.h"
#include "ui/shell/toast.h"
#include "ui/widgets/info_tile.h"
#include "ui/widgets/rounded_frame.h"
#include "ui/widgets/sparkline.h"
#include "ui/widgets/thin_progress_bar.h"
#include "ui/widgets/toggle_switch.h"

namespace korvi::ui::testing {

using app::json;
using nodes::IoTotals, nodes::_server_key;
namespace {

using Panel = HomeTest;
using Tick = HomeTest;

// The bar is 1 - ms/400, held at 0.08 from below: 120 ms gives 0.7 and 200 ms gives 0.5. 368 ms is
// the exact point where the formula itself reaches 0.08, and 2000 ms would give -4, so both show
// 0.08. A missing ping is a case of its own, with a dash and an empty bar.
TEST_F(Panel, PingTextColourAndBar) {
  set_nodes({node("Латвия")});
  RightPanel& p = home->right_panel();
  EXPECT_EQ(text(p.rp_country()), "ЛАТВИЯ");
  EXPECT_EQ(text(p.rp_city()), "ЗАЩИЩЕНО · VMESS NONE");
  const struct {
    std::optional<int> ms;
    const char* text;
    const char* colour;
    double bar;
  } cases[] = {{std::nullopt, "—", "muted", 0.0}, {1, "1 мс", "pink", 1 - 1 / 400.0},
               {200, "200 мс", "red", 0.5},       {368, "368 мс", "red", 0.08},
               {2000, "2000 мс", "red", 0.08},    {120, "120 мс", "progress_violet", 0.7}};
  // Pings are stored under the server's key and not its index, so the key is derived from the
  // entry that state() holds.
  const std::string key = _server_key(state().servers[0]);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    state().set_ping(key, c.ms);
    status()._refresh_right_panel();
    EXPECT_EQ(text(p.rp_ping()), c.text);
    EXPECT_EQ(colour_key(p.rp_ping()), c.colour);
    EXPECT_NEAR(p.rp_bar()->value(), c.bar, 1e-9);
    // The bar takes the colour of the ping text, so the two can't disagree about how good a ping
    // is.
    EXPECT_EQ(p.rp_bar()->fill(), text_color(p.rp_ping()));
  }
}

// Twelve nodes are set with index 2 active, so both the limit of eight rows and the highlight of
// an inner row are visible.
TEST_F(Panel, QuickListShowsEightRowsWithCutNamesAndSelectsOnClick) {
  std::vector<json> nodes;
  for (int i = 0; i < 12; ++i) nodes.push_back(node("Страна номер " + std::to_string(i), "vmess", 1000 + i));
  // With an empty country the row falls back to the node's name, cut to its first 20 characters
  // without an ellipsis.
  nodes[0]["country"] = "";
  nodes[0]["name"] = "Очень длинное имя узла для списка";  // 33 characters
  set_nodes(nodes, 2);
  const auto rows = home->right_panel().quick_rows();
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0]->findChild<QLabel*>("name")->text(), QStringLiteral("Очень длинное имя уз"));
  EXPECT_EQ(rows[2]->fill(), col(P.surface));  // the active node
  EXPECT_EQ(rows[1]->fill(), col(P.card));
  EXPECT_EQ(colour_key(rows[2]->findChild<QLabel*>("name")), "accent");
  // No ping was set for this node, and a row without one shows a dash, as the panel's own ping
  // does.
  EXPECT_EQ(rows[3]->findChild<QLabel*>("ping")->text(), QStringLiteral("—"));

  // A click on a row's label picks that node; the list rebuilt meanwhile does not crash the click.
  QTest::mouseClick(rows[5]->findChild<QLabel*>("name"), Qt::LeftButton);
  // The row pointer was taken before the first click, so this second click also needs the row
  // object to have outlived that click.
  QTest::mouseClick(rows[5], Qt::LeftButton, {}, QPoint(4, 4));
  // One entry for each click: the label passes its click on to the row, and a click handled by
  // both would leave a third entry.
  EXPECT_EQ(src->selected, (std::vector<int>{5, 5}));
}

// The chip follows an order of precedence: the kill switch first, whatever the mode, then the
// mode's own text. The test walks through it by turning the switch off in proxy mode and again in
// TUN mode.
TEST_F(Panel, QuickKillSwitchChangesTheModeChipAndItsTwinOnTheSecurityPage) {
  set_mode("proxy");
  set_nodes({node("Чехия")});
  ToggleSwitch twin;  // the security page's switch of the same setting
  window->register_switch("kill", &twin);
  ToggleSwitch mode_switch;
  window->register_switch("mode", &mode_switch);
  // The sync copies the current settings into every registered switch: the kill switch is on at
  // this point, and in proxy mode the mode switch is off.
  status()._sync_switches();
  EXPECT_TRUE(twin.checked());
  EXPECT_FALSE(mode_switch.checked());
  EXPECT_EQ(text(w().chip_mode), "KILL SWITCH");

  ToggleSwitch* quick = home->right_panel().quick_switches().at("kill");
  quick->show();
  QTest::mouseClick(quick, Qt::LeftButton);
  EXPECT_FALSE(state().kill_switch_mode.load());
  // One click saves the settings once; updating the twin must not count as a second change and
  // save again.
  EXPECT_EQ(src->saves, 1);
  EXPECT_FALSE(twin.checked());
  EXPECT_EQ(text(w().chip_mode), "ПРОКСИ");
  EXPECT_EQ(colour_key(w().chip_mode), "muted");

  // Two clicks turn the switch on and off again, so it ends where it began, but the chip has been
  // rewritten under the new mode.
  set_mode("tun");
  QTest::mouseClick(quick, Qt::LeftButton);
  QTest::mouseClick(quick, Qt::LeftButton);
  EXPECT_FALSE(state().kill_switch_mode.load());
  EXPECT_EQ(text(w().chip_mode), "VPN · TUN");

  // Each quick switch changes its own setting: turning this one off leaves automatic failover on.
  ToggleSwitch* dns = home->right_panel().quick_switches().at("dns");
  dns->show();
  QTest::mouseClick(dns, Qt::LeftButton);
  EXPECT_FALSE(state().dns_leak_mode.load());
  EXPECT_TRUE(state().auto_failover_mode.load());
}

TEST_F(Panel, DiagnosticsLinesAndTheirEveryThirdTickOnTheProfilePage) {
  QLabel proxy, core, cores, firewall;
  // Attaching fills the labels at once, which is why the next lines can read them without a
  // refresh.
  status().attach_diagnostics({&proxy, &core, &cores, &firewall});
  EXPECT_EQ(proxy.text(), QStringLiteral("Системный прокси: ВЫКЛ"));
  EXPECT_EQ(colour_key(&proxy), "muted");
  EXPECT_EQ(core.text(), QStringLiteral("Ядро Xray: ОСТАНОВЛЕНО"));
  // The fields in order: who owns the system proxy, whether the core runs, the core used in proxy
  // mode, the core used in TUN mode, whether the proxy is system-wide, the firewall's state, and
  // an error text that is empty when there is none.
  src->diagnostics_ = {
      engine::ProxyState::ours,      true, "v2ray 4.34.0 — без REALITY", "sing-box 1.11.0", true,
      engine::FirewallState::active, {}};
  status()._refresh_diagnostics();
  EXPECT_EQ(cores.text(), QStringLiteral("Прокси: v2ray 4.34.0 — без REALITY\nTUN: sing-box 1.11.0"));
  EXPECT_EQ(firewall.text(), QStringLiteral("Брандмауэр: активен"));
  EXPECT_EQ(proxy.text(), QStringLiteral("Системный прокси: ВКЛ (туннель)"));
  EXPECT_EQ(colour_key(&proxy), "success_pink");
  EXPECT_EQ(core.text(), QStringLiteral("Ядро Xray: РАБОТАЕТ"));
  EXPECT_EQ(colour_key(&core), "success_pink");

  // Connected in TUN mode no Xray core runs.
  src->diagnostics_ = {engine::ProxyState::foreign,
                       false,
                       {},
                       {},
                       true,
                       engine::FirewallState::failed,
                       "Kill Switch: нет прав на брандмауэр — выдайте CAP_NET_ADMIN"};
  // Diagnostics are read on every third one-second tick and only while the profile page is shown.
  // Three seconds on another page must therefore leave the old text in place, although the source
  // has already changed.
  window->switch_page("servers");
  advance(3000);
  EXPECT_EQ(core.text(), QStringLiteral("Ядро Xray: РАБОТАЕТ"));  // not read while the page is hidden
  window->switch_page("profile");
  advance(3000);
  EXPECT_EQ(proxy.text(), QStringLiteral("Системный прокси: ВКЛ (сторонний)"));
  EXPECT_EQ(colour_key(&proxy), "progress_violet");
  EXPECT_EQ(core.text(), QStringLiteral("Ядро Xray: ОСТАНОВЛЕНО"));
  // A failed firewall reads as not active, with the error text added as a second line, and red
  // marks it as a failure.
  EXPECT_EQ(
      firewall.text(),
      QStringLiteral("Брандмауэр: не активен\nKill Switch: нет прав на брандмауэр — выдайте CAP_NET_ADMIN"));
  EXPECT_EQ(colour_key(&firewall), "red");
}

TEST_F(Panel, AProxyOnlyThisProgramReadsIsSaidPlainlyInProxyModeOnly) {
  QLabel proxy, core;
  // Only the first two lines are attached, so the refreshes in this test run with two null labels.
  status().attach_diagnostics({&proxy, &core, nullptr, nullptr});
  set_nodes({json{{"country", "Нидерланды"}, {"protocol", "vless"}}});
  const QString note = QStringLiteral(
      "Системный прокси: этот рабочий стол не поддерживается — укажите 127.0.0.1:41089 в программах");
  for (const bool system_wide : {false, true}) {
    for (const std::string mode : {"proxy", "tun"}) {
      SCOPED_TRACE(mode + (system_wide ? " system-wide" : " local only"));
      set_mode(mode);
      src->diagnostics_ = {mode == "proxy" ? engine::ProxyState::ours : engine::ProxyState::off,
                           true,
                           {},
                           {},
                           system_wide,
                           engine::FirewallState::inactive,
                           {}};
      // Connecting shows the toast and also refreshes the proxy line; nothing else in the loop
      // asks for a refresh.
      connected();
      const bool said = mode == "proxy" && !system_wide;
      // Comparing the match with `said` checks both directions: the hint must appear in one
      // combination and be absent in the other three. That one combination runs first, so the
      // later passes also prove that its toast was replaced.
      EXPECT_EQ(window->toast_frame()->label()->text() ==
                    QStringLiteral("Укажите прокси 127.0.0.1:41089 в программах"),
                said)
          << window->toast_frame()->label()->text().toStdString();
      EXPECT_EQ(proxy.text() == note, said) << proxy.text().toStdString();
      EXPECT_EQ(w().title_lbl->text(), QStringLiteral("ЗАЩИЩЕНО"));
      teardown_flags();
    }
  }
}

TEST_F(Tick, TimerRatesAndCountersThenTheResetAfterDisconnect) {
  set_mode("proxy");
  set_nodes({node("Австрия")});
  src->totals = IoTotals{1'000'000, 500'000};
  start_connecting();
  connected();
  // Later times are set as offsets from this one, so each tick sees exactly one second pass,
  // however long the test really takes.
  const double t0 = clock().now;
  for (int s = 1; s <= 3; ++s) {
    clock().now = t0 + s;
    // Each step adds 2048 bytes down and 1024 up to the last totals. Over one second that is 2.0
    // KB/s and 1.0 KB/s, whatever the starting counters were.
    src->totals = IoTotals{1'000'000 + 2048ull * s, 500'000 + 1024ull * s};
    advance(1000);
  }
  EXPECT_EQ(text(w().timer_lbl), "00:00:03");
  EXPECT_EQ(text(window->side_status().line), "Австрия · 00:00:03");
  EXPECT_EQ(text(w().dl_val), "2.0 KB/s");
  EXPECT_EQ(text(w().up_val), "1.0 KB/s");
  const QPolygonF curve = w().dl_spark->line_points();
  ASSERT_FALSE(curve.isEmpty());
  // Widget coordinates grow downwards, so a higher rate has a smaller y.
  EXPECT_LT(curve.last().y(), curve.first().y());  // the latest rate rises above the zeros

  // A counter that goes backwards (an adapter reset) gives 0, never a negative rate.
  clock().now = t0 + 4;
  // The received counter falls from 1,006,144 to 10. Subtracted as unsigned numbers, that would
  // wrap round to an enormous rate.
  src->totals = IoTotals{10, 10};
  advance(1000);
  EXPECT_EQ(text(w().dl_val), "0.0 B/s");

  const QPolygonF at_disconnect = w().dl_spark->line_points();
  user_disconnect();
  EXPECT_EQ(text(w().timer_lbl), "00:00:00");
  // The reset after a disconnect writes "0.0 KB/s", while a measured rate of zero reads "0.0 B/s".
  EXPECT_EQ(text(w().dl_val), "0.0 KB/s");
  EXPECT_EQ(text(w().up_val), "0.0 KB/s");
  clock().now = t0 + 10;
  advance(3000);
  // The curve stays until the next connection, though the history now gets zeros.
  EXPECT_EQ(w().dl_spark->line_points(), at_disconnect);
  EXPECT_EQ(src->down_history().back(), 0.0);
}

TEST_F(Tick, HoursAreNotWrapped) {
  set_nodes({node("Исландия")});
  start_connecting();
  connected();
  // Set after connected(), and 360,061 seconds back: 100 hours, 1 minute and 1 second. The clock
  // itself is not moved, so the result is exact.
  state().session_start = clock().now - 100 * 3600 - 61;
  advance(1000);
  EXPECT_EQ(text(w().timer_lbl), "100:01:01");
  EXPECT_EQ(text(window->side_status().line), "Исландия · 100:01:01");
}

TEST_F(Tick, StatisticsAndSecurityPagesShowWhatTheDisplayWrites) {
  auto* stats = dynamic_cast<StatsPage*>(window->page("stats"));
  ASSERT_NE(stats, nullptr);
  set_mode("proxy");
  set_nodes({node("Австрия")});
  EXPECT_EQ(stats->node_label()->text(), QStringLiteral("Австрия\nVMESS NONE"));
  src->totals = IoTotals{1000, 1000};
  start_connecting();
  connected();
  clock().now += 1;
  // The speed tile adds both directions, 3072 + 1024 = 4096 bytes in a second, or 4.0 KB/s. The
  // two totals count from the 1000 bytes present at the start of the session.
  src->totals = IoTotals{1000 + 3072, 1000 + 1024};
  advance(1000);
  EXPECT_EQ(stats->speed()->text(), QStringLiteral("4.0 KB/s"));
  EXPECT_EQ(colour_key(stats->speed()->value_label()), "accent");
  EXPECT_EQ(stats->stat_down()->text(), QStringLiteral("3.00 KB"));
  EXPECT_EQ(colour_key(stats->stat_down()->value_label()), "accent");
  EXPECT_EQ(stats->stat_up()->text(), QStringLiteral("1.00 KB"));
  EXPECT_EQ(colour_key(stats->stat_up()->value_label()), "purple");

  status()._apply_latency(42);
  EXPECT_EQ(stats->ping()->text(), QStringLiteral("42 ms"));
  EXPECT_EQ(w().st_ping->text(), QStringLiteral("42 ms"));
  EXPECT_EQ(colour_key(w().st_ping->value_label()), "pink");
  // Without a latency the two pages differ: the statistics page keeps its unit after the dash, the
  // home page shows the dash alone.
  status()._apply_latency(std::nullopt);
  EXPECT_EQ(stats->ping()->text(), QStringLiteral("— ms"));
  EXPECT_EQ(w().st_ping->text(), QStringLiteral("—"));
  EXPECT_EQ(colour_key(w().st_ping->value_label()), "muted");

  user_disconnect();
  EXPECT_EQ(stats->stat_down()->text(), QStringLiteral("0.00 B"));
  EXPECT_EQ(colour_key(stats->stat_down()->value_label()), "text");
  EXPECT_EQ(stats->speed()->text(), QStringLiteral("0.0 B/s"));
  EXPECT_EQ(colour_key(stats->speed()->value_label()), "muted");

  // The security page's diagnostic lines, refreshed when it is shown.
  src->diagnostics_ = {engine::ProxyState::foreign, false, {}, {}, true, engine::FirewallState::inactive, {}};
  // Switching to the page is enough to refresh its lines; no timer is advanced here.
  window->switch_page("profile");
  auto* proxy = window->findChild<QLabel*>(QStringLiteral("_diag_proxy_lbl"));
  auto* core = window->findChild<QLabel*>(QStringLiteral("_diag_xray_lbl"));
  ASSERT_TRUE(proxy && core);
  EXPECT_EQ(proxy->text(), QStringLiteral("Системный прокси: ВКЛ (сторонний)"));
  EXPECT_EQ(colour_key(proxy), "progress_violet");
  EXPECT_EQ(core->text(), QStringLiteral("Ядро Xray: ОСТАНОВЛЕНО"));
  auto* firewall = window->findChild<QLabel*>(QStringLiteral("_diag_fw_lbl"));
  ASSERT_TRUE(firewall);
  EXPECT_EQ(firewall->text(), QStringLiteral("Брандмауэр: не активен"));
}

}  // namespace
}  // namespace korvi::ui::testing
