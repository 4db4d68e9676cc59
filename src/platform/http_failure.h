#pragma once

namespace korvi::platform {

// Why an HTTP exchange brought no usable answer, as the transport itself knows it: its texts are
// the library's or the system's, in whatever language that speaks.
enum class HttpFailure {
  none,
  timeout,             // the connect, a wait for data or the whole call ran out of time
  connection,          // no answer for any other reason
  redirect_refused,    // a redirect elsewhere was not followed; the 3xx answer stands
  too_many_redirects,  // the redirect limit was reached; the last 3xx answer stands
};

// What lay under a failed exchange, as far as the transport can tell: the user reads this in
// Russian, while the library's own text stays for the log.
enum class HttpCause {
  none,
  timeout,      // time ran out
  refused,      // nothing accepts connections at the server's port
  unreachable,  // no route to the server, or no network
  resolve,      // the server's name does not resolve
  proxy,        // the proxy cannot be reached or refused the request
  tls,          // the protected connection could not be set up
  certificate,  // the server's certificate did not pass the check
  reset,        // the connection broke off midway
  no_answer,    // the server closed the connection without answering
  bad_answer,   // what came back was not HTTP
  bad_address,  // the address itself cannot be used
  other,
};

// The user's words for a cause; never empty.
constexpr const char* http_cause_text(HttpCause cause) {
  switch (cause) {
    case HttpCause::timeout:
      return "время ожидания истекло";
    case HttpCause::refused:
      return "сервер отклонил соединение";
    case HttpCause::unreachable:
      return "сервер недоступен";
    case HttpCause::resolve:
      return "имя сервера не найдено";
    case HttpCause::proxy:
      return "прокси недоступен";
    case HttpCause::tls:
      return "защищённое соединение не установлено";
    case HttpCause::certificate:
      return "сертификат сервера не прошёл проверку";
    case HttpCause::reset:
      return "соединение разорвано";
    case HttpCause::no_answer:
      return "сервер закрыл соединение без ответа";
    case HttpCause::bad_answer:
      return "сервер ответил не по протоколу HTTP";
    case HttpCause::bad_address:
      return "неверный адрес";
    case HttpCause::none:
    case HttpCause::other:
      break;
  }
  return "нет связи с сервером";
}

}  // namespace korvi::platform
