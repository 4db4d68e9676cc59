#pragma once
#include <optional>
#include <string>

#include "app/tone.h"
#include "service/account_view.h"

namespace korvi::service {

// What the account session needs from the window: the sign-in form, the account card and the
// status line of the account-and-VIP card (toasts, pages and the login field's focus are the
// shell's). Called on the UI thread.
class AccountDisplay {
 public:
  virtual ~AccountDisplay() = default;
  // Empties the sign-in form's password field (after a successful sign-in).
  virtual void clear_password_field() = 0;
  // The form's error label (Tone::hidden hides an empty label).
  virtual void set_login_error(const std::string& text, app::Tone tone) = 0;
  virtual void set_login_button(bool enabled, const std::string& text) = 0;
  // Shows the sign-in card or the account card filled from `card`.
  virtual void _refresh_account_ui(const AccountCard& card) = 0;
  // The account-and-VIP card's status label.
  virtual void set_vip_line(const std::string& text, app::Tone tone) = 0;
};

}  // namespace korvi::service
