#pragma once
#include <optional>
#include <string>

#include "service/account_view.h"

namespace korvi::service {

// What the account session needs from the window: the sign-in form, the account card, the
// status line of the account-and-VIP card, page switching and toasts. Called on the UI thread.
class AccountDisplay {
 public:
  virtual ~AccountDisplay() = default;
  // Empties the sign-in form's password field (after a successful sign-in).
  virtual void clear_password_field() = 0;
  // The form's error label; colour is a palette key ("card" hides an empty label).
  virtual void set_login_error(const std::string& text, const std::string& colour) = 0;
  virtual void set_login_button(bool enabled, const std::string& text) = 0;
  // Shows the sign-in card or the account card filled from `card`.
  virtual void _refresh_account_ui(const AccountCard& card) = 0;
  // The account-and-VIP card's status label.
  virtual void set_vip_line(const std::string& text, const std::string& colour) = 0;
  virtual void _focus_login() = 0;
  virtual void _switch_page(const std::string& key) = 0;
  virtual void toast(const std::string& text, const std::string& colour, int duration_ms) = 0;
};

}  // namespace korvi::service
