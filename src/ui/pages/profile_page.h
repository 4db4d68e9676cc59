#pragma once
// The security page: the seven protection switches, the account-and-VIP card and the network
// diagnostics with repair, tunnel check and update check.
#include <QPointer>
#include <array>
#include <string_view>

#include "engine/probes.h"
#include "service/update_display.h"
#include "ui/shell/page.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace korvi::ui {

class LogView;
class ToggleSwitch;

class ProfilePage final : public Page, public service::UpdateDisplay {
 public:
  // The switch keys, in the order the page shows them.
  static constexpr std::array<std::string_view, 7> SWITCH_KEYS = {"mode",     "dns",    "kill", "auto",
                                                                  "failover", "always", "turbo"};

  explicit ProfilePage(PageContext& ctx);
  ~ProfilePage() override;
  void on_shown() override;

  // UpdateDisplay
  void set_update_button(const std::string& text, bool enabled, bool download) override;
  void set_update_label(const std::string& text, app::Tone tone) override;

  // The command of every switch: store, save, autostart entry, all copies in step, the hint.
  void save_state();
  void _check_tunnel_async();
  void _on_check_done(const engine::TunnelCheckResult& result);
  void set_vip_line(const std::string& text, app::Tone tone);

  // Shows the log view (made at the first call) and gives it.
  LogView* open_log_view();
  ToggleSwitch* switch_for(std::string_view key) const;
  bool hint_shown() const;

 private:
  void build_settings_card(QVBoxLayout* column);
  void build_account_card(QVBoxLayout* column);
  void build_diagnostics_card(QVBoxLayout* column);
  void hand_over_to_displays();

  QPointer<QVBoxLayout> settings_column_;
  std::array<QPointer<ToggleSwitch>, 7> switches_{};
  QPointer<QLabel> _hint_lbl;
  QPointer<QLabel> _device_lbl;
  QPointer<QLabel> _vip_lbl;
  QPointer<QLabel> _diag_proxy_lbl;
  QPointer<QLabel> _diag_xray_lbl;
  QPointer<QLabel> _diag_cores_lbl;  // which cores were found, and their versions
  QPointer<QLabel> _diag_fw_lbl;
  QPointer<QPushButton> _check_btn;
  QPointer<QLabel> _check_lbl;
  QPointer<QPushButton> _update_btn;
  QPointer<QLabel> _update_lbl;
  QPointer<LogView> log_view_;
  bool _checking = false;
};

}  // namespace korvi::ui
