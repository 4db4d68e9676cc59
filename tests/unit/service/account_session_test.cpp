/*
 * Drives an account session through sign-in, status checks, periodic refresh and logout, with
 * recording fakes for the display, timers, browser and hooks. Most tests pass a service answer
 * straight to the result handlers, so no network is needed; the form test lets a real worker fail
 * and pumps the UI queue until its result arrives. The last test signs in and out while another
 * thread saves the same state.
 */
#include "service/account_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/environment.h"
#include "nodes/node_store.h"
#include "platform/fake/data_protection_fake.h"
#include "platform/fake/url_opener_fake.h"
#include "test_support/service_displays.h"
#include "test_support/temp_dir.h"

namespace korvi::service {

using app::UiQueue, app::json, app::set_data_dir;
using nodes::AppState, nodes::NodeStore;
namespace {

std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Unit fixture: the service address is a closed loopback port, so every worker fails fast and
// the answers under test are applied by hand.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    set_data_dir(tmp.path());
    state._raw_settings["web_base"] = "http://127.0.0.1:1";
    state.device_id = "0123456789abcdef0123";
    // The token is copied at the moment of saving, which lets tests prove that the state was
    // updated before the save and not after it.
    hooks.save_servers = [this] {
      ++saves;
      saved_token = state.auth_token;
      return true;
    };
    hooks.disconnect = [this] { ++disconnects; };
    hooks.toggle_connect = [this] { ++toggles; };
    // The hooks are filled in before the session is built with them, and the one recording display
    // serves both display parameters.
    session = std::make_unique<AccountSession>(state, ui, display, display, timers, opener, hooks);
  }
  ~SessionTest() override {
    // Let the failing workers finish before the state goes.
    test::pump_until(ui, [this] { return session->workers_in_flight() == 0; });
  }
  // Skips the form and its worker by handing the answer to the result handler on this thread. The
  // password field is filled first so that tests can see whether it is cleared.
  void sign_in(const json& answer, const std::string& typed = "tester") {
    display.password_field = "pw";
    session->_on_login_result(answer, typed);
  }

  test::TempDir tmp;
  AppState state;
  UiQueue ui;
  test::RecordingServiceDisplay display;
  ManualUiTimers timers;
  platform::FakeUrlOpener opener;
  AccountHooks hooks;
  int saves = 0, disconnects = 0, toggles = 0;
  std::string saved_token;
  // Declared last, so it is destroyed first, while the state, queue, timers and hooks it was built
  // with still exist.
  std::unique_ptr<AccountSession> session;
};

TEST_F(SessionTest, SuccessfulSignInKeepsServiceSpellingAndSchedulesOneRefresh) {
  state._logging_in = true;
  sign_in(json{{"ok", true}, {"token", "T-1"}, {"login", "Tester"}, {"vip", true}, {"vip_days", 3}});
  EXPECT_FALSE(state._logging_in);
  EXPECT_EQ(state.auth_token, "T-1");
  EXPECT_EQ(state.auth_login, "Tester");
  EXPECT_TRUE(state.auth_vip);
  EXPECT_EQ(state.auth_vip_days, 3);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(saved_token, "T-1");
  EXPECT_EQ(display.password_field, std::string());
  EXPECT_TRUE(display.login_button_enabled);
  EXPECT_EQ(display.login_button_text, "ВОЙТИ");
  ASSERT_TRUE(display.card);
  EXPECT_TRUE(display.card->signed_in);
  ASSERT_TRUE(display.last_toast());
  EXPECT_EQ(display.last_toast()->text, "Вы вошли как Tester");
  EXPECT_EQ(display.last_toast()->tone, app::Tone::success);
  EXPECT_EQ(display.last_toast()->duration_ms, 2200);
  // Exactly one refresh tick is waiting, and no connect was toggled because none was pending
  // before the sign-in.
  EXPECT_EQ(timers.pending(), 1u);
  EXPECT_EQ(toggles, 0);

  // A second sign-in replaces the pending tick rather than adding one.
  sign_in(json{{"ok", true}, {"token", "T-2"}});
  EXPECT_EQ(timers.pending(), 1u);
  EXPECT_EQ(state.auth_login, "tester");  // no login in the answer: the typed one

  // A login that is not a text is no spelling of the account's name.
  for (const json& odd : {json::array({"l"}), json(7), json::object({{"a", 1}}), json(true)}) {
    // The odd value is added to the trace so that a failure tells which JSON type caused it.
    SCOPED_TRACE(odd.dump());
    sign_in(json{{"ok", true}, {"token", "T-3"}, {"login", odd}}, "typed");
    EXPECT_EQ(state.auth_login, "typed");
    EXPECT_EQ(display.last_toast()->text, "Вы вошли как typed");
  }
}

TEST_F(SessionTest, RefusedOrFailedSignInShowsTheRightError) {
  struct Case {
    std::optional<json> answer;
    std::string error;
  };
  // Both long texts check the limit of 120 characters. The Cyrillic letter takes two bytes in
  // UTF-8, so 120 of them are 240 bytes: a cut by bytes would leave only 60.
  const std::string long_error(300, 'e');
  const Case cases[] = {
      {std::nullopt, "Сервис недоступен — проверьте интернет и повторите"},
      {json{{"ok", false}, {"error", long_error}}, std::string(120, 'e')},
      {json{{"ok", false}, {"error", repeat("ж", 150)}}, repeat("ж", 120)},
      {json{{"ok", false}}, "Не удалось войти"},
      {json{{"ok", false}, {"error", ""}}, "Не удалось войти"},
      {json{{"ok", 0}, {"error", "Аккаунт не найден"}}, "Аккаунт не найден"},
      // ok without a token would sign nobody in: not a success.
      {json{{"ok", true}, {"token", ""}}, "Не удалось войти"},
  };
  // Each round raises the flag and refills the password, so one case cannot pass on what the
  // previous one left behind.
  for (const auto& c : cases) {
    state._logging_in = true;
    display.password_field = "secret";
    session->_on_login_result(c.answer, "tester");
    EXPECT_EQ(display.login_error, c.error);
    EXPECT_EQ(display.login_error_tone, app::Tone::error);
    EXPECT_FALSE(state._logging_in);
    EXPECT_TRUE(display.login_button_enabled);
    EXPECT_EQ(display.password_field, std::string("secret"));  // kept for another try
    EXPECT_TRUE(state.auth_token.empty());
  }
  // No failure may save anything or schedule a refresh tick.
  EXPECT_EQ(saves, 0);
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(SessionTest, SignInFormGuards) {
  const std::pair<std::string, std::string> empty_fields[] = {{"  ", "pw"}, {"tester", ""}, {"", ""}};
  for (const auto& [login, password] : empty_fields) {
    SCOPED_TRACE(login + "/" + password);
    // Cleared each time, so the message must come from this attempt. A login of blanks only counts
    // as empty.
    display.login_error.clear();
    session->_do_login(login, password);
    EXPECT_EQ(display.login_error, "Введите логин и пароль");
    EXPECT_FALSE(state._logging_in);
    EXPECT_TRUE(display.login_button_enabled);
  }

  session->_do_login(" tester ", "pw");
  // The flag is raised and the button disabled before _do_login returns. The worker's result needs
  // the UI queue, which has not been pumped yet, so these checks do not race with it.
  EXPECT_TRUE(state._logging_in);
  EXPECT_EQ(display.login_error_tone, app::Tone::hidden);
  EXPECT_FALSE(display.login_button_enabled);
  EXPECT_EQ(display.login_button_text, "ВХОЖУ…");
  session->_do_login(" tester ", "pw");  // a second press while the first runs
  // At most one, not exactly one, because the first worker may already have failed and finished by
  // now.
  EXPECT_LE(session->workers_in_flight(), 1);

  // Pumping runs the queued result on this thread; the flag drops when the failure is handled.
  ASSERT_TRUE(test::pump_until(ui, [this] { return !state._logging_in.load(); }));
  EXPECT_EQ(display.login_error, "Сервис недоступен — проверьте интернет и повторите");
  EXPECT_EQ(display.login_button_text, "ВОЙТИ");
}

TEST_F(SessionTest, ApplyStatusConvertsFieldsAndStopsAtTheFirstBadOne) {
  struct Case {
    json days;
    int expected;
  };
  // Numbers lose their fraction (12.9 gives 12), numeric texts may have blanks around them, null
  // and empty text count as 0, and true counts as 1.
  const Case days[] = {{12.9, 12}, {"7", 7}, {" 8 ", 8}, {nullptr, 0}, {"", 0}, {0, 0}, {true, 1}};
  for (const auto& c : days) {
    // Starts from 99, which no case expects, so a field that was skipped is noticed.
    state.auth_vip_days = 99;
    EXPECT_TRUE(session->_apply_auth_status(json{{"vip_days", c.days}})) << c.days.dump();
    EXPECT_EQ(state.auth_vip_days, c.expected) << c.days.dump();
  }

  state.auth_login = "old";
  state.auth_vip_days = 4;
  state.auth_vip_until = 10.0;
  state.auth_banned = false;
  // Fields are applied in the order login, vip, vip_days, vip_until, banned. "abc" is no number,
  // so login and vip have changed by then, while the days stay 4, the end time stays 10.0 and the
  // ban is not set. Fields already applied are not rolled back.
  EXPECT_FALSE(session->_apply_auth_status(
      json{{"login", "New"}, {"vip", true}, {"vip_days", "abc"}, {"vip_until", 5}, {"banned", true}}));
  EXPECT_EQ(state.auth_login, "New");
  EXPECT_TRUE(state.auth_vip);
  EXPECT_EQ(state.auth_vip_days, 4);
  EXPECT_EQ(state.auth_vip_until, 10.0);
  EXPECT_FALSE(state.auth_banned);

  // Here the days convert and the end time fails, so the 2 is kept and the ban after it is never
  // reached.
  EXPECT_FALSE(session->_apply_auth_status(json{{"vip_days", 2}, {"vip_until", "later"}, {"banned", 1}}));
  EXPECT_EQ(state.auth_vip_days, 2);
  EXPECT_FALSE(state.auth_banned);

  // A login that is empty keeps the current one.
  EXPECT_TRUE(session->_apply_auth_status(json{{"login", ""}, {"vip_until", "1.5e9"}, {"banned", "yes"}}));
  EXPECT_EQ(state.auth_login, "New");
  EXPECT_EQ(state.auth_vip_until, 1.5e9);
  EXPECT_TRUE(state.auth_banned);
}

TEST_F(SessionTest, SessionCheckEndsTheSessionOnlyOnOkFalseForTheCurrentToken) {
  sign_in(json{{"ok", true}, {"token", "T-1"}, {"login", "Tester"}});
  state.is_connected = true;
  // No answer at all means the service could not be reached, which says nothing about the token,
  // so the session stays.
  session->_on_account_result(std::nullopt, "T-1");
  EXPECT_EQ(state.auth_token, "T-1");
  session->_on_account_result(json{{"ok", false}}, "OLD");  // about a token we no longer hold
  EXPECT_EQ(state.auth_token, "T-1");
  session->_on_account_result(json{{"ok", true}, {"banned", true}}, "T-1");
  EXPECT_TRUE(state.auth_banned);
  EXPECT_EQ(disconnects, 0);  // a ban does not end a live connection

  // The same answer that was ignored for "OLD" now names the held token: the account fields are
  // cleared, the empty token is saved and the live connection is dropped.
  session->_on_account_result(json{{"ok", false}}, "T-1");
  EXPECT_TRUE(state.auth_token.empty());
  EXPECT_TRUE(state.auth_login.empty());
  EXPECT_FALSE(state.auth_banned);
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(saved_token, "");
  EXPECT_EQ(display.last_toast()->text, "Сессия истекла — войдите снова");
  EXPECT_EQ(display.last_toast()->tone, app::Tone::accent);
  EXPECT_EQ(display.last_toast()->duration_ms, 2400);
  ASSERT_TRUE(display.card);
  EXPECT_FALSE(display.card->signed_in);
}

TEST_F(SessionTest, PeriodicRefreshTicksUntilClosing) {
  sign_in(json{{"ok", true}, {"token", "T-1"}});
  // Copies the job handle so that a later comparison can tell whether the tick has fired and
  // scheduled a successor.
  auto first = *session->_auth_refresh_job;
  // One millisecond short of the interval the job must be unchanged; the next millisecond fires
  // it.
  timers.advance(AUTH_REFRESH_MS - 1);
  EXPECT_EQ(*session->_auth_refresh_job, first);
  timers.advance(1);
  ASSERT_EQ(timers.pending(), 1u);  // the next tick
  EXPECT_NE(*session->_auth_refresh_job, first);
  session->_logout_local("");
  timers.advance(AUTH_REFRESH_MS);
  EXPECT_EQ(timers.pending(), 1u);  // ticks go on while signed out, doing nothing
  // The closing flag is read when a tick fires, so the tick already waiting runs once more and
  // then schedules nothing.
  state._app_closing.set();
  timers.advance(AUTH_REFRESH_MS);
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(SessionTest, RestoredSessionStartsNoTimer) {
  state.auth_token = "stored";
  state.auth_login = "Tester";
  // A token and login already in the state are enough to count as signed in. Only the sign-in
  // handler has been seen to start the refresh, so nothing is pending.
  EXPECT_TRUE(session->_account_logged_in());
  EXPECT_FALSE(state.auth_banned);
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(SessionTest, LogoutWhileConnectingDisconnectsAndToasts) {
  sign_in(json{{"ok", true}, {"token", "T-1"}, {"vip", true}, {"vip_days", 5}, {"vip_until", 1e9}});
  // Connecting counts as running: logout must disconnect even though is_connected was never set.
  state._connecting = true;
  session->_do_logout();
  EXPECT_TRUE(state.auth_token.empty());
  EXPECT_FALSE(state.auth_vip);
  EXPECT_EQ(state.auth_vip_days, 0);
  EXPECT_EQ(state.auth_vip_until, 0.0);
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(display.last_toast()->text, "Вы вышли из аккаунта");

  // Signed out with nothing running: no disconnect, no toast for an empty message.
  state._connecting = false;
  auto toasts = display.toasts.size();
  session->_logout_local("");
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(display.toasts.size(), toasts);
}

TEST_F(SessionTest, PendingConnectResumesAfterSignIn) {
  // Stands for a connect request that was put off until sign-in. The flag must be cleared once
  // used, or a later sign-in would connect again unasked.
  session->_pending_after_login = true;
  sign_in(json{{"ok", true}, {"token", "T-1"}});
  EXPECT_FALSE(session->_pending_after_login);
  // The home page is shown once and the connect is toggled once.
  ASSERT_EQ(display.pages.size(), 1u);
  EXPECT_EQ(display.pages[0], app::Page::home);
  EXPECT_EQ(toggles, 1);
}

TEST_F(SessionTest, SitePagesOpenFromTheBase) {
  session->_open_account_page();
  opener.failure = "no browser";
  session->_open_register_page();  // a failure is ignored
  auto opened = opener.opened();
  // The second address is recorded too, so the browser was asked even though it then reported a
  // failure.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], "http://127.0.0.1:1/account");
  EXPECT_EQ(opened[1], "http://127.0.0.1:1/register");
}

// The node lookups and the latency loop save the data file from their own threads while the UI
// thread signs in and out; the session's texts and the settings record must not race with that.
TEST_F(SessionTest, SignInAndOutWhileABackgroundThreadSaves) {
  platform::FakeDataProtection protection;
  NodeStore store(state, protection);
  {
    // The settings record is shared with the saving thread, so it is changed under the state lock.
    std::lock_guard lock(state._state_lock);
    state._raw_settings["web_base"] = "http://127.0.0.1:1";
  }
  std::atomic<bool> stop{false};
  // Saves without pause, so that many saves overlap the texts being replaced below. A data race
  // need not fail an expectation; a thread sanitizer is what reports it reliably.
  std::thread saver([&] {
    while (!stop) store.save_servers();
  });
  for (int i = 0; i < 40; ++i) {
    sign_in(json{{"ok", true}, {"token", "T-" + std::to_string(i)}, {"login", "Tester" + std::to_string(i)}});
    session->_open_account_page();
    session->_logout_local("");
  }
  stop = true;
  // The thread uses the local store and stop flag, so it must be joined before they go out of
  // scope.
  saver.join();
  EXPECT_TRUE(state.auth_token.empty());
  EXPECT_EQ(opener.opened().back(), "http://127.0.0.1:1/account");
}

}  // namespace
}  // namespace korvi::service
