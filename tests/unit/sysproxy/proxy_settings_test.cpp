/*
 * Checks how ProxySettings takes over the system proxy values and gives them back, using an
 * in-memory settings store in place of the real one. Most tests follow one cycle: enable() writes
 * the current values to proxy_backup.json and then puts the program's own proxy in the store,
 * while restore() or heal_on_startup() brings the old values back and deletes the backup. The
 * store and the backup file are the two pieces of state that must agree, so tests damage, remove
 * or block one and look at the other. The ProxyRules tests at the end check only how stored values
 * are interpreted, with no enable() and no backup.
 */
#include "sysproxy/proxy_settings.h"

#include <gtest/gtest.h>

#include "platform/fake/internet_settings_memory.h"
#include "sysproxy_fixture.h"

namespace korvi {

using app::json;
using sysproxy::HealResult, sysproxy::ProxyError, sysproxy::ProxyItem, sysproxy::ProxySettings,
    sysproxy::ProxyValues, sysproxy::RestoreResult;
namespace {

using platform::MemoryInternetSettings;

// Pairs a number with type code 4. The code is part of the item, so comparing against dword(1)
// fails for a value 1 stored under another type.
ProxyItem dword(int v) {
  return {json(v), json(4)};
}
// Pairs a text with type code 1, the same pair that BackupFileFormat expects to see written as
// "value" and "type".
ProxyItem sz(const std::string& v) {
  return {json(v), json(1)};
}

// Names a state for the trace output and lists the values present in it. A value left out of the
// list is absent from the store, which is different from being zero or empty.
struct UserState {
  const char* name;
  std::vector<std::pair<std::string, ProxyItem>> values;
};

// What users have before they connect.
const std::vector<UserState> kUserStates = {
    {"nothing at all", {}},
    {"switched off", {{"ProxyEnable", dword(0)}}},
    {"PAC script",
     {{"ProxyEnable", dword(0)},
      {"AutoConfigURL", sz("http://wpad.corp.example/proxy.pac")},
      {"ProxyAutoDetect", dword(1)}}},
    {"corporate proxy",
     {{"ProxyEnable", dword(1)},
      {"ProxyServer", sz("proxy.corp.example:3128")},
      {"ProxyOverride", sz("*.corp.example;<local>")}}},
    {"odd types kept",
     {{"ProxyEnable", ProxyItem{json(1), json(11)}},
      {"ProxyServer", ProxyItem{json("%HOST%:8080"), json(2)}},
      {"ProxyAutoDetect", ProxyItem{json("0a0b"), json(3)}}}},
};

// Gives each test an empty store and a ProxySettings working on it. Both are built before SetUp
// points the data directory at the temporary folder, yet the tests expect the backup in that
// folder, so the default backup path must not be fixed at construction.
class ProxySettingsTest : public test::SysproxyTest {
 protected:
  // Adds the listed values without clearing others, so it gives the exact state only on a store
  // that is still empty.
  void load(const UserState& state) {
    for (const auto& [name, item] : state.values) store_.put(name, item);
  }
  // Spells out the values the program writes, types included. The PAC address has to be gone, and
  // ProxyAutoDetect is not looked at because enable() leaves it as the user had it.
  void expect_ours() {
    ProxyValues v = store_.read();
    EXPECT_TRUE(proxy_.is_ours(v));
    EXPECT_EQ(v.item("ProxyEnable"), dword(1));
    EXPECT_EQ(v.item("ProxyServer"), sz("http=127.0.0.1:41089;https=127.0.0.1:41089"));
    EXPECT_EQ(v.item("ProxyOverride"), sz("localhost;127.0.0.1;<local>"));
    EXPECT_EQ(v.item("AutoConfigURL"), std::nullopt);
  }

  // Must stay declared before proxy_, which is constructed from it; members are initialised in
  // declaration order.
  MemoryInternetSettings store_;
  ProxySettings proxy_{store_};
};

// Each state gets a new store, but the data directory is shared by the whole loop. The check that
// restore() deletes the backup therefore matters for the next round too, since enable() would keep
// a backup it found there.
TEST_F(ProxySettingsTest, ConnectThenDisconnectGivesBackExactlyWhatTheUserHad) {
  for (const auto& state : kUserStates) {
    SCOPED_TRACE(state.name);
    MemoryInternetSettings store;
    ProxySettings proxy(store);
    for (const auto& [name, item] : state.values) store.put(name, item);
    const ProxyValues before = store.read();

    // Connecting removes the PAC address but leaves auto-detection alone, and however many values
    // it writes, the system is notified once.
    ASSERT_EQ(proxy.enable(), std::nullopt);
    EXPECT_TRUE(proxy.is_ours());
    EXPECT_EQ(store.read().item("AutoConfigURL"), std::nullopt);
    EXPECT_EQ(store.read().item("ProxyAutoDetect"), before.item("ProxyAutoDetect"));
    EXPECT_TRUE(std::filesystem::exists(backup()));
    EXPECT_EQ(store.notify_count(), 1);

    RestoreResult r = proxy.restore();
    EXPECT_TRUE(r.from_backup);
    EXPECT_EQ(r.error, std::nullopt);
    // Compares the whole set, so absent values must be absent again and unusual type codes, such
    // as 11 on ProxyEnable, must survive the trip through JSON.
    EXPECT_EQ(store.read(), before);
    EXPECT_FALSE(std::filesystem::exists(backup()));
    EXPECT_EQ(store.notify_count(), 2);
  }
  // An ordinary connect and disconnect writes nothing to the log, for whichever starting state.
  EXPECT_EQ(app_log(), "");
}

// Pins the file byte for byte: five names in a fixed order, null for an absent value, two-space
// indents, Cyrillic written as is and a newline at the end. The nulls matter because restore()
// needs them to know which values to remove; a file lacking names is refused in the damaged backup
// test.
TEST_F(ProxySettingsTest, BackupFileFormat) {
  store_.put("ProxyEnable", dword(1));
  store_.put("ProxyServer", sz("прокси.пример:8080"));
  proxy_.backup_current();
  EXPECT_EQ(read(backup()),
            "{\n"
            "  \"ProxyEnable\": {\n    \"value\": 1,\n    \"type\": 4\n  },\n"
            "  \"ProxyServer\": {\n    \"value\": \"прокси.пример:8080\",\n    \"type\": 1\n  },\n"
            "  \"ProxyOverride\": null,\n"
            "  \"AutoConfigURL\": null,\n"
            "  \"ProxyAutoDetect\": null\n"
            "}\n");
}

// At the second enable() the store already holds the program's own values. Backing those up would
// overwrite the corporate proxy saved the first time, and the later restore would have nothing of
// the user's to return.
TEST_F(ProxySettingsTest, SecondConnectKeepsTheFirstBackup) {
  load(kUserStates[3]);
  const ProxyValues user = store_.read();
  ASSERT_EQ(proxy_.enable(), std::nullopt);
  const std::string first = read(backup());
  ASSERT_EQ(proxy_.enable(), std::nullopt);
  EXPECT_EQ(read(backup()), first);
  expect_ours();
  EXPECT_TRUE(proxy_.restore().from_backup);
  EXPECT_EQ(store_.read(), user);
}

// Replaces a good backup with a bad one after connecting. In each case restore() reports that the
// backup was not used, which is not an error, then takes out the program's values and deletes the
// file.
TEST_F(ProxySettingsTest, DamagedBackupFallsBackToSwitchingOffOurProxy) {
  struct Case {
    const char* text;
    bool logged;
  };
  // The flag separates two kinds of refusal. Text that does not parse and items of the wrong shape
  // are logged as damage, while valid JSON that lacks the names, or that holds the program's own
  // proxy, is passed over without that line.
  const Case cases[] = {
      {"{}", false},
      {"[1, 2]", false},
      {"{\"ProxyEnable\": null}", false},
      {"{\"ProxyEnable\": nu", true},
      {"\xff\xfe garbage", true},
      // All names, but an item the store cannot write back.
      {R"({"ProxyEnable": {"value": "1", "type": 4}, "ProxyServer": null, "ProxyOverride": null,
           "AutoConfigURL": null, "ProxyAutoDetect": null})",
       true},
      {R"({"ProxyEnable": {"value": 0}, "ProxyServer": null, "ProxyOverride": null,
           "AutoConfigURL": null, "ProxyAutoDetect": null})",
       true},
      // A backup holding the program's own values would leave them switched on.
      {R"({"ProxyEnable": {"value": 1, "type": 4},
           "ProxyServer": {"value": "http=127.0.0.1:41089;https=127.0.0.1:41089", "type": 1},
           "ProxyOverride": null, "AutoConfigURL": null, "ProxyAutoDetect": null})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Only this case's lines: the log stays open, and Windows keeps an open file's name until it is closed.
    const std::size_t mark = app_log().size();
    MemoryInternetSettings store;
    ProxySettings proxy(store);
    // The PAC address is set twice on purpose. The first is removed by enable(); the second
    // appears while connected, and the fallback must leave it in place because the program did not
    // write it.
    store.put("AutoConfigURL", sz("http://wpad/pac"));
    ASSERT_EQ(proxy.enable(), std::nullopt);
    store.put("AutoConfigURL", sz("http://set-meanwhile/pac"));
    write(backup(), c.text);

    RestoreResult r = proxy.restore();
    EXPECT_FALSE(r.from_backup);
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(backup()));
    ProxyValues v = store.read();
    // Switching off writes 0 to ProxyEnable, whereas the server and the override are removed
    // altogether.
    EXPECT_EQ(v.item("ProxyEnable"), dword(0));
    EXPECT_EQ(v.item("ProxyServer"), std::nullopt);
    EXPECT_EQ(v.item("ProxyOverride"), std::nullopt);
    EXPECT_EQ(v.item("AutoConfigURL"), sz("http://set-meanwhile/pac"));
    EXPECT_EQ(app_log().find("Копия настроек прокси повреждена: ", mark) != std::string::npos, c.logged)
        << app_log();
  }
}

TEST_F(ProxySettingsTest, RestoreWithoutBackupLeavesSomeoneElsesProxyAlone) {
  const ProxyItem other_tool = sz("127.0.0.1:8888");
  for (bool enabled : {true, false}) {
    store_.put("ProxyEnable", dword(enabled ? 1 : 0));
    store_.put("ProxyServer", other_tool);
    const ProxyValues before = store_.read();
    EXPECT_FALSE(proxy_.restore().from_backup);
    EXPECT_EQ(proxy_.disable_ours(), std::nullopt);
    HealResult h = proxy_.heal_on_startup();
    EXPECT_FALSE(h.healed);
    EXPECT_EQ(store_.read(), before);
  }
}

// Uses the PAC state, where healing has to bring back a value that enable() removed as well as
// undo those it wrote.
TEST_F(ProxySettingsTest, HealAfterCrashPutsTheUserValuesBack) {
  load(kUserStates[2]);
  const ProxyValues user = store_.read();
  ASSERT_EQ(proxy_.enable(), std::nullopt);
  // The program dies here; the next start heals.
  HealResult h = proxy_.heal_on_startup();
  EXPECT_TRUE(h.healed);
  EXPECT_EQ(h.error, std::nullopt);
  EXPECT_EQ(store_.read(), user);
  EXPECT_FALSE(std::filesystem::exists(backup()));
  EXPECT_NE(app_log().find("Обнаружен зависший системный прокси — восстанавливаем настройки."),
            std::string::npos);
  // Nothing left to heal on the start after that.
  EXPECT_FALSE(proxy_.heal_on_startup().healed);
}

// The program's server is still recorded but switched off, so there is no stuck proxy and healed
// stays false. Its server and override are cleared with one notification, the PAC address stays,
// and the backup file is neither used nor deleted.
TEST_F(ProxySettingsTest, HealWithOurProxySwitchedOffRemovesOnlyItsTraces) {
  store_.put("ProxyEnable", dword(0));
  store_.put("ProxyServer", sz("http=127.0.0.1:41089;https=127.0.0.1:41089"));
  store_.put("ProxyOverride", sz("localhost;127.0.0.1;<local>"));
  store_.put("AutoConfigURL", sz("http://wpad/pac"));
  write(backup(), "{\"stale\": true}");

  HealResult h = proxy_.heal_on_startup();
  EXPECT_FALSE(h.healed);
  ProxyValues v = store_.read();
  EXPECT_EQ(v.item("ProxyEnable"), dword(0));
  EXPECT_EQ(v.item("ProxyServer"), std::nullopt);
  EXPECT_EQ(v.item("ProxyOverride"), std::nullopt);
  EXPECT_EQ(v.item("AutoConfigURL"), sz("http://wpad/pac"));
  EXPECT_TRUE(std::filesystem::exists(backup()));
  EXPECT_EQ(store_.notify_count(), 1);
}

TEST_F(ProxySettingsTest, FailedEnablePutsBackWhatItHadWritten) {
  load(kUserStates[3]);
  const ProxyValues user = store_.read();
  // The number is how many writes succeed before one fails: 0 fails at once, 3 fails with several
  // values already changed. Failing once lets the writes that put the old values back succeed; a
  // lasting failure would block them too.
  for (int written : {0, 1, 3}) {
    SCOPED_TRACE(written);
    store_.fail_writes_after(written, /*once=*/true);
    ProxyError err = proxy_.enable();
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(*err, "Отказано в доступе.");
    EXPECT_EQ(store_.read(), user);
    EXPECT_FALSE(proxy_.is_ours());
  }
}

TEST_F(ProxySettingsTest, RestoreWriteFailures) {
  load(kUserStates[3]);
  const ProxyValues user = store_.read();
  ASSERT_EQ(proxy_.enable(), std::nullopt);
  // Without the once flag the failure lasts, so neither the backup values nor the fallback can be
  // written until the -1 below lifts it.
  store_.fail_writes_after(0);
  RestoreResult r = proxy_.restore();
  EXPECT_FALSE(r.from_backup);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(*r.error, "Отказано в доступе.");
  EXPECT_NE(app_log().find("Ошибка восстановления прокси: Отказано в доступе."), std::string::npos);
  // The backup is the only copy of the user's values; it stays for the next try.
  EXPECT_TRUE(std::filesystem::exists(backup()));

  // A heal that cannot write passes the failure out and still says what it found.
  HealResult h = proxy_.heal_on_startup();
  EXPECT_TRUE(h.healed);
  EXPECT_TRUE(h.error.has_value());

  // With writes working again the same backup still serves, which shows that the two failed
  // attempts did not use it up.
  store_.fail_writes_after(-1);
  EXPECT_TRUE(proxy_.heal_on_startup().healed);
  EXPECT_EQ(store_.read(), user);
  EXPECT_FALSE(std::filesystem::exists(backup()));
}

TEST_F(ProxySettingsTest, BackupThatCannotBeSavedIsLoggedAndEnableGoesOn) {
  MemoryInternetSettings store;
  // The parent folder does not exist, so the backup cannot be created. Connecting still succeeds,
  // at the price that the later restore can only remove the program's values.
  ProxySettings proxy(store, dir_.path() / "missing" / "proxy_backup.json");
  ASSERT_EQ(proxy.enable(), std::nullopt);
  EXPECT_TRUE(proxy.is_ours());
  EXPECT_NE(app_log().find("Не удалось сохранить копию настроек прокси: "), std::string::npos);
  // Without a backup only the program's traces go.
  EXPECT_FALSE(proxy.restore().from_backup);
  EXPECT_FALSE(proxy.is_enabled());
  EXPECT_EQ(store.read().item("ProxyServer"), std::nullopt);
}

TEST(ProxyRules, OursMeansSwitchedOnAndPointingAtOurPorts) {
  MemoryInternetSettings store;
  ProxySettings proxy(store);
  struct Case {
    std::optional<ProxyItem> enable;
    std::optional<ProxyItem> server;
    bool mentions;
    bool ours;
  };
  const Case cases[] = {
      {dword(1), sz("http=127.0.0.1:41089;https=127.0.0.1:41089"), true, true},
      {dword(1), sz("socks=127.0.0.1:41088"), true, true},
      {dword(0), sz("127.0.0.1:41089"), true, false},
      {dword(1), sz("127.0.0.1:4108"), false, false},
      {dword(1), sz("localhost:41089"), false, false},
      {dword(1), std::nullopt, false, false},
      {ProxyItem{json("1"), json(1)}, sz("127.0.0.1:41089"), true, false},
      {std::nullopt, sz("127.0.0.1:41089"), true, false},
  };
  // Putting an empty optional removes the value, so nothing from the previous case carries over in
  // the shared store.
  for (const auto& c : cases) {
    store.put("ProxyEnable", c.enable);
    store.put("ProxyServer", c.server);
    ProxyValues v = store.read();
    EXPECT_EQ(proxy._mentions_our_ports(v), c.mentions) << proxy.to_json(v).dump();
    EXPECT_EQ(proxy.is_ours(v), c.ours) << proxy.to_json(v).dump();
  }
}

TEST(ProxyRules, HttpProxyTheSystemPointsAt) {
  MemoryInternetSettings store;
  ProxySettings proxy(store);
  struct Case {
    std::optional<ProxyItem> enable;
    std::optional<ProxyItem> server;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {dword(1), sz("proxy.corp.example:3128"), "http://proxy.corp.example:3128"},
      {dword(1), sz("ftp=f:21;http=127.0.0.1:41089;https=127.0.0.1:41089"), "http://127.0.0.1:41089"},
      {dword(1), sz("socks=127.0.0.1:41088"), std::nullopt},
      {dword(0), sz("proxy.corp.example:3128"), std::nullopt},
      {dword(1), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    store.put("ProxyEnable", c.enable);
    store.put("ProxyServer", c.server);
    EXPECT_EQ(proxy.http_proxy_url(), c.url);
  }
}

}  // namespace
}  // namespace korvi
