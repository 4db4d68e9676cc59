/*
 * Builds the security page from three cards: connection switches, account and VIP, network
 * diagnostics. A toggled switch sends the complete set to the engine, and the stored settings are
 * then read back into every registered copy of each switch. The page registers itself as the
 * update display and gives the account page a callback for the VIP line, so both are withdrawn in
 * the destructor. Buttons mostly pass straight to the engine; the tunnel check is asynchronous and
 * brings its result back through a guarded pointer. Switch rows, setting fields and keys are tied
 * together by index alone, so their order must agree.
 */
#include "ui/pages/profile_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/constants.h"
#include "app/text.h"
#include "platform/os_words.h"
#include "service/cloud_client.h"
#include "ui/pages/account_page.h"
#include "ui/pages/log_view.h"
#include "ui/shell/engine_port.h"
#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "ui/widgets/button.h"
#include "ui/widgets/card.h"
#include "ui/widgets/label_style.h"
#include "ui/widgets/toggle_switch.h"

namespace korvi::ui {

using app::APP_VERSION, app::utf8_prefix;
using nodes::Switches;

namespace {

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

struct SwitchRow {
  std::string_view label;
  std::string_view on_color;
  std::string_view description;
};

// In the order of ProfilePage::SWITCH_KEYS.
const SwitchRow kRows[7] = {
    {"🚀 Режим VPN (TUN): весь трафик системы", "accent", {}},  // the system's own words
    {"🔒 DNS Leak Protection", "accent", "DNS-запросы внутри туннеля уходят только в VPN."},
    {"🛡 Kill Switch (fail-closed)", "red",
     "Трафик не утекает мимо VPN, системный прокси\nзащищён от отключения извне."},
    {"🔁 Автовосстановление связи", "success_pink",
     "При обрыве туннеля автоматически переподключится.\nИнтернет при этом возвращается сразу."},
    {"🔀 Автоподбор узла", "progress_violet",
     "Если узел не отвечает, приложение само попробует\nследующий из списка."},
    {"⚡ Always-on VPN (Автозапуск)", "purple", {}},
    {"🚀 Обход локальной сети", "accent", "Локальная сеть и принтеры идут напрямую."},
};

// Maps a position in SWITCH_KEYS to its setting; save_state() holds the same mapping in its array
// of pointers, and the two must change together. Index 6 is served by the default branch, so a new
// switch needs a case of its own or it would show turbo.
bool setting_for(const Switches& s, std::size_t i) {
  switch (i) {
    case 0:
      return s.tun;
    case 1:
      return s.dns_leak;
    case 2:
      return s.kill_switch;
    case 3:
      return s.auto_reconnect;
    case 4:
      return s.auto_failover;
    case 5:
      return s.always_on;
    default:
      return s.turbo;
  }
}

const ButtonLook kOutline{"surface2", "#2A0A12", "pink", "accent2", 13, 40, 0, {}};

// Works on a copy, so the shared kOutline keeps its empty font.
ButtonLook diag_look(ButtonLook look) {
  look.font = sans(12, Weight::bold);
  return look;
}

QLabel* note(QWidget* parent, const QString& text) {
  auto* label = make_label(parent, text, sans(10), col(P.muted2));
  label->setWordWrap(true);
  label->setMaximumWidth(430);
  return label;
}

}  // namespace

// The cards are built before the page is registered, so a call through displays() finds the labels
// in place.
ProfilePage::ProfilePage(PageContext& ctx) : Page(ctx, "profile") {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  ScrollPage scroll = make_scroll_page(this);
  outer->addWidget(scroll.area);
  scroll.column->addWidget(
      make_label(scroll.body, QStringLiteral("БЕЗОПАСНОСТЬ"), sans(20, Weight::bold), col(P.text)));
  build_settings_card(scroll.column);
  build_account_card(scroll.column);
  build_diagnostics_card(scroll.column);
  scroll.column->addStretch(1);

  ctx_.displays().update = this;
  hand_over_to_displays();
  // The status line a little after start, once the window is up.
  ctx_.timers().after(1600, [this] { ctx_.engine().refresh_status_line(); });
}

// The slot is emptied only if it still points here, so a page that has taken it over stays
// registered. The account page's callback holds a plain pointer to this page and must not outlive
// it.
ProfilePage::~ProfilePage() {
  if (ctx_.displays().update == this) ctx_.displays().update = nullptr;
  if (auto* account = dynamic_cast<AccountPage*>(ctx_.displays().account)) account->set_vip_line_target({});
}

// The cast gives null when no account page is registered or the display is of another type, and
// then nothing is handed over.
void ProfilePage::hand_over_to_displays() {
  if (auto* account = dynamic_cast<AccountPage*>(ctx_.displays().account))
    account->set_vip_line_target(
        [this](const std::string& text, app::Tone tone) { set_vip_line(text, tone); });
}

void ProfilePage::build_settings_card(QVBoxLayout* column) {
  Card card = make_card(column->parentWidget(), 16, 16, 4);
  card.frame->setObjectName(QStringLiteral("settings_card"));
  settings_column_ = card.column;
  // One snapshot sets the starting position of all the toggles.
  const Switches current = ctx_.engine().switches();
  for (std::size_t i = 0; i < SWITCH_KEYS.size(); ++i) {
    const SwitchRow& row = kRows[i];
    auto* line = new QHBoxLayout();
    // The leading emoji in a label of its own, in the colour font: the text font has monochrome
    // glyphs for some of them, and one font for all keeps every row the same height.
    const QString full = qstr(row.label);
    // Each label must contain a space after its emoji. In "🔒 DNS Leak Protection" the emoji takes
    // two UTF-16 units, so gap is 2, left(2) gives the emoji and mid(3) the words. Without a space
    // gap would be -1 and both labels would show the whole text.
    const qsizetype gap = full.indexOf(QLatin1Char(' '));
    auto* mark = make_label(card.frame, full.left(gap), emoji_font(13), col(P.text));
    mark->setObjectName(QStringLiteral("sw_mark_") + qstr(SWITCH_KEYS[i]));
    // As high as the text's first line and centred on it.
    const QFontMetrics text_metrics(sans(13, Weight::bold));
    mark->setFixedHeight(text_metrics.height());
    mark->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Stands in for the space that was cut out between emoji and words, at the width it has in the
    // text font.
    line->setSpacing(text_metrics.horizontalAdvance(QLatin1Char(' ')));
    line->addWidget(mark, 0, Qt::AlignTop);
    auto* text = make_label(card.frame, full.mid(gap + 1), sans(13, Weight::bold), col(P.text));
    text->setObjectName(QStringLiteral("sw_label_") + qstr(SWITCH_KEYS[i]));
    text->setWordWrap(true);  // a narrow window breaks the line instead of pushing the card out
    line->addWidget(text, 1);
    auto* toggle = new ToggleSwitch(card.frame, setting_for(current, i));
    toggle->setObjectName(QStringLiteral("sw_") + qstr(SWITCH_KEYS[i]));
    toggle->set_colors(resolve_color(row.on_color), col(P.surface2), col(P.text));
    // The new value is not passed on, because save_state() reads the toggles themselves.
    toggle->set_on_toggled([this](bool) { save_state(); });
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    card.column->addLayout(line);
    // The rows for "mode" and "always" have an empty description in kRows; theirs comes from the
    // platform layer.
    const std::string_view key = SWITCH_KEYS[i];
    const std::string description = key == "mode"     ? platform::tun_switch_description()
                                    : key == "always" ? platform::autostart_description()
                                                      : std::string(row.description);
    auto* desc = make_label(card.frame, q(description), sans(10), col(P.muted2));
    desc->setWordWrap(true);
    card.column->addWidget(desc);
    card.column->addSpacing(6);
    switches_[i] = toggle;
    // Registration puts this toggle among the copies that save_state() sets back to the stored
    // value.
    ctx_.register_switch(std::string(SWITCH_KEYS[i]), toggle);
  }
  // The label belongs to the card from the start but is in no layout yet; save_state() puts it in
  // and takes it out.
  _hint_lbl = make_label(card.frame, QString(), sans(10), col(P.progress_violet));
  _hint_lbl->setObjectName(QStringLiteral("_hint_lbl"));
  _hint_lbl->hide();  // placed by a switch change during a connection
  column->addWidget(card.frame);
}

void ProfilePage::build_account_card(QVBoxLayout* column) {
  const QString host = q(service::site_host());
  Card card = make_card(column->parentWidget());
  auto* heading =
      make_label(card.frame, QStringLiteral("АККАУНТ И VIP"), sans(13, Weight::bold), col(P.text));
  heading->setAlignment(Qt::AlignCenter);
  card.column->addWidget(heading);
  auto* how = make_label(card.frame,
                         QStringLiteral("ID устройства — вставьте его в кабинете на ") + host +
                             QStringLiteral(",\nи администратор выдаст VIP-доступ."),
                         sans(10), col(P.muted2));
  how->setWordWrap(true);
  card.column->addWidget(how);
  auto* device = new QHBoxLayout();
  // The device ID is read once, when the card is built.
  _device_lbl = make_label(card.frame, q(ctx_.engine().device_id()), mono(12, Weight::bold), col(P.accent));
  _device_lbl->setObjectName(QStringLiteral("_device_lbl"));
  _device_lbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
  device->addWidget(_device_lbl);
  device->addStretch(1);
  auto* copy = make_button(card.frame, QStringLiteral("📋"),
                           {"surface2", "surface", "muted", "", 8, 26, 32, emoji_font(12)},
                           [this] { copy_device_id(ctx_); });
  copy->setObjectName(QStringLiteral("profile_copy_btn"));
  device->addWidget(copy);
  card.column->addLayout(device);
  _vip_lbl = make_label(card.frame, QStringLiteral("Статус подписки: проверяем…"), sans(11), col(P.muted));
  _vip_lbl->setObjectName(QStringLiteral("_vip_lbl"));
  _vip_lbl->setWordWrap(true);
  _vip_lbl->setMaximumWidth(430);
  card.column->addWidget(_vip_lbl);
  // A copy of the shared outline look, made slightly smaller for this card.
  ButtonLook cabinet = kOutline;
  cabinet.radius = 12;
  cabinet.height = 38;
  cabinet.font = sans(11, Weight::bold);
  auto* open = make_button(card.frame, QStringLiteral("🌐  ОТКРЫТЬ ЛИЧНЫЙ КАБИНЕТ"), cabinet,
                           [this] { ctx_.engine().open_account_page(); });
  open->setObjectName(QStringLiteral("profile_cabinet_btn"));
  card.column->addWidget(open);
  column->addWidget(card.frame);
}

void ProfilePage::build_diagnostics_card(QVBoxLayout* column) {
  Card card = make_card(column->parentWidget());
  auto* heading =
      make_label(card.frame, QStringLiteral("ДИАГНОСТИКА СЕТИ"), sans(13, Weight::bold), col(P.text));
  heading->setAlignment(Qt::AlignCenter);
  card.column->addWidget(heading);
  _diag_proxy_lbl = make_label(card.frame, QStringLiteral("Системный прокси: —"), mono(11), col(P.muted));
  _diag_proxy_lbl->setObjectName(QStringLiteral("_diag_proxy_lbl"));
  _diag_xray_lbl = make_label(card.frame, QStringLiteral("Ядро Xray: —"), mono(11), col(P.muted));
  _diag_xray_lbl->setObjectName(QStringLiteral("_diag_xray_lbl"));
  _diag_proxy_lbl->setWordWrap(true);
  _diag_xray_lbl->setWordWrap(true);
  // Starts without text, unlike the lines around it, which show a dash until they are given a
  // value.
  _diag_cores_lbl = make_label(card.frame, QString(), mono(11), col(P.muted));
  _diag_cores_lbl->setObjectName(QStringLiteral("_diag_cores_lbl"));
  _diag_cores_lbl->setWordWrap(true);
  // Whether the kill switch's firewall stands, and why not when it should.
  _diag_fw_lbl = make_label(card.frame, QStringLiteral("Брандмауэр: —"), mono(11), col(P.muted));
  _diag_fw_lbl->setObjectName(QStringLiteral("_diag_fw_lbl"));
  _diag_fw_lbl->setWordWrap(true);
  card.column->addWidget(_diag_proxy_lbl);
  card.column->addWidget(_diag_xray_lbl);
  card.column->addWidget(_diag_fw_lbl);
  card.column->addWidget(_diag_cores_lbl);

  auto* repair = make_button(card.frame, QStringLiteral("🛠  ВОССТАНОВИТЬ ИНТЕРНЕТ"),
                             diag_look(kOutline), [this] { ctx_.engine().repair_network(); });
  repair->setObjectName(QStringLiteral("repair_btn"));
  card.column->addWidget(repair);

  _check_btn = make_button(card.frame, QStringLiteral("🔍  ПРОВЕРИТЬ ТУННЕЛЬ"),
                           diag_look({"accent", "accent2", "#FFFFFF", "", 13, 40, 0, {}}),
                           [this] { _check_tunnel_async(); });
  _check_btn->setObjectName(QStringLiteral("_check_btn"));
  card.column->addWidget(_check_btn);
  _check_lbl = note(card.frame, QStringLiteral("Проверка: реальный запрос через VPN."));
  _check_lbl->setObjectName(QStringLiteral("_check_lbl"));
  card.column->addWidget(_check_lbl);

  // The press goes to the engine, and the page itself changes nothing; button and label are
  // changed through set_update_button() and set_update_label().
  _update_btn = make_button(card.frame, QStringLiteral("⬆  ПРОВЕРИТЬ ОБНОВЛЕНИЯ"), diag_look(kOutline),
                            [this] { ctx_.engine().press_update_button(); });
  _update_btn->setObjectName(QStringLiteral("_update_btn"));
  card.column->addWidget(_update_btn);
  _update_lbl = note(card.frame, QStringLiteral("Установлена версия ") + QString::fromUtf8(APP_VERSION) +
                                     QStringLiteral(" · обновления с ") + q(service::site_host()));
  _update_lbl->setObjectName(QStringLiteral("_update_lbl"));
  card.column->addWidget(_update_lbl);

  auto* log =
      make_button(card.frame, QStringLiteral("📜  ЖУРНАЛ"), diag_look(kOutline), [this] { open_log_view(); });
  log->setObjectName(QStringLiteral("log_btn"));
  card.column->addWidget(log);
  column->addWidget(card.frame);
}

// One dialog is reused while it exists. show() does nothing for a dialog that is already visible,
// so raise() and activateWindow() bring it back to the front. Its parent is the top-level window,
// not this page.
LogView* ProfilePage::open_log_view() {
  if (!log_view_) log_view_ = new LogView(window(), ctx_);
  log_view_->show();
  log_view_->raise();
  log_view_->activateWindow();
  return log_view_;
}

// Asks the connect page for fresh diagnostics each time this page is shown; without a registered
// connect page nothing happens.
void ProfilePage::on_shown() {
  if (auto* connect = ctx_.displays().connect) connect->_refresh_diagnostics();
}

// Gives nullptr for an unknown key, so callers have to test the result.
ToggleSwitch* ProfilePage::switch_for(std::string_view key) const {
  for (std::size_t i = 0; i < SWITCH_KEYS.size(); ++i)
    if (SWITCH_KEYS[i] == key) return switches_[i];
  return nullptr;
}

// Membership in the layout is what counts, not isVisible(), which would be false whenever the page
// itself is hidden.
bool ProfilePage::hint_shown() const {
  return _hint_lbl && settings_column_ && settings_column_->indexOf(_hint_lbl) >= 0;
}

// Sends the whole set of switches, whichever one was toggled, then brings the toggles in line with
// what the engine holds. A failed save does not end the method: after the toast the toggles are
// still set from the engine's settings, so they show what is in force and not what was clicked.
void ProfilePage::save_state() {
  EnginePort& engine = ctx_.engine();
  Switches s;
  // In the order of SWITCH_KEYS, as in setting_for(). Two entries swapped here would store one
  // switch's position under another's setting.
  bool* fields[7] = {&s.tun,           &s.dns_leak,  &s.kill_switch, &s.auto_reconnect,
                     &s.auto_failover, &s.always_on, &s.turbo};
  // A toggle that is gone counts as off.
  for (std::size_t i = 0; i < SWITCH_KEYS.size(); ++i) *fields[i] = switches_[i] && switches_[i]->checked();
  if (auto error = engine.change_switches(s))
    ctx_.toast(QStringLiteral("Настройки не сохранены: ") + q(*error), app::Tone::error, 4200);
  // Every copy of a switch (the right panel's quick switches too) follows the stored settings,
  // and the mode chip the new mode.
  const Switches stored = engine.switches();
  // Read back from the engine, not taken from s, so a refused change is undone on screen as well.
  for (std::size_t i = 0; i < SWITCH_KEYS.size(); ++i)
    for (ToggleSwitch* copy : ctx_.switches(std::string(SWITCH_KEYS[i])))
      if (copy) copy->set_checked(setting_for(stored, i));
  if (auto* connect = ctx_.displays().connect) connect->_refresh_active_server_info();
  if (!_hint_lbl || !settings_column_) return;
  // While connected the change waits for the next connection, and the hint says so. It enters the
  // layout once, however many switches are toggled; the first change made while disconnected takes
  // it out again.
  if (engine.status().connected) {
    _hint_lbl->setText(QStringLiteral("Применится при следующем подключении"));
    if (settings_column_->indexOf(_hint_lbl) < 0) settings_column_->addWidget(_hint_lbl);
    _hint_lbl->show();
  } else if (settings_column_->indexOf(_hint_lbl) >= 0) {
    // removeWidget() only ends the layout's control: the label would stay visible at its last
    // place, so it is hidden too.
    settings_column_->removeWidget(_hint_lbl);
    _hint_lbl->hide();
  }
}

// Starts at most one check at a time from this page. The flag and the disabled button hold until
// _on_check_done() clears them, so each path that ends a check has to go through it.
void ProfilePage::_check_tunnel_async() {
  if (_checking) return;
  _checking = true;
  if (_check_btn) {
    _check_btn->setEnabled(false);
    _check_btn->setText(QStringLiteral("ПРОВЕРЯЮ…"));
  }
  if (_check_lbl) {
    _check_lbl->setText(QStringLiteral("Запрашиваем интернет через туннель…"));
    set_text_color(_check_lbl, col(P.muted));
  }
  // The answer may come after the page is destroyed; the guarded pointer is null by then and the
  // result is dropped.
  QPointer<ProfilePage> self(this);
  const bool started = ctx_.engine().check_tunnel([self](const engine::TunnelCheckResult& result) {
    if (self) self->_on_check_done(result);
  });
  if (!started && !ctx_.engine().tunnel_check_running()) {
    // No worker could be started: give the button back with the failure.
    engine::TunnelCheckResult failed;
    failed.error = "не удалось запустить проверку";
    _on_check_done(failed);
  }
}

// Ends a check, whether the result came from the engine or was made up locally when the start
// failed. The flag and the button are reset first, so the user can try again after either outcome.
void ProfilePage::_on_check_done(const engine::TunnelCheckResult& result) {
  _checking = false;
  if (_check_btn) {
    _check_btn->setEnabled(true);
    _check_btn->setText(QStringLiteral("🔍  ПРОВЕРИТЬ ТУННЕЛЬ"));
  }
  // Keeps the line readable when a detail is missing: 120 ms, no address and country DE give
  // "Туннель работает · 120 мс · IP — (DE)".
  const auto or_dash = [](const std::string& s) { return s.empty() ? std::string("—") : s; };
  if (result.ok) {
    if (_check_lbl) {
      _check_lbl->setText(q("Туннель работает · " + std::to_string(result.ms) + " мс · IP " +
                            or_dash(result.ip) + " (" + or_dash(result.country) + ")"));
      set_text_color(_check_lbl, col(P.success_pink));
    }
    // The engine has already shown the address as the public IP.
    ctx_.toast(q("Туннель работает: " + result.country), app::Tone::success, 3000);
  } else {
    // An empty error still needs a reason on screen. The label has room for a longer piece of it
    // (70) than the toast (36).
    const std::string reason = result.error.empty() ? std::string("нет ответа") : result.error;
    if (_check_lbl) {
      _check_lbl->setText(q("Нет ответа через туннель: " + utf8_prefix(reason, 70) +
                            "\nНажмите «Восстановить интернет» или выберите другой узел."));
      set_text_color(_check_lbl, col(P.red));
    }
    ctx_.toast(q("Туннель не отвечает: " + utf8_prefix(reason, 36)), app::Tone::error, 4200);
  }
  // Done after success and failure alike, since either may go with a changed connection state.
  if (auto* connect = ctx_.displays().connect) connect->_refresh_diagnostics();
}

// Reached from the account page through the callback set in hand_over_to_displays().
void ProfilePage::set_vip_line(const std::string& text, app::Tone tone) {
  if (!_vip_lbl) return;
  _vip_lbl->setText(q(text));
  set_text_color(_vip_lbl, tone_color(tone));
}

void ProfilePage::set_update_button(const std::string& text, bool enabled, bool download) {
  if (!_update_btn) return;
  _update_btn->setText(q(text));
  _update_btn->setEnabled(enabled);
  // The look is set at each call, so the filled download style goes back to the outline once
  // download is false. It does not depend on enabled: a disabled button can have either look.
  set_button_look(_update_btn, download ? diag_look({"accent", "accent2", "#FFFFFF", "", 13, 40, 0, {}})
                                        : diag_look(kOutline));
}

void ProfilePage::set_update_label(const std::string& text, app::Tone tone) {
  if (!_update_lbl) return;
  _update_lbl->setText(q(text));
  set_text_color(_update_lbl, tone_color(tone));
}

}  // namespace korvi::ui
