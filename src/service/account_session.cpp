#include "service/account_session.h"

#include <cmath>
#include <limits>
#include <thread>

#include "app/text.h"
#include "nodes/server_node.h"
#include "service/cloud_client.h"
#include "service/http_client.h"

namespace korvi::service {

using app::UiQueue, app::json, app::trim_ws, app::utf8_prefix, app::utf8_replace_invalid;
using nodes::AppState, nodes::truthy;

namespace {

const char* LOGIN_BUTTON = "ВОЙТИ";

// The account's login as the service spells it; empty (the caller's own login stands) when the
// answer has none or gives something other than a text, which would show as raw JSON.
std::string answer_login(const json& answer) {
  auto it = answer.find("login");
  if (it == answer.end() || !it->is_string()) return "";
  return trim_ws(it->get<std::string>());
}

// Whole number from an answer field: absent, null, false, 0 and "" give 0, a fraction is cut,
// a text must hold a whole number. Absent when it cannot be converted.
std::optional<long long> whole_number(const json& answer, const char* key) {
  auto it = answer.find(key);
  if (it == answer.end() || !truthy(*it)) return 0;
  const json& v = *it;
  if (v.is_boolean()) return 1;
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_unsigned()) {
    auto u = v.get<unsigned long long>();
    if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
    return static_cast<long long>(u);
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Casting a double outside the long long range is undefined. That range ends near 9.22e18, so
    // the 9.0e18 limit stays inside it: 1e19 gives absent, while -2.7 passes and is cut to -2.
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return std::nullopt;
    return static_cast<long long>(std::trunc(d));
  }
  if (v.is_string()) {
    std::string t = trim_ws(v.get<std::string>());
    std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    // Eighteen characters, sign included, fit a long long, so stoll below cannot go out of range.
    // A lone "-" has no digits after the sign and is refused here.
    if (i >= t.size() || t.size() > 18) return std::nullopt;
    for (std::size_t k = i; k < t.size(); ++k) {
      if (t[k] < '0' || t[k] > '9') return std::nullopt;
    }
    return std::stoll(t);
  }
  return std::nullopt;
}

// A number from an answer field with the same rules, fractions kept.
std::optional<double> real_number(const json& answer, const char* key) {
  auto it = answer.find(key);
  if (it == answer.end() || !truthy(*it)) return 0.0;
  const json& v = *it;
  if (v.is_boolean()) return 1.0;
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    std::string t = trim_ws(v.get<std::string>());
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(t.c_str(), &end);
    // strtod stops at the first character it cannot use, so anything left over refuses the whole
    // text: "12.5" gives 12.5, "12 days" gives absent.
    if (!end || *end != '\0') return std::nullopt;
    return d;
  }
  return std::nullopt;
}

// Saturates instead of wrapping: with a 32-bit int, 3000000000 becomes 2147483647.
int clamp_int(long long v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace

AccountSession::AccountSession(AppState& state, UiQueue& ui, AccountDisplay& display,
                               app::ShellDisplay& shell, UiTimers& timers, platform::UrlOpener& opener,
                               AccountHooks hooks)
    : state_(state),
      ui_(ui),
      display_(display),
      shell_(shell),
      timers_(timers),
      opener_(opener),
      hooks_(std::move(hooks)),
      gate_(std::make_shared<WorkerGate>(ui)) {}

AccountSession::~AccountSession() {
  // Posted results capture a raw this, so the gate closes before any member is destroyed. Workers
  // share ownership of the gate and can still post to it after the session is gone.
  gate_->close();
  cancel_auth_refresh();
}

std::string AccountSession::base_url() const {
  // A background save replaces the settings record under the state lock.
  std::lock_guard lock(state_._state_lock);
  // The pointer into the settings is used only while the lock is held; the caller gets its own
  // string and may use it on any thread.
  return web_base_url(&state_._raw_settings);
}

void AccountSession::start_worker(std::function<void()> work) {
  start_detached(in_flight_, std::move(work));
}

void AccountSession::_show_login_error(const std::string& text) {
  display_.set_login_error(text, text.empty() ? app::Tone::hidden : app::Tone::error);
}

void AccountSession::_refresh_account_ui() {
  display_._refresh_account_ui(account_card(state_));
}

void AccountSession::_focus_login() {
  if (_account_logged_in()) return;
  try {
    shell_.focus_login();
  } catch (...) {
  }
}

void AccountSession::_open_account_page() {
  (void)opener_.open_url(base_url() + ACCOUNT_PAGE_PATH);
}

void AccountSession::_open_register_page() {
  (void)opener_.open_url(base_url() + REGISTER_PAGE_PATH);
}

// ---- sign-in

void AccountSession::_do_login(const std::string& login_typed, const std::string& password) {
  if (state_._logging_in) return;
  std::string login = trim_ws(login_typed);
  if (login.empty() || password.empty()) {
    _show_login_error("Введите логин и пароль");
    return;
  }
  state_._logging_in = true;
  _show_login_error("");
  display_.set_login_button(false, "ВХОЖУ…");

  std::string url = base_url() + LOGIN_PATH;
  json payload = json::object();
  payload["login"] = login;
  payload["password"] = password;
  payload["device_id"] = state_.device_id;
  auto gate = gate_;
  start_worker([this, gate, url, payload = std::move(payload), login]() mutable {
    auto answer = cloud_json(url, payload, 15.0);
    payload = json();  // the password goes no further than this request
    WorkerGate::post(gate, [this, answer, login] { _on_login_result(answer, login); });
  });
}

void AccountSession::_on_login_result(const std::optional<json>& answer, const std::string& typed_login) {
  state_._logging_in = false;
  display_.set_login_button(true, LOGIN_BUTTON);
  if (!answer) {
    _show_login_error("Сервис недоступен — проверьте интернет и повторите");
    return;
  }
  const json& a = *answer;
  std::string token = a.contains("token") ? value_text(a["token"]) : "";
  if (!answer_flag(a, "ok") || token.empty()) {
    // An "ok" without a token would leave nobody signed in: shown as a refusal.
    std::string error = a.contains("error") ? value_text(a["error"]) : "";
    if (!answer_flag(a, "ok"))
      error = error.empty() ? "Не удалось войти" : error;
    else
      error = "Не удалось войти";
    _show_login_error(utf8_prefix(utf8_replace_invalid(error), 120));
    return;
  }
  std::string login = answer_login(a);
  {
    // Background saves read the token and login under the state lock.
    std::lock_guard lock(state_._state_lock);
    state_.auth_token = token;
    state_.auth_login = login.empty() ? typed_login : login;
  }
  _apply_auth_status(a);
  if (hooks_.save_servers) {
    try {
      hooks_.save_servers();
    } catch (...) {
    }
  }
  display_.clear_password_field();
  cancel_auth_refresh();
  _schedule_auth_refresh();
  _refresh_account_ui();
  _refresh_vip_async();
  shell_.toast("Вы вошли как " + state_.auth_login, app::Tone::success, 2200);
  if (_pending_after_login) {
    _pending_after_login = false;
    shell_.switch_page(app::Page::home);
    if (hooks_.toggle_connect) hooks_.toggle_connect();
  }
}

// Copies an answer's account fields into the state in a fixed order: login, VIP flag, days, end
// time, ban. A missing login keeps the stored one, while a missing flag becomes false and a
// missing number becomes 0.
bool AccountSession::_apply_auth_status(const json& answer) {
  if (!answer.is_object()) return false;
  if (std::string login = answer_login(answer); !login.empty()) {
    std::lock_guard lock(state_._state_lock);
    state_.auth_login = login;
  }
  state_.auth_vip = answer_flag(answer, "vip");
  auto days = whole_number(answer, "vip_days");
  if (!days) return false;
  state_.auth_vip_days = clamp_int(*days);
  auto until = real_number(answer, "vip_until");
  if (!until) return false;
  state_.auth_vip_until = *until;
  state_.auth_banned = answer_flag(answer, "banned");
  return true;
}

// ---- session check

void AccountSession::_refresh_account_async() {
  if (!_account_logged_in()) return;
  std::string token = state_.auth_token;
  std::string url = base_url() + AUTH_ME_PATH + "?token=" + http::url_encode(token);
  auto gate = gate_;
  start_worker([this, gate, url, token] {
    auto answer = cloud_json(url, std::nullopt, 10.0);
    WorkerGate::post(gate, [this, answer, token] { _on_account_result(answer, token); });
  });
}

void AccountSession::_on_account_result(const std::optional<json>& answer, const std::string& token) {
  if (!answer) return;  // unreachable: the session stays
  // An answer about a token that is no longer ours (signed out or in again meanwhile) is stale.
  if (token != state_.auth_token || !_account_logged_in()) return;
  // cloud_json returns absent for a non-2xx status, so what arrives here is a delivered JSON
  // object. If its "ok" is missing or false, the session ends locally.
  if (!answer_flag(*answer, "ok")) {
    _logout_local("Сессия истекла — войдите снова");
    return;
  }
  _apply_auth_status(*answer);
  _refresh_account_ui();
  _refresh_vip_async();
}

// ---- periodic refresh

void AccountSession::_schedule_auth_refresh() {
  if (state_._app_closing.is_set()) return;
  _auth_refresh_job = timers_.after(AUTH_REFRESH_MS, [this] { _auth_refresh_tick(); });
}

void AccountSession::_auth_refresh_tick() {
  // This timer has just fired, so its id is forgotten before anything can try to cancel it.
  _auth_refresh_job.reset();
  // A tick while signed out sends no request but still schedules the next one, so the chain
  // outlives a sign-out.
  if (_account_logged_in()) _refresh_account_async();
  _schedule_auth_refresh();
}

void AccountSession::cancel_auth_refresh() {
  if (_auth_refresh_job) timers_.cancel(*_auth_refresh_job);
  _auth_refresh_job.reset();
}

// ---- sign-out

void AccountSession::_do_logout() {
  // Copied before _logout_local clears it. The worker captures neither this nor the gate and drops
  // the answer, so the local sign-out does not wait for the service and stands even if the request
  // fails.
  std::string token = state_.auth_token;
  if (!token.empty()) {
    std::string url = base_url() + LOGOUT_PATH;
    start_worker([url, token] { cloud_json(url, json{{"token", token}}, 8.0); });
  }
  _logout_local("Вы вышли из аккаунта");
}

void AccountSession::_logout_local(const std::string& message) {
  {
    std::lock_guard lock(state_._state_lock);
    state_.auth_token.clear();
    state_.auth_login.clear();
  }
  state_.auth_vip = false;
  state_.auth_banned = false;
  state_.auth_vip_days = 0;
  state_.auth_vip_until = 0.0;
  if (hooks_.save_servers) {
    try {
      hooks_.save_servers();
    } catch (...) {
    }
  }
  _refresh_account_ui();
  _refresh_vip_async();
  if ((state_.is_connected || state_._connecting) && hooks_.disconnect) {
    try {
      hooks_.disconnect();
    } catch (...) {
    }
  }
  if (!message.empty()) shell_.toast(message, app::Tone::accent, 2400);
}

// ---- status line

void AccountSession::_refresh_vip_async() {
  // This snapshot picks the endpoint and also travels with the answer, so _apply_vip_info can tell
  // which session was asked about.
  std::string token = state_.auth_token;
  std::string url = base_url();
  if (!token.empty())
    url += std::string(AUTH_ME_PATH) + "?token=" + http::url_encode(token);
  else
    url += std::string(DEVICE_ME_PATH) + "?device=" + http::url_encode(state_.device_id);
  auto gate = gate_;
  start_worker([this, gate, url, token] {
    auto answer = cloud_json(url, std::nullopt, 8.0);
    WorkerGate::post(gate, [this, answer, token] { _apply_vip_info(answer, token); });
  });
}

void AccountSession::_apply_vip_info(const std::optional<json>& answer, const std::string& token) {
  // Asked for another session than the current one: a newer refresh is on its way.
  if (token != state_.auth_token) return;
  if (_account_logged_in() && answer && answer_flag(*answer, "ok")) {
    _apply_auth_status(*answer);
    _refresh_account_ui();
  }
  StatusLine line = vip_status_line(answer, state_);
  display_.set_vip_line(line.text, line.tone);
}

}  // namespace korvi::service
