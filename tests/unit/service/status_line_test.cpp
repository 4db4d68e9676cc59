#include <gtest/gtest.h>

#include "nodes/app_state.h"
#include "service/account_view.h"
#include "test_support/tone_name.h"

namespace korvi::service {

using app::json;
using nodes::AppState;
namespace {

// The result is dereferenced unchecked, so t must be a time for which vip_date gives a date.
std::string date_of(double t) {
  return *vip_date(json(t));
}

TEST(VipStatusLine, FirstMatchingRowWins) {
  const double until = 1893456000;
  struct Case {
    const char* name;
    bool signed_in;
    bool local_vip;
    std::optional<json> answer;
    std::string text;
    app::Tone tone;
  };
  const Case cases[] = {
      {"no answer, signed in, VIP", true, true, std::nullopt, "Вход выполнен: Tester · VIP осталось 7 дн.",
       app::Tone::accent},
      {"ok false, signed in, basic", true, false, json{{"ok", false}},
       "Вход выполнен: Tester · базовый доступ", app::Tone::accent},
      {"no answer, signed out", false, false, std::nullopt, "Не выполнен вход — войдите на вкладке «Аккаунт»",
       app::Tone::faint},
      {"signed out, not linked", false, false, json{{"ok", true}, {"linked", false}},
       "Устройство не привязано — войдите в аккаунт по логину и паролю", app::Tone::muted},
      {"signed out, linked absent counts as linked", false, false, json{{"ok", true}, {"login", "Dev"}},
       "Аккаунт Dev · VIP не активен (базовый доступ)", app::Tone::accent},
      {"linked false ignored when signed in", true, false,
       json{{"ok", true}, {"linked", false}, {"login", "Tester"}},
       "Аккаунт Tester · VIP не активен (базовый доступ)", app::Tone::accent},
      {"banned beats VIP", false, false,
       json{{"ok", true}, {"linked", true}, {"banned", 1}, {"vip", true}, {"login", "Dev"}},
       "Доступ заблокирован администратором", app::Tone::error},
      {"VIP with date", true, false,
       json{{"ok", true}, {"login", "Tester"}, {"vip", true}, {"vip_days", 12.9}, {"vip_until", until}},
       "VIP активен · до " + date_of(until) + " · осталось 12 дн. · аккаунт Tester", app::Tone::success},
      {"VIP without end", true, false, json{{"ok", true}, {"login", nullptr}, {"vip", "yes"}},
       "VIP активен · до — · осталось 0 дн. · аккаунт ", app::Tone::success},
      {"VIP with unreadable end", true, false,
       json{{"ok", true}, {"login", "T"}, {"vip", true}, {"vip_days", "3"}, {"vip_until", "soon"}},
       "VIP активен · до — · осталось 3 дн. · аккаунт T", app::Tone::success},
  };
  for (const auto& c : cases) {
    AppState state;
    if (c.signed_in) {
      state.auth_token = "tok";
      state.auth_login = "Tester";
    }
    state.auth_vip = c.local_vip;
    state.auth_vip_days = 7;
    StatusLine line = vip_status_line(c.answer, state);
    EXPECT_EQ(line.text, c.text) << c.name;
    EXPECT_EQ(line.tone, c.tone) << c.name;
  }
}

TEST(AccountCard, BadgeLoginAndStatus) {
  AppState state;
  AccountCard out = account_card(state);
  EXPECT_FALSE(out.signed_in);
  EXPECT_EQ(out.badge, "?");
  EXPECT_EQ(out.login, "Не выполнен вход");
  EXPECT_EQ(out.status, "Войдите, чтобы включить VPN");
  EXPECT_EQ(out.tone, app::Tone::faint);

  state.auth_token = "tok";
  state.auth_login = "ёжик";
  out = account_card(state);
  EXPECT_EQ(out.badge, "Ё");
  EXPECT_EQ(out.status, "Базовый доступ · VIP можно запросить");
  EXPECT_EQ(out.tone, app::Tone::accent);

  state.auth_vip = true;
  state.auth_vip_days = 5;
  out = account_card(state);
  EXPECT_EQ(out.status, "VIP активен · осталось 5 дн.");
  EXPECT_EQ(out.tone, app::Tone::success);
  state.auth_vip_until = 1893456000.0;
  EXPECT_EQ(account_card(state).status, "VIP активен · осталось 5 дн. · до " + date_of(1893456000.0));

  state.auth_banned = true;
  out = account_card(state);
  EXPECT_EQ(out.status, "Доступ заблокирован администратором");
  EXPECT_EQ(out.tone, app::Tone::error);
}

}  // namespace
}  // namespace korvi::service
