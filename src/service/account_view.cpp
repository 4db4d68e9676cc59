#include "service/account_view.h"

#include <cmath>
#include <ctime>

#include "app/text.h"
#include "nodes/server_node.h"
#include "platform/local_time.h"
#include "service/cloud_client.h"

namespace korvi::service {

using app::json, app::to_upper_unicode, app::trim_ws, app::utf8_decode;
using nodes::AppState, nodes::truthy;

std::optional<std::string> vip_date(const json& until) {
  if (!until.is_number() || until.is_boolean()) return std::nullopt;
  double t = until.get<double>();
  if (!std::isfinite(t) || t == 0.0) return std::nullopt;
  // Outside what time_t and the calendar routines hold.
  if (t < -62135596800.0 || t > 253402300799.0) return std::nullopt;
  // Floor rather than truncation keeps times before 1970 in the right second: -0.5 becomes -1, not
  // 0.
  std::time_t secs = static_cast<std::time_t>(std::floor(t));
  std::tm local = platform::local_tm(secs);
  // A failed conversion leaves no valid day of the month.
  if (local.tm_mday < 1) return std::nullopt;
  char buf[32];
  if (std::strftime(buf, sizeof buf, "%d.%m.%Y", &local) == 0) return std::nullopt;
  return std::string(buf);
}

namespace {

std::string first_letter_upper(const std::string& login) {
  char32_t cp = 0;
  // The length is in bytes, so a multi-byte first letter is taken whole: for "иван" it is 2, and a
  // one-byte cut would split the letter.
  std::size_t len = utf8_decode(login, 0, cp);
  if (len == 0) return login.empty() ? "?" : login.substr(0, 1);
  return to_upper_unicode(login.substr(0, len));
}

}  // namespace

AccountCard account_card(const AppState& state) {
  AccountCard card;
  card.signed_in = !state.auth_token.empty();
  card.badge = state.auth_login.empty() ? "?" : first_letter_upper(state.auth_login);
  card.login = state.auth_login.empty() ? "Не выполнен вход" : state.auth_login;
  if (!card.signed_in) {
    card.status = "Войдите, чтобы включить VPN";
    card.tone = app::Tone::faint;
  } else if (state.auth_banned) {
    card.status = "Доступ заблокирован администратором";
    card.tone = app::Tone::error;
  } else if (state.auth_vip) {
    card.status = "VIP активен · осталось " + std::to_string(state.auth_vip_days.load()) + " дн.";
    if (auto date = vip_date(json(state.auth_vip_until.load()))) card.status += " · до " + *date;
    card.tone = app::Tone::success;
  } else {
    card.status = "Базовый доступ · VIP можно запросить";
    card.tone = app::Tone::accent;
  }
  return card;
}

namespace {

// {days}: a whole number; a fraction is cut, anything unreadable gives 0.
std::string days_text(const json& answer) {
  auto it = answer.find("vip_days");
  if (it == answer.end() || it->is_null()) return "0";
  if (it->is_number_integer() || it->is_number_unsigned()) return value_text(*it);
  if (it->is_number_float()) {
    double d = it->get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 9e15) return "0";
    return std::to_string(static_cast<long long>(std::trunc(d)));
  }
  if (it->is_string()) {
    std::string t = trim_ws(it->get<std::string>());
    std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    // At most 17 characters, sign included, keeps stoll in range. The round trip also normalises
    // the text: "+007" becomes "7", while "7 days" becomes "0".
    bool digits = i < t.size() && t.size() < 18;
    for (std::size_t k = i; k < t.size(); ++k) digits = digits && t[k] >= '0' && t[k] <= '9';
    return digits ? std::to_string(std::stoll(t)) : "0";
  }
  if (it->is_boolean()) return it->get<bool>() ? "1" : "0";
  return "0";
}

}  // namespace

StatusLine vip_status_line(const std::optional<json>& answer, const AppState& state) {
  bool signed_in = !state.auth_token.empty();
  bool ok = answer && answer_flag(*answer, "ok");
  if (!ok) {
    if (signed_in && state.auth_vip) {
      return {"Вход выполнен: " + state.auth_login + " · VIP осталось " +
                  std::to_string(state.auth_vip_days.load()) + " дн.",
              app::Tone::accent};
    }
    if (signed_in) return {"Вход выполнен: " + state.auth_login + " · базовый доступ", app::Tone::accent};
    return {"Не выполнен вход — войдите на вкладке «Аккаунт»", app::Tone::faint};
  }
  const json& a = *answer;
  if (!signed_in) {
    auto linked = a.find("linked");
    if (linked != a.end() && !truthy(*linked)) {
      return {"Устройство не привязано — войдите в аккаунт по логину и паролю", app::Tone::muted};
    }
  }
  std::string login = a.contains("login") ? value_text(a["login"]) : "";
  if (answer_flag(a, "banned")) return {"Доступ заблокирован администратором", app::Tone::error};
  if (answer_flag(a, "vip")) {
    auto until = a.find("vip_until");
    std::string date = "—";
    if (until != a.end()) {
      if (auto d = vip_date(*until)) date = *d;
    }
    return {"VIP активен · до " + date + " · осталось " + days_text(a) + " дн. · аккаунт " + login,
            app::Tone::success};
  }
  return {"Аккаунт " + login + " · VIP не активен (базовый доступ)", app::Tone::accent};
}

}  // namespace korvi::service
