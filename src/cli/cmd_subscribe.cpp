// korvi-cli subscribe / subscriptions: the subscriptions without a window, one after the other.
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "engine/probes.h"
#include "engine/subscriptions.h"
#include "nodes/app_state.h"
#include "nodes/node_store.h"
#include "nodes/subscription_url.h"
#include "platform/data_protection.h"
#include "platform/terminal.h"

namespace {

using korvi::app::json;

// The data file loaded as the start loads it.
struct LoadedStore {
  korvi::nodes::AppState state;
  std::unique_ptr<korvi::platform::DataProtection> protection =
      korvi::platform::make_default_data_protection();
  korvi::nodes::NodeStore store{state, *protection};
  LoadedStore() { store.load_servers(); }
};

// The outcome as one JSON line; the address appears by its host only, as everywhere.
json outcome_line(const korvi::engine::SubscriptionOutcome& o) {
  json line = json::object();
  line["host"] = korvi::nodes::subscription_host(o.url);
  line["fetched"] = o.fetched;
  line["found"] = o.import.found;
  line["added"] = o.import.added;
  line["duplicates"] = o.import.duplicates;
  line["broken"] = o.import.broken;
  line["skipped"] = o.import.skipped;
  line["replaced"] = o.replaced;
  line["message"] = o.toast.text;
  return line;
}

constexpr const char* kRemoveHint = "удалить их узлы: korvi-cli subscriptions remove-unreadable";

// Subscriptions whose address no longer decrypts are never passed over in silence: their nodes
// would stay with nothing to refresh them.
void warn_unreadable(korvi::nodes::NodeStore& store) {
  for (const auto& lost : store.unreadable_subscriptions())
    std::cerr << korvi::engine::unreadable_subscription_text(lost) << "; " << kRemoveHint << '\n';
}

// Fetches and applies each address in turn; 1 when any of them failed or could not be saved.
int fetch_all(korvi::nodes::NodeStore& store, const std::vector<std::string>& urls) {
  const korvi::engine::Opener opener = korvi::engine::direct_opener();
  int code = 0;
  for (const auto& url : urls) {
    const auto fetch = korvi::engine::fetch_subscription(url, opener);
    const auto outcome = korvi::engine::apply_subscription(
        store, fetch, korvi::nodes::utc_time_text(std::chrono::system_clock::now()));
    json line = outcome_line(outcome);
    if (outcome.took_over) line["took_over_unreadable"] = true;
    std::cout << korvi::cli::dump_line(line) << std::endl;
    if (outcome.failed()) {
      std::cerr << outcome.toast.text << '\n';
      code = 1;
    }
  }
  warn_unreadable(store);
  return code;
}

// subscriptions remove-unreadable: the records whose address no longer decrypts and their nodes.
int remove_unreadable(korvi::nodes::NodeStore& store) {
  const korvi::nodes::UnreadableRemoval removed = store.remove_unreadable_subscriptions();
  json line = json::object();
  line["removed_subscriptions"] = removed.subscriptions;
  line["removed_nodes"] = removed.nodes;
  if (!removed.save_error.empty()) {
    line["message"] = "Не удалось сохранить servers.json: " + removed.save_error;
  } else if (removed.subscriptions == 0) {
    line["message"] = "Нечитаемых подписок нет";
  } else {
    line["message"] = "Удалено нечитаемых подписок: " + std::to_string(removed.subscriptions) +
                      ", их узлов: " + std::to_string(removed.nodes);
  }
  std::cout << korvi::cli::dump_line(line) << '\n';
  if (!removed.save_error.empty()) {
    std::cerr << line["message"].get<std::string>() << '\n';
    return 1;
  }
  return 0;
}

// The address usually carries a personal token: given as an argument it is in the process list
// for every local user to read while the fetch runs, so "-" takes it from standard input instead.
korvi::cli::Registrar subscribe(
    "subscribe",
    "URL|-: загрузить подписку и добавить её узлы в servers.json (повторно: обновить); '-' читает адрес "
    "со стандартного ввода (одна строка). Адрес в аргументе виден другим пользователям компьютера в "
    "списке процессов",
    [](korvi::cli::Context& ctx) {
      if (ctx.has_flag("--help")) {
        std::cout << "korvi-cli subscribe URL|-\n  " << korvi::cli::registry().at("subscribe").help << '\n';
        return 0;
      }
      auto pos = ctx.positional();
      std::optional<korvi::nodes::SubscriptionUrl> address;
      if (pos.size() == 1 && pos[0] == "-") {
        if (auto line = korvi::platform::read_secret_line("Адрес подписки: "))
          address = korvi::nodes::subscription_url(*line);
      } else if (pos.size() == 1) {
        address = korvi::nodes::subscription_url(pos[0]);
      }
      if (!address) {
        std::cerr << "korvi-cli subscribe: ожидается один адрес подписки http:// или https:// или '-' (адрес "
                     "со стандартного ввода)\n";
        return 2;
      }
      LoadedStore loaded;
      return fetch_all(loaded.store, {address->url});
    });

korvi::cli::Registrar subscriptions(
    "subscriptions",
    "вывести подписки (хост, добавлена, обновлена, узлов); update: обновить все; remove-unreadable: "
    "удалить подписки, адрес которых больше не читается (ключ защиты утерян), и их узлы",
    [](korvi::cli::Context& ctx) {
      auto pos = ctx.positional();
      const bool update = pos.size() == 1 && pos[0] == "update";
      const bool remove = pos.size() == 1 && pos[0] == "remove-unreadable";
      if (!pos.empty() && !update && !remove) {
        std::cerr << "korvi-cli subscriptions: ожидается update, remove-unreadable или ничего\n";
        return 2;
      }
      LoadedStore loaded;
      if (remove) return remove_unreadable(loaded.store);
      const auto records = loaded.store.subscriptions();
      if (update) {
        std::vector<std::string> urls;
        for (const auto& r : records) urls.push_back(r.url);
        if (urls.empty() && loaded.store.unreadable_subscriptions().empty()) std::cerr << "Подписок нет\n";
        return fetch_all(loaded.store, urls);
      }
      for (std::size_t i = 0; i < records.size(); ++i) {
        json line = json::object();
        line["index"] = i;
        line["host"] = korvi::nodes::subscription_host(records[i].url);
        line["added"] = records[i].added;
        line["updated"] = records[i].updated;
        line["count"] = records[i].count;
        std::cout << korvi::cli::dump_line(line) << '\n';
      }
      // Listed after the readable ones, so their indices stay as they were.
      const auto lost = loaded.store.unreadable_subscriptions();
      for (std::size_t i = 0; i < lost.size(); ++i) {
        json line = json::object();
        line["index"] = records.size() + i;
        line["unreadable"] = true;
        line["added"] = lost[i].added;
        line["updated"] = lost[i].updated;
        line["count"] = lost[i].nodes;
        line["message"] = korvi::engine::unreadable_subscription_text(lost[i]);
        std::cout << korvi::cli::dump_line(line) << '\n';
      }
      warn_unreadable(loaded.store);
      return 0;
    });

}  // namespace
