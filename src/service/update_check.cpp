#include "service/update_check.h"

#include <thread>

#include "app/constants.h"
#include "app/log.h"
#include "app/text.h"
#include "service/cloud_client.h"

namespace korvi::service {

using app::APP_VERSION, app::UiQueue, app::json, app::log_line, app::to_lower_unicode, app::trim_ws,
    app::utf8_prefix;
using nodes::AppState, nodes::truthy;

std::string update_label_start() {
  return std::string("Установлена версия ") + APP_VERSION + " · обновления с " + site_host();
}

namespace {

bool is_web_address(const std::string& url) {
  std::string lower = to_lower_unicode(url.substr(0, 8));
  return lower.rfind("https://", 0) == 0 || lower.rfind("http://", 0) == 0;
}

// The answer's version as text, or empty when it has none.
std::string latest_of(const std::optional<json>& answer) {
  // No answer, no version field, a falsy value and a blank one all end as "", so callers need a
  // single test for failure.
  if (!answer || !answer->contains("version")) return "";
  const json& v = (*answer)["version"];
  if (!truthy(v)) return "";
  return trim_ws(value_text(v));
}

}  // namespace

UpdateCheck::UpdateCheck(AppState& state, UiQueue& ui, UpdateDisplay& display, app::ShellDisplay& shell,
                         platform::UrlOpener& opener, const UsageEvents* events)
    : state_(state),
      display_(display),
      shell_(shell),
      opener_(opener),
      events_(events),
      gate_(std::make_shared<WorkerGate>(ui)) {}

// Workers hold a plain pointer to this object and may outlive it. They use its members only in
// callbacks posted through the gate, which they co-own, so the gate is closed before the members
// go. Code added to a worker body must keep to that.
UpdateCheck::~UpdateCheck() {
  gate_->close();
}

std::string UpdateCheck::base_url() const {
  // A background save replaces the settings record under the state lock.
  std::lock_guard lock(state_._state_lock);
  return web_base_url(&state_._raw_settings);
}

void UpdateCheck::start_worker(std::function<void()> work) {
  start_detached(in_flight_, std::move(work));
}

std::string UpdateCheck::download_url(const json& answer, const std::string& base) {
  std::string url = answer.contains("download") ? trim_ws(value_text(answer["download"])) : "";
  // The address comes from the network and goes to the system's opener: only web pages.
  if (url.empty() || !is_web_address(url)) return base + DOWNLOAD_PAGE_PATH;
  return url;
}

void UpdateCheck::press_update_button() {
  if (download_ready_)
    _open_update();
  else
    _check_updates_async();
}

void UpdateCheck::_check_updates_async() {
  if (_checking_update || download_ready_) return;
  _checking_update = true;
  display_.set_update_button("ПРОВЕРЯЮ…", false, false);
  display_.set_update_label("Спрашиваем сервер обновлений…", app::Tone::muted);
  std::string base = base_url();
  auto gate = gate_;
  start_worker([this, gate, base] {
    auto answer = cloud_json(base + UPDATE_PATH, std::nullopt, 8.0);
    WorkerGate::post(gate, [this, answer, base] { _on_update_result(answer, base); });
  });
}

void UpdateCheck::show_download_button(const std::string& latest) {
  download_ready_ = true;
  display_.set_update_button("⬇  СКАЧАТЬ " + latest, true, true);
}

void UpdateCheck::_on_update_result(const std::optional<json>& answer, const std::string& base) {
  _checking_update = false;
  // A silent check may have found the new version meanwhile; the download button stays.
  if (!download_ready_) display_.set_update_button(UPDATE_BUTTON_TEXT, true, false);
  std::string latest = latest_of(answer);
  if (latest.empty()) {
    display_.set_update_label("Сервер обновлений недоступен (нет интернета или VPN выключен).",
                              app::Tone::faint);
    shell_.toast("Не удалось проверить обновления", app::Tone::warning, 2600);
    return;
  }
  if (version_is_newer(json(latest))) {
    _update_url = download_url(*answer, base);
    display_.set_update_label("Доступна новая версия " + latest + "! Нажмите кнопку ещё раз, чтобы скачать.",
                              app::Tone::success);
    show_download_button(latest);
    shell_.toast("Доступна новая версия " + latest, app::Tone::accent, 3200);
    if (events_) events_->_cloud_post("update_available", {{"detail", latest}});
    return;
  }
  display_.set_update_label(std::string("У вас последняя версия ") + APP_VERSION + " — обновление не нужно.",
                            app::Tone::success);
  shell_.toast("У вас последняя версия", app::Tone::success, 2400);
}

// It leaves _checking_update and the display alone unless a newer version is found, so a failed
// check goes unnoticed. The comparison runs on the worker, and only a hit reaches the UI thread.
void UpdateCheck::_silent_update_check() {
  std::string base = base_url();
  auto gate = gate_;
  start_worker([this, gate, base] {
    auto answer = cloud_json(base + UPDATE_PATH, std::nullopt, 8.0);
    std::string latest = latest_of(answer);
    if (latest.empty() || !version_is_newer(json(latest))) return;
    std::string url = download_url(*answer, base);
    WorkerGate::post(gate, [this, latest, url] { _notify_update(latest, url); });
  });
}

void UpdateCheck::_notify_update(const std::string& latest, const std::string& url) {
  _update_url = url;
  try {
    display_.set_update_label("Доступна новая версия " + latest + " — скачайте на " + site_host(),
                              app::Tone::success);
    show_download_button(latest);
  } catch (...) {
    download_ready_ = true;
  }
  shell_.toast("Вышла новая версия " + latest, app::Tone::accent, 3600);
}

void UpdateCheck::_open_update() {
  std::string url = _update_url.empty() ? base_url() + DOWNLOAD_PAGE_PATH : _update_url;
  auto error = opener_.open_url(url);
  if (!error) {
    shell_.toast("Открываю страницу загрузки…", app::Tone::accent, 2400);
    return;
  }
  log_line("Браузер не открылся: " + *error);
  shell_.toast("Скачайте вручную: " + utf8_prefix(url, 40), app::Tone::warning, 4000);
}

}  // namespace korvi::service
