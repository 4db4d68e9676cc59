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

}  // namespace korvi::platform
