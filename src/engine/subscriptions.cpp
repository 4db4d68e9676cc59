#include "engine/subscriptions.h"

#include "app/format.h"
#include "app/log.h"
#include "nodes/subscription_url.h"

namespace korvi::engine {

using app::log_line, app::plural_ru;
using nodes::NodeStore, nodes::SubscriptionImport, nodes::UnreadableSubscription, nodes::import_toast,
    nodes::subscription_host;

std::string unreadable_subscription_text(const UnreadableSubscription& lost) {
  std::string text = "Адрес подписки больше не читается: ключ, которым он защищён, утерян или повреждён";
  if (lost.nodes > 0)
    text += ". Её " + std::to_string(lost.nodes) + " " + plural_ru(lost.nodes, "узел", "узла", "узлов") +
            " больше не обновить";
  return text;
}

SubscriptionOutcome apply_subscription(NodeStore& store, const SubscriptionFetch& fetch,
                                       const std::string& now) {
  if (!fetch.fetched) return subscription_outcome(fetch, {});
  return subscription_outcome(fetch, store.import_subscription(fetch.url, fetch.read, now));
}

SubscriptionOutcome subscription_outcome(const SubscriptionFetch& fetch, const SubscriptionImport& imported) {
  SubscriptionOutcome out;
  out.url = fetch.url;
  out.fetched = fetch.fetched;
  const std::string host = subscription_host(fetch.url);
  if (!fetch.fetched) {
    log_line("Подписка " + host + " не загружена: " + fetch.failure +
             (fetch.detail.empty() ? "" : " (" + fetch.detail + ")"));
    out.toast = {"Подписка " + host + " не загружена: " + fetch.failure, app::Tone::error, 3200};
    return out;
  }
  out.import = imported.import;
  out.replaced = imported.replaced;
  out.took_over = imported.took_over;
  if (out.import.found == 0) {
    log_line("Подписка " + host + ": в ответе нет узлов");
    out.toast = {"Подписка " + host + ": в ответе нет узлов", app::Tone::warning, 3000};
    return out;
  }
  if (!out.import.save_error.empty()) {
    // The store undid the refresh: the list is as it was.
    const std::string text = "Подписка " + host + " не обновлена: не удалось сохранить servers.json";
    log_line(text + " (" + out.import.save_error + ")");
    out.toast = {text + ": " + out.import.save_error, app::Tone::error, 3200};
    return out;
  }
  log_line("Подписка " + host + " обновлена: узлов " + std::to_string(out.import.found) + ", новых " +
           std::to_string(out.import.added) + ", заменено " + std::to_string(out.replaced));
  if (out.took_over)
    log_line("Подписка " + host + " заняла место записи, адрес которой больше не читался: её узлы обновлены");
  out.toast = import_toast(out.import);
  return out;
}

}  // namespace korvi::engine
