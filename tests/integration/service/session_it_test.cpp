#include "fixture.h"
#include "service/account_view.h"
#include "service/cloud_client.h"

namespace korvi::service {

using app::json;
using nodes::AppState, nodes::NodeStore, nodes::NodeStorePaths;
namespace {

TEST_F(ServiceFixture, SignInKeepsTheServiceSpellingAndStoresTheTokenProtected) {
  display.password_field = TEST_PASSWORD;
  session->_do_login("  tester ", TEST_PASSWORD);
  // The ui has not been pumped yet, so the first sign-in is still unfinished; this call must send
  // nothing, which the count of one request below proves.
  session->_do_login("  tester ", TEST_PASSWORD);  // Enter pressed twice
  ASSERT_TRUE(test::pump_until(ui, [this] { return !state._logging_in.load(); }));
  tokens.insert(state.auth_token);
  EXPECT_EQ(standin.count_requests("/api/v1/auth/login"), 1u);

  EXPECT_FALSE(state.auth_token.empty());
  // The login was typed with spaces and a small letter; the state takes the name from the
  // service's answer.
  EXPECT_EQ(state.auth_login, "Tester");
  EXPECT_TRUE(state.auth_vip);
  EXPECT_EQ(state.auth_vip_days, 5);
  EXPECT_EQ(display.last_toast()->text, "Вы вошли как Tester");
  // Success empties the field. A refused sign-in keeps the text, as the next test checks.
  EXPECT_EQ(display.password_field, std::string());
  ASSERT_TRUE(display.card);
  EXPECT_EQ(display.card->badge, "T");

  json file = servers_file();
  EXPECT_EQ(file["auth_login"], "Tester");
  // The three checks belong together: a missing or empty value would also differ from the token in
  // memory, so the last check proves protection only after the first two.
  ASSERT_TRUE(file["auth_token"].is_string());
  EXPECT_FALSE(file["auth_token"].get<std::string>().empty());
  EXPECT_NE(file["auth_token"], state.auth_token);

  // The sign-in body and headers as the service sees them.
  bool seen = false;
  // The loop skips other paths and would pass without checking anything if no sign-in was
  // recorded; the flag rules that out.
  for (const auto& r : standin.requests()) {
    if (r["path"] != "/api/v1/auth/login") continue;
    seen = true;
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["user_agent"], "ZERODODO/1.6");
    EXPECT_EQ(r["accept"], "application/json");
    EXPECT_EQ(r["content_type"], "application/json; charset=utf-8");
    EXPECT_EQ(r["proxy"], false);
  }
  EXPECT_TRUE(seen);

  // The status line follows from the refresh that the sign-in starts.
  std::string expected =
      "VIP активен · до " + *vip_date(json(vip_until)) + " · осталось 5 дн. · аккаунт Tester";
  // The refresh runs on its own after the sign-in, so the text is waited for and not read at once.
  ASSERT_TRUE(test::pump_until(ui, [&] { return display.vip_line == expected; })) << display.vip_line;
  EXPECT_EQ(display.vip_tone, app::Tone::success);

  // A restart reads the session back before any answer.
  AppState restarted;
  // The second store fills a separate state but uses the same protection object, which it needs to
  // turn the stored text back into the token. No request is made here, so the values can come only
  // from the file.
  NodeStore again(restarted, *protection, NodeStorePaths{data / "servers.json", {}});
  again.load_servers();
  EXPECT_EQ(restarted.auth_token, state.auth_token);
  EXPECT_EQ(restarted.auth_login, "Tester");
  EXPECT_FALSE(restarted.auth_banned);
}

TEST_F(ServiceFixture, RefusedSignInShowsTheServiceErrorCut) {
  sign_in("tester", "wrong-password");
  EXPECT_EQ(display.login_error, "Неверный логин или пароль");
  EXPECT_EQ(display.password_field, std::string("wrong-password"));
  EXPECT_TRUE(state.auth_token.empty());

  std::string long_error;
  // 300 letters of two bytes each make 600 bytes, well over the 240 that are shown. The cut counts
  // bytes, and as 240 is even it falls between two letters.
  for (int i = 0; i < 300; ++i) long_error += "ы";
  standin.admin("/admin/login-error", json{{"error", long_error}});
  sign_in("nobody", TEST_PASSWORD);
  EXPECT_EQ(display.login_error, long_error.substr(0, 240));  // 120 two-byte letters
  EXPECT_TRUE(state.auth_token.empty());
  // Both a missing key and an empty text mean that no token is stored. The contains check comes
  // first because reading a string from a missing key would throw.
  EXPECT_FALSE(servers_file().contains("auth_token") &&
               !servers_file()["auth_token"].get<std::string>().empty());
}

TEST_F(ServiceFixture, ServiceDownDuringSignIn) {
  std::string base = standin.base_url();
  standin.stop();
  sign_in();
  EXPECT_EQ(display.login_error, "Сервис недоступен — проверьте интернет и повторите");
  EXPECT_EQ(display.login_button_text, "ВОЙТИ");
  EXPECT_TRUE(display.login_button_enabled);
  EXPECT_NE(app_log().find("Сервис недоступен (" + base + "/api/v1/auth/login): "), std::string::npos);
}

TEST_F(ServiceFixture, ExpiredTokenEndsTheSessionButAnHttpErrorDoesNot) {
  sign_in();
  ASSERT_FALSE(state.auth_token.empty());
  std::string token = state.auth_token;
  // Set by hand, so that the end of the session has a connection to drop; disconnects counts how
  // often that was asked for.
  state.is_connected = true;

  // An HTTP 500 says nothing about the token, so the session and the connection must both outlive
  // it.
  standin.set_fault("500");
  session->_refresh_account_async();
  wait_workers();
  EXPECT_EQ(state.auth_token, token);
  EXPECT_EQ(disconnects, 0);
  std::string log = app_log();
  EXPECT_NE(log.find("Сервис недоступен (" + standin.base_url() + "/api/v1/auth/me): HTTP Error 500"),
            std::string::npos)
      << log;
  // The token travels in the query of this request; the logged address ends at the path.
  EXPECT_EQ(log.find(token), std::string::npos);

  standin.set_fault("none");
  // From here the service itself answers that the token is not valid, and only that ends the
  // session.
  standin.admin("/admin/revoke", json{{"login", "Tester"}});
  session->_refresh_account_async();
  ASSERT_TRUE(test::pump_until(ui, [this] { return state.auth_token.empty(); }));
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(display.last_toast()->text, "Сессия истекла — войдите снова");
  // The keys stay in the file with empty texts: a missing key would read as null and fail this
  // comparison.
  EXPECT_EQ(servers_file()["auth_token"], "");
  EXPECT_EQ(servers_file()["auth_login"], "");
}

TEST_F(ServiceFixture, SignOutWhileConnectedRevokesAndFallsBackToTheDeviceStatus) {
  sign_in();
  std::string token = state.auth_token;
  state.is_connected = true;
  session->_do_logout();
  // Checked before any pumping: the local sign-out does not wait for the service.
  EXPECT_TRUE(state.auth_token.empty());
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(display.last_toast()->text, "Вы вышли из аккаунта");
  wait_workers();
  EXPECT_EQ(standin.count_requests("/api/v1/auth/logout"), 1u);
  // With no token left the status is asked for by device, and this device is linked to no account.
  EXPECT_EQ(display.vip_line, "Устройство не привязано — войдите в аккаунт по логину и паролю");
  EXPECT_EQ(display.vip_tone, app::Tone::muted);
  // The service no longer knows the token.
  auto answer = cloud_json(standin.base_url() + AUTH_ME_PATH + "?token=" + token, std::nullopt, 5.0);
  // An answer must be there, with ok false: a failed call would give no answer and would not show
  // that the token was revoked.
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer_flag(*answer, "ok"));

  // Signing out with the service down still signs out locally.
  sign_in();
  // Stopped only after the second sign-in, which needs the service.
  standin.stop();
  session->_do_logout();
  EXPECT_TRUE(state.auth_token.empty());
  wait_workers();
  // Not the text seen after the first sign-out: the device could not be looked up, so only what is
  // known locally is shown.
  EXPECT_EQ(display.vip_line, "Не выполнен вход — войдите на вкладке «Аккаунт»");
}

TEST_F(ServiceFixture, StatusLineRowsFromTheService) {
  // Signed out, a device the administrator linked shows that account.
  state.device_id = LINKED_DEVICE;
  session->_refresh_vip_async();
  wait_workers();
  EXPECT_EQ(display.vip_line,
            "VIP активен · до " + *vip_date(json(vip_until)) + " · осталось 5 дн. · аккаунт Tester");
  EXPECT_FALSE(state.auth_vip);  // nothing applied while signed out

  standin.admin("/admin/account", json{{"login", "Tester"}, {"banned", true}});
  session->_refresh_vip_async();
  wait_workers();
  EXPECT_EQ(display.vip_line, "Доступ заблокирован администратором");
  EXPECT_EQ(display.vip_tone, app::Tone::error);
  EXPECT_FALSE(state.auth_banned);  // a ban seen by device changes only the text

  // The ban is lifted and VIP taken away together, so the sign-in that follows leads to the line
  // for basic access.
  standin.admin("/admin/account", json{{"login", "Tester"}, {"banned", false}, {"vip", false}});
  sign_in();
  wait_workers();
  EXPECT_EQ(display.vip_line, "Аккаунт Tester · VIP не активен (базовый доступ)");
  EXPECT_EQ(display.vip_tone, app::Tone::accent);

  // With the service failing, the status line falls back to what is known locally.
  standin.set_fault("500");
  session->_refresh_vip_async();
  wait_workers();
  // Built from the state alone, hence other words than the service's line above for the same
  // account.
  EXPECT_EQ(display.vip_line, "Вход выполнен: Tester · базовый доступ");
  EXPECT_FALSE(state.auth_token.empty());
}

TEST_F(ServiceFixture, SessionCheckThatTimesOutKeepsTheSession) {
  sign_in();
  wait_workers();
  standin.set_fault("hang");
  auto started = std::chrono::steady_clock::now();
  session->_refresh_account_async();
  // The wait is given 30 s because the check alone is expected to take 9 s or more.
  ASSERT_TRUE(test::pump_until(
      ui, [this] { return session->workers_in_flight() == 0; }, std::chrono::seconds(30)));
  // A call that failed at once would keep the session too; the lower bound shows that the time-out
  // was really reached.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
  EXPECT_FALSE(state.auth_token.empty());
  standin.set_fault("none");
}

}  // namespace
}  // namespace korvi::service

namespace korvi::service {

using app::json;
using nodes::AppState, nodes::NodeStore, nodes::NodeStorePaths;
namespace {

// A token stored as plain text must be accepted as it is, survive a refresh, and be protected once
// the file is saved again.
TEST_F(ServiceFixture, PlainTokenFromAnOlderFileStillSignsInAndIsStoredProtectedAtTheNextSave) {
  sign_in();
  std::string token = state.auth_token;
  json file = servers_file();
  file["auth_token"] = token;  // as an earlier version wrote it
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is loaded below.
  std::ofstream(data / "servers.json") << file.dump(4);

  AppState restarted;
  NodeStore again(restarted, *protection, NodeStorePaths{data / "servers.json", {}});
  again.load_servers();
  EXPECT_EQ(restarted.auth_token, token);
  test::RecordingServiceDisplay shown;
  ManualUiTimers later;
  AccountHooks saving;
  saving.save_servers = [&] { return again.save_servers(); };
  // This session works on the restarted state with its own display, timers and save hook, so the
  // fixture's session has no part in it. It is declared after the objects it refers to and is
  // therefore destroyed before them.
  AccountSession resumed(restarted, ui, shown, shown, later, opener, saving);
  EXPECT_TRUE(resumed._account_logged_in());
  resumed._refresh_account_async();
  ASSERT_TRUE(test::pump_until(ui, [&] { return shown.card.has_value(); }));
  EXPECT_EQ(restarted.auth_token, token);
  EXPECT_TRUE(restarted.auth_vip);
  ASSERT_TRUE(test::pump_until(ui, [&] { return resumed.workers_in_flight() == 0; }));

  ASSERT_TRUE(again.save_servers());
  EXPECT_NE(servers_file()["auth_token"], token);
  // Searches the raw text of the whole file, so a plain copy under another key would be found as
  // well.
  EXPECT_EQ(test::read_file(data / "servers.json").find(token), std::string::npos);
}

}  // namespace
}  // namespace korvi::service
