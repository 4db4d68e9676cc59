#pragma once
// The account page: the sign-in card or the account card (login, status, device id), above the
// how-to card. The page shows the session and forwards the buttons to it; sign-in, sign-out and
// the texts they show are the account session's.
#include <QPointer>
#include <functional>

#include "service/account_display.h"
#include "ui/shell/page.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace korvi::ui {

class RoundedFrame;

class AccountPage final : public Page, public service::AccountDisplay {
 public:
  explicit AccountPage(PageContext& ctx);
  ~AccountPage() override;

  // AccountDisplay
  void clear_password_field() override;
  void set_login_error(const std::string& text, app::Tone tone) override;
  void set_login_button(bool enabled, const std::string& text) override;
  void _refresh_account_ui(const service::AccountCard& card) override;
  void set_vip_line(const std::string& text, app::Tone tone) override;
  void _focus_login();

  // The account-and-VIP status line lives on the security page, which hands its setter over.
  void set_vip_line_target(std::function<void(const std::string&, app::Tone)> target) {
    vip_line_ = std::move(target);
  }
  bool account_card_shown() const;

 private:
  void build_login_card();
  void build_account_card();
  void build_how_to_card();
  void copy_device_id();
  void sign_in();  // the form's texts to the engine

  QVBoxLayout* column_ = nullptr;
  QPointer<RoundedFrame> _login_box;
  QPointer<QLineEdit> _login_entry;
  QPointer<QLineEdit> _pass_entry;
  QPointer<QLabel> _login_err;
  QPointer<QPushButton> _login_btn;
  QPointer<RoundedFrame> _acc_box;
  QPointer<QLabel> _acc_avatar;
  QPointer<QLabel> _acc_login_lbl;
  QPointer<QLabel> _acc_vip_lbl;
  QPointer<QLabel> _acc_device_lbl;
  QPointer<RoundedFrame> _acc_how_box;
  std::function<void(const std::string&, app::Tone)> vip_line_;
};

// Copies the device id and confirms it; the account and security pages share it.
void copy_device_id(PageContext& ctx);

}  // namespace korvi::ui
