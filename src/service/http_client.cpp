/*
 * Sends one HTTP request over libcurl and folds the result, failures included, into a Response.
 * Both openers end in perform, which calls exchange once per hop and decides after each answer
 * whether to go on to the redirect target. Each hop gets a fresh curl handle, while one Deadline
 * and one hard end are shared by all of them, so redirects cannot stretch the call. The callbacks
 * start the deadline, enforce it and cap the body; exchange then reads their flags to tell a
 * time-out or a full body from other errors.
 */
#include "service/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "nodes/percent.h"

namespace korvi::http {

using nodes::percent_encode;

// The once_flag lets any number of threads call this; those that arrive during the first call wait
// until it has finished.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

using Clock = std::chrono::steady_clock;

// Counts exchanges, not followed redirects: perform gives up when the tenth answer (hop 9) is
// again a redirect, so at most nine are followed.
constexpr int MAX_REDIRECTS = 10;

struct Origin {
  std::string scheme, host, port;
};

// The scheme, host and port of an absolute URL (the port filled in from the scheme); absent when
// it does not parse.
std::optional<Origin> origin_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  // CURLU_NON_SUPPORT_SCHEME lets schemes libcurl cannot transfer parse too, so a refused redirect
  // to one can still be named in the error text.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  // Copies one URL part out and frees libcurl's string; a part that is absent gives nothing.
  auto part = [&](CURLUPart what, unsigned flags) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(u.get(), what, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  if (!scheme || !host) return std::nullopt;
  Origin o{*scheme, *host, part(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("")};
  for (auto* s : {&o.scheme, &o.host})
    std::transform(s->begin(), s->end(), s->begin(), [](unsigned char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
  return o;
}

std::string origin_text(const std::string& url) {
  auto o = origin_of(url);
  if (!o) return "неизвестный адрес";
  return o->scheme + "://" + o->host + (o->port.empty() ? "" : ":" + o->port);
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One call's deadline: it starts when the first connection is made and is shared by every hop.
struct Deadline {
  double timeout_s;
  // Empty until the first connection stands, so connecting does not use up the time-out. With 10 s
  // and a connect of 3 s, the call ends at 13 s.
  std::optional<Clock::time_point> at;
  bool passed = false;
};

// libcurl calls this once a connection is ready and before the request goes out. Later hops find
// `at` set and leave it, so they get no fresh time-out.
int on_connected(void* user, char*, char*, int, int) {
  auto* d = static_cast<Deadline*>(user);
  if (!d->at) {
    d->at = Clock::now() + std::chrono::milliseconds(static_cast<long long>(d->timeout_s * 1000.0));
  }
  return CURL_PREREQFUNC_OK;
}

// Called by libcurl throughout the transfer. The abort alone would look like any other error, so
// `passed` tells exchange that it was a time-out.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* d = static_cast<Deadline*>(user);
  if (d->at && Clock::now() >= *d->at) {
    d->passed = true;
    return 1;  // ends the transfer
  }
  return 0;
}

struct Sink {
  std::string* body;
  std::size_t max;
  bool truncated = false;
};

// Keeps the body at `max` bytes or fewer. With max 100, 90 bytes stored and 25 arriving, room is
// 10: ten are kept and the transfer stops. A body of exactly max bytes is not marked truncated.
std::size_t on_data(char* ptr, std::size_t size, std::size_t nmemb, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * nmemb;
  std::size_t room = sink->max - sink->body->size();
  if (n > room) {
    sink->body->append(ptr, room);
    sink->truncated = true;
    return 0;  // stop reading: the rest is never needed
  }
  sink->body->append(ptr, n);
  return n;
}

// One exchange with url, no redirect followed. redirect_to: the Location of a redirect answer.
Response exchange(const Request& req, const std::string& url, const std::string& proxy, Deadline& deadline,
                  Clock::time_point hard_end, std::string& redirect_to) {
  Response resp;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    resp.error = "curl_easy_init failed";
    resp.failure = HttpFailure::connection;
    return resp;
  }
  CURL* h = curl.get();
  Sink sink{&resp.body, req.max_body};
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals, which act on the whole process and do not suit calls made
  // from worker threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  // Redirects are left to perform, so that redirect_allowed judges every target before anything is
  // sent to it.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  long timeout_ms = static_cast<long>(req.timeout_s * 1000.0);
  if (timeout_ms < 1) timeout_ms = 1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(hard_end - Clock::now()).count();
  // At least 1 ms, because libcurl takes 0 as "no limit" or its default; an earlier hop may have
  // used up the time already.
  const long left_ms = static_cast<long>(std::max<long long>(1, left));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeout_ms, left_ms));
  // Nothing outlasts the connect plus the time-out, whatever the callbacks see.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, left_ms);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &deadline);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &deadline);
  // A read that sees no byte for the whole time-out fails, as a per-read socket time-out would.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // The option counts whole seconds, so the time-out is rounded up: 1500 ms gives 2, 10000 ms
  // gives 10.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (timeout_ms + 999) / 1000));
  // An empty proxy string disables every proxy, environment variables included.
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  // "*" exempts every host from proxying; the empty string overrides a no_proxy environment
  // variable, so a given proxy is used for every host.
  curl_easy_setopt(h, CURLOPT_NOPROXY, proxy.empty() ? "*" : "");

  struct curl_slist* headers = nullptr;
  for (const auto& [k, v] : req.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
  // libcurl does not copy the list, so it has to live until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> hguard(headers, curl_slist_free_all);
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  if (req.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.c_str());
    // The explicit size sends a body with zero bytes in it whole. libcurl keeps only the pointer,
    // so req.body must stay unchanged during the transfer.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(req.body.size()));
  } else if (req.method != "GET") {
    // Sets the method word; POSTFIELDS below would otherwise turn the request into a POST.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (!req.body.empty()) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.c_str());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(req.body.size()));
    }
  }

  const auto started = Clock::now();
  CURLcode rc = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
  resp.truncated = sink.truncated;
  // A write error caused by on_data reaching the cap counts as success: the answer is there, only
  // shortened.
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && sink.truncated)) {
    resp.transport_ok = resp.status != 0;
    if (!resp.transport_ok) {
      resp.error = "no HTTP status";
      resp.failure = HttpFailure::connection;
    }
    // The last answer's headers only: a proxy's own answer to CONNECT is not the server's.
    for (curl_header* prev = nullptr; (prev = curl_easy_nextheader(h, CURLH_HEADER, -1, prev)) != nullptr;)
      resp.headers.emplace_back(prev->name, prev->value ? prev->value : "");
    // libcurl resolves a relative Location against the current URL. The text belongs to the
    // handle, so it is copied before the handle goes.
    char* location = nullptr;
    if (resp.transport_ok && curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
      redirect_to = location;
  } else if (deadline.passed) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    resp.error = "Operation timed out after " + std::to_string(ms) + " milliseconds with " +
                 std::to_string(resp.body.size()) + " bytes received";
    resp.status = 0;
    resp.failure = HttpFailure::timeout;
  } else {
    // errbuf stays empty when libcurl has no detail to add; the general text for the code then
    // stands in.
    resp.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    // The connect time-out, the whole-call bound and the low-speed limit all end this way.
    resp.failure = rc == CURLE_OPERATION_TIMEDOUT ? HttpFailure::timeout : HttpFailure::connection;
  }
  return resp;
}

Response perform(const Request& req, const std::string& proxy) {
  global_init();
  Deadline deadline{req.timeout_s, std::nullopt, false};
  // The connect and the time-out after it: the bound of the whole call, redirects included.
  const auto hard_end = Clock::now() + std::chrono::milliseconds(
                                           static_cast<long long>(std::max(0.001, req.timeout_s) * 2000.0));
  // Changes from hop to hop, while req, with its headers, is sent again as it is; this relies on
  // redirect_allowed keeping to the same origin.
  std::string url = req.url;
  for (int hop = 0;; ++hop) {
    std::string target;
    Response resp = exchange(req, url, proxy, deadline, hard_end, target);
    if (!resp.transport_ok || !is_redirect(resp.status) || target.empty() || !req.follow_redirects)
      return resp;
    // A refused redirect is still an answer: transport_ok stays true and the 3xx status, headers
    // and body are returned with the reason.
    if (!redirect_allowed(req.method, url, target)) {
      resp.error = "переадресация на " + origin_text(target) + " не выполнена";
      resp.failure = HttpFailure::redirect_refused;
      return resp;
    }
    if (hop + 1 >= MAX_REDIRECTS) {
      resp.error = "слишком много переадресаций";
      resp.failure = HttpFailure::too_many_redirects;
      return resp;
    }
    url = target;
  }
}

}  // namespace

bool redirect_allowed(const std::string& method, const std::string& from, const std::string& to) {
  if (method != "GET") return false;
  auto a = origin_of(from);
  auto b = origin_of(to);
  if (!a || !b) return false;
  if (b->scheme != "http" && b->scheme != "https") return false;
  return a->scheme == b->scheme && a->host == b->host && a->port == b->port;
}

Response _direct_opener(const Request& request) {
  return perform(request, "");
}

// An empty proxy_url makes this the same as _direct_opener.
Response _proxied_opener(const Request& request, const std::string& proxy_url) {
  return perform(request, proxy_url);
}

std::string url_encode(const std::string& value) {
  return percent_encode(value, "/");
}

}  // namespace korvi::http
