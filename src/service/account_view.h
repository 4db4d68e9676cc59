#pragma once
#include <optional>
#include <string>

#include "app/json.h"
#include "app/tone.h"
#include "nodes/app_state.h"

namespace korvi::service {

// A UNIX time as the local calendar date "DD.MM.YYYY"; absent for 0, a non-number or a moment
// the platform cannot show.
std::optional<std::string> vip_date(const app::json& until);

// What the account page's card shows for the current session.
struct AccountCard {
  bool signed_in = false;
  std::string badge;                  // first letter of the login in upper case, or "?"
  std::string login;                  // the login, or "Не выполнен вход"
  std::string status;                 // status line under the login
  app::Tone tone = app::Tone::plain;  // of the status line
};
AccountCard account_card(const nodes::AppState& state);

// The status line of the account-and-VIP card for an answer (absent when none came).
struct StatusLine {
  std::string text;
  app::Tone tone = app::Tone::plain;
};
StatusLine vip_status_line(const std::optional<app::json>& answer, const nodes::AppState& state);

}  // namespace korvi::service
