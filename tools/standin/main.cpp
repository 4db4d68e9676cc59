// Stand-in for the account service, ip-api and the connectivity endpoints, for the demo and the
// tests. Listens on 127.0.0.1 only.
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accounts.h"
#include "front_door.h"

namespace {

using standin::json;

// The fault modes listed here also appear in apply_fault, in the /admin/fault check and in main; a
// new mode has to be added to all of them.
const char* HELP = R"(standin — учебная замена сервиса аккаунтов, ip-api и проверок связи (только 127.0.0.1)

Запуск:
  standin [--port N] [--accounts FILE] [--events FILE] [--admin-key KEY]
          [--fault none|500|401|hang|oversize|html|array|redirect] [--exit-ip ADDR]
  standin --make-account FILE LOGIN PASSWORD [--vip-days N] [--vip-until UNIX] [--vip]
          [--banned] [--device ID]...

  --port N         порт; 0 (по умолчанию) — любой свободный. Первая строка вывода — номер порта.
  --accounts FILE  учётные записи (JSON, см. ниже); выдача и отзыв токенов пишутся туда же.
  --events FILE    события /api/v1/stat дописываются сюда, по одному JSON в строке.
  --admin-key KEY  включает /admin/* (заголовок X-Admin-Key: KEY); без ключа они отключены.
  --fault MODE     как отвечать на /api/*: 500, 401 с JSON, зависнуть, тело > 8192 байт,
                   HTML-страница, JSON-массив, перенаправление 307 на /moved/api/...;
                   none — обычные ответы.
  --exit-ip ADDR   адрес, который /json/ сообщает запросу, пришедшему как к прокси
                   (absolute-form); по умолчанию 203.0.113.50.

Пути: /api/v1/auth/login, /api/v1/auth/me?token=, /api/v1/me?device=, /api/v1/auth/logout,
/api/v1/version, /api/v1/stat; /json/ и /json/<адрес>?lang=ru; /generate_204; /.
Соединение, которое начинается с TLS-приветствия, получает в ответ TLS-оповещение: так стенд
отвечает за цели проверки туннеля (порт 443).
Админ: POST /admin/fault {"fault":...}, /admin/version {...ответ /version...},
/admin/add-account {"login","password","fields":{...}},
/admin/account {"login":...,поля}, /admin/login-error {"error":...}, /admin/revoke {"login":...}; GET /admin/requests.

Файл учётных записей:
  {"accounts": [{"login", "salt", "iterations", "password_hash" (PBKDF2-HMAC-SHA256 пароля
   с солью), "vip", "vip_days", "vip_until", "banned", "devices": [...], "token_hashes": [SHA-256]}],
   "version": {"version": "1.6", "download": "..."},
   "geo": {"адрес или имя": {"country": "Германия", "countryCode": "DE"}}}
)";

// Set by the signal thread and polled by hanging answers, so that shutdown need not wait for them
// to run out.
std::atomic<bool> g_stopping{false};

// An empty accounts, events or admin_key turns that feature off.
struct Options {
  int port = 0;
  std::string accounts;
  std::string events;
  std::string admin_key;
  std::string fault = "none";
  std::string exit_ip = "203.0.113.50";
};

// One instance serves all requests, from several worker threads at once. mutex_ guards fault_,
// login_error_, requests_ and appends to the events file. opts_ does not change after
// construction, and the store has its own lock.
class Standin {
 public:
  Standin(Options opts, standin::AccountStore& store) : opts_(std::move(opts)), store_(store) {
    // The working copy can be switched by /admin/fault, while opts_ keeps the starting value.
    fault_ = opts_.fault;
  }

  // The order of the checks matters: admin comes before the faults, so a fault can be switched off
  // while it is active, and /moved/api/ skips them, so a followed redirect gets a real answer
  // instead of another redirect.
  void handle(const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path;
    bool as_proxy = false;
    // A request in absolute form is one sent to us as to an HTTP proxy.
    for (const char* scheme : {"http://", "https://"}) {
      if (path.rfind(scheme, 0) == 0) {
        auto slash = path.find('/', std::string(scheme).size());
        path = slash == std::string::npos ? "/" : path.substr(slash);
        as_proxy = true;
      }
    }
    // Recorded before any fault is applied, so requests that hang or fail are listed too.
    record(req, path, as_proxy);
    if (path.rfind("/admin/", 0) == 0) return admin(req, res, path);
    // "/moved" is 6 characters, so the rest starts at "/api/".
    if (path.rfind("/moved/api/", 0) == 0) return api(req, res, path.substr(6));
    if (path.rfind("/api/", 0) == 0) {
      std::string fault = current_fault();
      // Handled here because the target is built from the request, which apply_fault does not
      // receive.
      if (fault == "redirect") {
        // The query is rebuilt with "&" after each pair and the last one dropped: token=ab gives
        // "?token=ab&", then "?token=ab".
        std::string target = "/moved" + path;
        if (!req.params.empty()) {
          target += "?";
          for (const auto& [k, v] : req.params)
            target +=
                httplib::detail::encode_query_param(k) + "=" + httplib::detail::encode_query_param(v) + "&";
          target.pop_back();
        }
        // 307 makes the client repeat the same method and body, so a POST sign-in arrives as a
        // POST.
        res.set_redirect(target, 307);
        return;
      }
      if (fault != "none" && apply_fault(fault, res)) return;
      return api(req, res, path);
    }
    if (path == "/json" || path.rfind("/json/", 0) == 0) return ipapi(req, res, path, as_proxy);
    if (path == "/generate_204") {
      res.status = 204;
      return;
    }
    if (path == "/") {
      res.set_content(
          "<!doctype html><html><head><meta charset=\"utf-8\"><title>standin</title></head>"
          "<body><p>Сервис работает.</p></body></html>",
          "text/html; charset=utf-8");
      return;
    }
    res.status = 404;
    res.set_content("{\"ok\":false,\"error\":\"Не найдено\"}", "application/json");
  }

 private:
  // Returns a copy, so the lock is not held while a hanging answer sleeps.
  std::string current_fault() {
    std::lock_guard lock(mutex_);
    return fault_;
  }

  void record(const httplib::Request& req, const std::string& path, bool as_proxy) {
    json entry = json::object();
    entry["method"] = req.method;
    entry["path"] = path;  // the query may hold a token: never recorded
    entry["proxy"] = as_proxy;
    entry["user_agent"] = req.get_header_value("User-Agent");
    entry["accept"] = req.get_header_value("Accept");
    entry["content_type"] = req.get_header_value("Content-Type");
    if (req.has_param("lang")) entry["lang"] = req.get_param_value("lang");
    std::lock_guard lock(mutex_);
    // Keeps the latest 2000 requests by dropping the oldest.
    if (requests_.size() >= 2000) requests_.erase(requests_.begin());
    requests_.push_back(std::move(entry));
  }

  // Invalid UTF-8 is replaced in the output; the default handling would throw, and text from
  // requests can end up here.
  static void send_json(httplib::Response& res, const json& value, int status = 200) {
    res.status = status;
    res.set_content(value.dump(-1, ' ', false, json::error_handler_t::replace),
                    "application/json; charset=utf-8");
  }

  // Returns true when it has written the answer, and false for a mode it does not know, in which
  // case the caller answers normally.
  bool apply_fault(const std::string& fault, httplib::Response& res) {
    if (fault == "500") {
      send_json(res, json{{"ok", false}, {"error", "internal"}}, 500);
    } else if (fault == "401") {
      send_json(res, json{{"ok", false}, {"error", "unauthorized"}}, 401);
    } else if (fault == "hang") {
      // 300 steps of 100 ms make at most 30 seconds. Short steps let a shutdown be noticed within
      // about a tenth of a second.
      for (int i = 0; i < 300 && !g_stopping; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      send_json(res, json{{"ok", true}});
    } else if (fault == "oversize") {
      // The padding alone is 9000 characters, which takes the body past the 8192 bytes named in
      // the help.
      send_json(res, json{{"ok", true}, {"version", "9.9"}, {"pad", std::string(9000, 'x')}});
    } else if (fault == "html") {
      res.set_content("<html><body>Сайт на обслуживании</body></html>", "text/html; charset=utf-8");
    } else if (fault == "array") {
      // Valid JSON whose top level is not an object, for clients that check syntax but not shape.
      res.set_content("[{\"ok\":true}]", "application/json");
    } else {
      return false;
    }
    return true;
  }

  // A body that fails to parse or is not an object becomes {}, so callers can look up fields
  // without checking first.
  static json body_object(const httplib::Request& req) {
    json body = json::parse(req.body, nullptr, false);
    return body.is_object() ? body : json::object();
  }

  // A missing field and one of another type both give "": {"login": 5} reads as an empty login,
  // with no exception.
  static std::string text_field(const json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : "";
  }

  void api(const httplib::Request& req, httplib::Response& res, const std::string& path) {
    if (path == "/api/v1/auth/login" && req.method == "POST") {
      json body = body_object(req);
      json answer = store_.login(text_field(body, "login"), text_field(body, "password"));
      // Taken after the store has finished, so password hashing does not hold up requests that
      // need this mutex.
      std::lock_guard lock(mutex_);
      // Only the text of a refusal is replaced; a successful sign-in is left alone.
      if (!answer.value("ok", false) && !login_error_.empty()) answer["error"] = login_error_;
      return send_json(res, answer);
    }
    if (path == "/api/v1/auth/me")
      return send_json(res, store_.status_by_token(req.get_param_value("token")));
    if (path == "/api/v1/me") return send_json(res, store_.status_by_device(req.get_param_value("device")));
    if (path == "/api/v1/auth/logout" && req.method == "POST") {
      return send_json(res, store_.logout(text_field(body_object(req), "token")));
    }
    if (path == "/api/v1/version") return send_json(res, store_.version_answer());
    if (path == "/api/v1/stat" && req.method == "POST") {
      // Parsed here and not through body_object, which would turn a malformed event into {} and
      // hide the error that must give 400.
      json event = json::parse(req.body, nullptr, false);
      if (event.is_discarded() || !event.is_object()) {
        return send_json(res, json{{"ok", false}, {"error", "ожидался JSON-объект"}}, 400);
      }
      if (!opts_.events.empty()) {
        // The lock keeps lines from parallel requests from mixing. dump(-1) puts the event on one
        // line, and the stream closes before the answer is set.
        std::lock_guard lock(mutex_);
        std::ofstream out(opts_.events, std::ios::app | std::ios::binary);
        out << event.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
      }
      return send_json(res, json{{"ok", true}});
    }
    send_json(res, json{{"ok", false}, {"error", "Не найдено"}}, 404);
  }

  void ipapi(const httplib::Request& req, httplib::Response& res, const std::string& path, bool as_proxy) {
    std::string host = path.size() > 6 ? path.substr(6) : "";
    // With no address given, the caller asks about itself: a proxied request sees the exit
    // address, a direct one its own peer address.
    if (host.empty()) host = as_proxy ? opts_.exit_ip : req.remote_addr;
    auto geo = store_.geo_of(host);
    // An unknown host is reported in the body with HTTP status 200, so clients must look at the
    // "status" field.
    if (!geo) return send_json(res, json{{"status", "fail"}, {"message", "invalid query"}, {"query", host}});
    json out = json::object();
    out["status"] = "success";
    out["country"] = geo->value("country", "");
    out["countryCode"] = geo->value("countryCode", "");
    out["query"] = host;
    send_json(res, out);
  }

  void admin(const httplib::Request& req, httplib::Response& res, const std::string& path) {
    // The test for an empty key is needed because a missing header also reads as an empty string
    // and would match it.
    if (opts_.admin_key.empty() || req.get_header_value("X-Admin-Key") != opts_.admin_key) {
      return send_json(res, json{{"ok", false}, {"error", "forbidden"}}, 403);
    }
    json body = body_object(req);
    if (path == "/admin/requests") {
      std::lock_guard lock(mutex_);
      // The list includes this request itself, recorded before routing.
      return send_json(res, json{{"ok", true}, {"requests", requests_}});
    }
    if (path == "/admin/fault") {
      std::string fault = text_field(body, "fault");
      // Checked here because apply_fault would let an unknown name pass as normal service.
      if (fault != "none" && fault != "500" && fault != "401" && fault != "hang" && fault != "oversize" &&
          fault != "html" && fault != "array" && fault != "redirect") {
        return send_json(res, json{{"ok", false}, {"error", "unknown fault"}}, 400);
      }
      std::lock_guard lock(mutex_);
      fault_ = fault;
      return send_json(res, json{{"ok", true}});
    }
    if (path == "/admin/login-error") {
      std::lock_guard lock(mutex_);
      // A missing or empty "error" brings back the store's own refusal text.
      login_error_ = text_field(body, "error");
      return send_json(res, json{{"ok", true}});
    }
    if (path == "/admin/version") {
      // Replaces the whole version answer, with no merging. A body that is not an object leaves {}
      // as the answer.
      store_.set_version_answer(body);
      return send_json(res, json{{"ok", true}});
    }
    if (path == "/admin/add-account") {
      std::string login = text_field(body, "login");
      if (login.empty()) return send_json(res, json{{"ok", false}, {"error", "login required"}}, 400);
      json fields = body.value("fields", json::object());
      store_.put_account(login, text_field(body, "password"), fields.is_object() ? fields : json::object());
      std::string error;
      // put_account does not save by itself. Without an accounts file there is nothing to write,
      // error stays empty and the answer is ok.
      if (!opts_.accounts.empty()) store_.save(error);
      return send_json(res, json{{"ok", error.empty()}});
    }
    // An unknown login gives ok false with status 200, as it does for /admin/revoke.
    if (path == "/admin/account") return send_json(res, json{{"ok", store_.patch_account(body)}});
    if (path == "/admin/revoke")
      return send_json(res, json{{"ok", store_.revoke_tokens(text_field(body, "login"))}});
    send_json(res, json{{"ok", false}, {"error", "Не найдено"}}, 404);
  }

  Options opts_;
  // Held by reference: the store must outlive this object.
  standin::AccountStore& store_;
  std::mutex mutex_;
  std::string fault_;
  std::string login_error_;  // replaces the refusal text when set
  std::vector<json> requests_;
};

// FILE, LOGIN and PASSWORD are argv[2] to argv[4] and options start at argv[5]. Exits with 2 for
// bad arguments and 1 when the file cannot be read as JSON or written.
int make_account(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "standin: --make-account FILE LOGIN PASSWORD [параметры]\n";
    return 2;
  }
  standin::AccountStore store(argv[2]);
  std::string error;
  // Loading first keeps the other accounts in the file when it is saved again.
  if (!store.load(error)) {
    std::cerr << "standin: " << error << '\n';
    return 1;
  }
  json fields = json::object();
  json devices = json::array();
  for (int i = 5; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i past the value, so the loop does not take it for an option.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "standin: у параметра " << a << " нет значения\n";
        std::exit(2);
      }
      return argv[++i];
    };
    // std::stoi and std::stod throw when there is no number or it is out of range.
    try {
      if (a == "--vip")
        fields["vip"] = true;
      else if (a == "--banned")
        fields["banned"] = true;
      else if (a == "--vip-days")
        fields["vip_days"] = std::stoi(next());
      else if (a == "--vip-until")
        fields["vip_until"] = std::stod(next());
      else if (a == "--device")
        devices.push_back(next());
      else {
        std::cerr << "standin: неизвестный параметр " << a << '\n';
        return 2;
      }
    } catch (const std::exception&) {
      std::cerr << "standin: неверное число у " << a << '\n';
      return 2;
    }
  }
  if (!devices.empty()) fields["devices"] = devices;
  // An account with the same login is replaced, so options left out of this run go back to their
  // defaults.
  store.put_account(argv[3], argv[4], fields);
  if (!store.save(error)) {
    std::cerr << "standin: " << error << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--make-account") return make_account(argc, argv);
  Options opts;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << HELP;
      return 0;
    }
    if (i + 1 >= argc) {
      std::cerr << "standin: у параметра " << a << " нет значения (см. --help)\n";
      return 2;
    }
    std::string v = argv[++i];
    if (a == "--port") {
      char* end = nullptr;
      long p = std::strtol(v.c_str(), &end, 10);
      if (!end || *end || p < 0 || p > 65535) {
        std::cerr << "standin: неверный порт " << v << '\n';
        return 2;
      }
      opts.port = static_cast<int>(p);
    } else if (a == "--accounts")
      opts.accounts = v;
    else if (a == "--events")
      opts.events = v;
    else if (a == "--admin-key")
      opts.admin_key = v;
    else if (a == "--fault")
      opts.fault = v;
    else if (a == "--exit-ip")
      opts.exit_ip = v;
    else {
      std::cerr << "standin: неизвестный параметр " << a << " (см. --help)\n";
      return 2;
    }
  }

  const std::string faults[] = {"none", "500", "401", "hang", "oversize", "html", "array", "redirect"};
  if (std::find(std::begin(faults), std::end(faults), opts.fault) == std::end(faults)) {
    std::cerr << "standin: неизвестный режим --fault " << opts.fault << " (см. --help)\n";
    return 2;
  }

  standin::AccountStore store(opts.accounts.empty() ? "/dev/null/none" : opts.accounts);
  std::string error;
  if (!opts.accounts.empty() && !store.load(error)) {
    std::cerr << "standin: " << error << '\n';
    return 1;
  }

  // Signals are taken by one thread so the server stops cleanly.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGTERM);
  sigaddset(&sigs, SIGINT);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

  Standin app(opts, store);
  httplib::Server svr;
  auto handler = [&app](const httplib::Request& req, httplib::Response& res) { app.handle(req, res); };
  svr.Get(".*", handler);
  svr.Post(".*", handler);
  svr.Put(".*", handler);
  svr.Delete(".*", handler);
  svr.set_keep_alive_max_count(20);
  // Enough workers that a hanging answer never holds up the admin switch or other callers.
  svr.new_task_queue = [] { return new httplib::ThreadPool(16); };

  // HTTP sits behind the front door on a port of its own; only the front door's port is given out.
  int backend = svr.bind_to_any_port("127.0.0.1");
  standin::FrontDoor door;
  if (backend <= 0 || !door.bind(opts.port)) {
    std::cerr << (opts.port == 0 ? std::string("standin: не удалось занять порт")
                                 : "standin: порт " + std::to_string(opts.port) + " занят")
              << '\n';
    return 1;
  }
  std::cout << door.port() << std::endl;

  std::thread signals([&svr, &door, sigs] {
    int sig = 0;
    sigwait(&sigs, &sig);
    g_stopping = true;
    door.stop();
    svr.stop();
  });
  signals.detach();
  std::thread front([&door, backend] { door.serve(backend); });
  svr.listen_after_bind();
  door.stop();
  front.join();
  g_stopping = true;
  return 0;
}
