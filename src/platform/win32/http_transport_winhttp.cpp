// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/http_transport.h"
#include "platform/win32/win_text.h"

#ifdef _MSC_VER
#pragma comment(lib, "winhttp.lib")
#endif

namespace korvi::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;

struct HandleCloser {
  void operator()(HINTERNET h) const {
    if (h) WinHttpCloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Some systems (Wine) pass the socket's own time-out through; it is WinHTTP's time-out all the same.
DWORD as_winhttp(DWORD code) {
  return code == 10060 /* WSAETIMEDOUT */ ? ERROR_WINHTTP_TIMEOUT : code;
}

std::string winhttp_error(DWORD code) {
  code = as_winhttp(code);
  // WinHTTP's own codes (12001-12185) are described in winhttp.dll, not in the system table.
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
        GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n && buf ? std::wstring(buf, n) : L"";
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
      text.pop_back();
    if (!text.empty()) return "WinHTTP " + std::to_string(code) + ": " + win::from_wide(text);
    // Some systems (Wine) carry no texts for these: the common ones are named here.
    const char* known = nullptr;
    switch (code) {
      case ERROR_WINHTTP_TIMEOUT:
        known = "время ожидания истекло";
        break;
      case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        known = "имя сервера не найдено";
        break;
      case ERROR_WINHTTP_CANNOT_CONNECT:
        known = "не удалось соединиться с сервером";
        break;
      case ERROR_WINHTTP_CONNECTION_ERROR:
        known = "соединение с сервером разорвано";
        break;
      case ERROR_WINHTTP_SECURE_FAILURE:
        known = "ошибка защищённого соединения";
        break;
      default:
        break;
    }
    return "WinHTTP " + std::to_string(code) + (known ? std::string(": ") + known : std::string());
  }
  return win::error_text(code);
}

HttpCause cause_of(DWORD code) {
  switch (as_winhttp(code)) {
    case ERROR_WINHTTP_TIMEOUT:
      return HttpCause::timeout;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return HttpCause::resolve;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case 10061:  // WSAECONNREFUSED
      return HttpCause::refused;
    case 10051:  // WSAENETUNREACH
    case 10065:  // WSAEHOSTUNREACH
      return HttpCause::unreachable;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case 10054:  // WSAECONNRESET
      return HttpCause::reset;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return HttpCause::tls;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return HttpCause::certificate;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_HEADER_NOT_FOUND:
      return HttpCause::bad_answer;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return HttpCause::bad_address;
    default:
      break;
  }
  return HttpCause::other;
}

// The reply fails with the system's code: its text, which may be in any language, and its kind.
void fail(HttpReply& r, DWORD code, const std::string& prefix = {}) {
  r.transport_ok = false;
  r.error = prefix + winhttp_error(code);
  r.failure = as_winhttp(code) == ERROR_WINHTTP_TIMEOUT ? HttpFailure::timeout : HttpFailure::connection;
  r.cause = cause_of(code);
}

struct Deadline {
  Clock::time_point end;
  bool bounded = false;
  double per_wait_s;
  // The wait for the next step: the per-wait time-out, cut to what is left of the whole call.
  int wait_ms() const {
    double s = per_wait_s;
    if (bounded) {
      const double left = std::chrono::duration<double>(end - Clock::now()).count();
      s = std::min(s, left);
    }
    return std::max(1, static_cast<int>(s * 1000.0));
  }
  bool over() const { return bounded && Clock::now() >= end; }
};

void set_waits(HINTERNET h, const Deadline& d) {
  const int ms = d.wait_ms();
  WinHttpSetTimeouts(h, ms, ms, ms, ms);
  // The wait for the status line and headers has a time-out of its own, 90 s unless set.
  DWORD headers_ms = static_cast<DWORD>(ms);
  WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers_ms, sizeof headers_ms);
}

std::optional<std::wstring> header_value(HINTERNET request, DWORD query) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

struct Hop {
  HttpReply reply;
  std::string location;  // of a redirect answer
};

// One request and its answer; never follows a redirect itself.
Hop one_hop(HINTERNET session, const HttpExchange& ex, const std::string& url, const Deadline& deadline) {
  Hop hop;
  HttpReply& r = hop.reply;
  const std::wstring wurl = win::to_wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wurl.c_str(), static_cast<DWORD>(wurl.size()), 0, &parts)) {
    const DWORD code = GetLastError();
    fail(r, code, "неверный адрес: ");
    return hop;
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    r.error = "неподдерживаемая схема адреса";
    r.failure = HttpFailure::connection;
    r.cause = HttpCause::bad_address;
    return hop;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
  object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (const auto hash = object.find(L'#'); hash != std::wstring::npos) object.resize(hash);
  if (object.empty()) object = L"/";

  Handle connect(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
  if (!connect) {
    fail(r, GetLastError());
    return hop;
  }
  const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  const std::wstring method = win::to_wide(ex.method);
  Handle request(WinHttpOpenRequest(connect.get(), method.c_str(), object.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request) {
    fail(r, GetLastError());
    return hop;
  }
  // Redirects are decided here, by the same rules as on every system.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
  set_waits(request.get(), deadline);

  std::wstring headers;
  for (const auto& [name, value] : ex.headers) {
    if (name == "User-Agent") continue;  // given to the session
    headers += win::to_wide(name + ": " + value) + L"\r\n";
  }
  const BOOL sent =
      WinHttpSendRequest(request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                         headers.empty() ? 0 : static_cast<DWORD>(-1L),
                         ex.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(ex.body.data()),
                         static_cast<DWORD>(ex.body.size()), static_cast<DWORD>(ex.body.size()), 0);
  if (!sent || !WinHttpReceiveResponse(request.get(), nullptr)) {
    fail(r, GetLastError());
    return hop;
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    fail(r, GetLastError());
    return hop;
  }
  r.status = static_cast<long>(status);
  r.transport_ok = true;
  // Every header line after the status line, as "Name: value".
  if (auto raw = header_value(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF)) {
    const std::string text = win::from_wide(*raw);
    std::size_t at = text.find("\r\n");
    while (at != std::string::npos && at + 2 < text.size()) {
      const std::size_t begin = at + 2;
      at = text.find("\r\n", begin);
      const std::string line = text.substr(begin, at == std::string::npos ? std::string::npos : at - begin);
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0) continue;
      std::size_t value = colon + 1;
      while (value < line.size() && (line[value] == ' ' || line[value] == '\t')) ++value;
      r.headers.emplace_back(line.substr(0, colon), line.substr(value));
    }
  }
  if (status >= 300 && status < 400) {
    if (auto loc = header_value(request.get(), WINHTTP_QUERY_LOCATION)) hop.location = win::from_wide(*loc);
  }

  char buf[8192];
  for (;;) {
    if (deadline.over()) {
      r.status = 0;
      fail(r, ERROR_WINHTTP_TIMEOUT);
      return hop;
    }
    set_waits(request.get(), deadline);
    const std::size_t room = ex.max_body - r.body.size();
    // One byte past the cap tells whether more was there.
    // A read asks only for what has arrived: a read for more waits until the buffer fills, and
    // a slowly trickling answer would never meet the deadline.
    DWORD ready = 0;
    if (!WinHttpQueryDataAvailable(request.get(), &ready)) {
      fail(r, GetLastError());
      return hop;
    }
    if (ready == 0) break;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>({sizeof buf, room == 0 ? 1 : room, ready}));
    DWORD got = 0;
    if (!WinHttpReadData(request.get(), buf, want, &got)) {
      fail(r, GetLastError());
      return hop;
    }
    if (got == 0) break;
    if (room == 0) {
      r.truncated = true;
      break;
    }
    r.body.append(buf, got);
  }
  return hop;
}

}  // namespace

HttpReply http_exchange(const HttpExchange& ex) {
  // Every wait is the time-out at most, and the whole call twice that, however slowly the answer
  // keeps arriving.
  Deadline deadline;
  deadline.per_wait_s = ex.timeout_s > 0 ? ex.timeout_s : 0.001;
  deadline.bounded = true;
  deadline.end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(deadline.per_wait_s * 2.0));

  std::wstring agent = L"";
  for (const auto& [name, value] : ex.headers) {
    if (name == "User-Agent") agent = win::to_wide(value);
  }
  // No proxy at all, or exactly the one given: neither the system settings nor the environment.
  std::wstring proxy;
  if (!ex.proxy.empty()) {
    std::string p = ex.proxy;
    if (const auto sep = p.find("://"); sep != std::string::npos) p = p.substr(sep + 3);
    while (!p.empty() && p.back() == '/') p.pop_back();
    proxy = win::to_wide(p);
  }
  Handle session(WinHttpOpen(
      agent.c_str(), proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
      proxy.empty() ? WINHTTP_NO_PROXY_NAME : proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    HttpReply r;
    fail(r, GetLastError());
    return r;
  }
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
  protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
#endif
  WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);

  std::string url = ex.url;
  for (int hop = 0;; ++hop) {
    Hop h = one_hop(session.get(), ex, url, deadline);
    // Through a proxy the only connection made is the one to the proxy.
    if (!h.reply.transport_ok && !ex.proxy.empty() &&
        (h.reply.cause == HttpCause::refused || h.reply.cause == HttpCause::unreachable))
      h.reply.cause = HttpCause::proxy;
    if (!h.reply.transport_ok || h.location.empty() || !ex.follow_redirects) return h.reply;
    const std::string next = resolve_location(url, h.location);
    // A redirect that breaks the rules is the answer itself (a 3xx, which callers count as a failure).
    if (!redirect_allowed(ex.method, url, next)) {
      h.reply.error = "переадресация на " + origin_text(next) + " не выполнена";
      h.reply.failure = HttpFailure::redirect_refused;
      return h.reply;
    }
    if (hop + 1 >= kMaxRedirects) {
      h.reply.error = "слишком много переадресаций";
      h.reply.failure = HttpFailure::too_many_redirects;
      return h.reply;
    }
    url = next;
  }
}

}  // namespace korvi::platform
