/*
 * Reads and stores one secret per folder string through libsecret's blocking calls, each run on a
 * detached thread so that a stuck keyring cannot hold the caller. Both public functions pass their
 * work to the same helper, which shares a reference-counted state with that thread and takes the
 * answer from it under a mutex. A failed call, a timeout and a missing session bus all come back
 * as not answered.
 */
#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/linux/keyring.h"
#include "platform/linux/session_bus.h"

namespace korvi::platform {

namespace {

const SecretSchema* key_schema() {
  static const SecretSchema schema = [] {
    // Zeroed first, so the attribute after "folder" has a null name, which ends the list for
    // libsecret.
    SecretSchema s{};
    s.name = "vpn-korvi.DataProtectionKey";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// One keyring call on a thread of its own. The caller waits up to the timeout, then cancels and
// leaves; the call's state outlives whichever of the two finishes last.
struct Call {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  KeyringAnswer answer;
  GCancellable* cancel = g_cancellable_new();
  ~Call() { g_object_unref(cancel); }
};

template <typename Work>
KeyringAnswer bounded(Work work, std::chrono::milliseconds timeout) {
  // Without a session bus GLib would try to launch one; there is simply no keyring then.
  if (session_bus_address().empty()) return {};
  auto call = std::make_shared<Call>();
  // The work owns copies of its strings and the thread holds its own reference to the state, since
  // both may be in use after the caller has returned.
  std::thread([call, work = std::move(work)] {
    KeyringAnswer a = work(call->cancel);
    std::lock_guard lock(call->m);
    call->answer = std::move(a);
    call->done = true;
    call->cv.notify_all();
  }).detach();
  std::unique_lock lock(call->m);
  // The predicate covers a call that finished before the wait began as well as spurious wakeups.
  if (!call->cv.wait_for(lock, timeout, [&] { return call->done; })) {
    g_cancellable_cancel(call->cancel);
    return {};
  }
  return std::move(call->answer);
}

}  // namespace

KeyringAnswer keyring_lookup(const std::string& folder, std::chrono::milliseconds timeout) {
  return bounded(
      [folder](GCancellable* cancel) {
        KeyringAnswer a;
        GError* error = nullptr;
        gchar* secret =
            secret_password_lookup_sync(key_schema(), cancel, &error, "folder", folder.c_str(), nullptr);
        if (error) {
          g_error_free(error);
          return a;
        }
        // No error with a null secret means the service replied but holds no such item: answered
        // stays true and secret stays empty.
        a.answered = true;
        if (secret) {
          a.secret = std::string(secret);
          secret_password_free(secret);
        }
        return a;
      },
      timeout);
}

bool keyring_store(const std::string& folder, const std::string& secret, std::chrono::milliseconds timeout) {
  return bounded(
             [folder, secret](GCancellable* cancel) {
               KeyringAnswer a;
               GError* error = nullptr;
               a.answered = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT,
                                                       "VPN KORVI: ключ защиты данных", secret.c_str(),
                                                       cancel, &error, "folder", folder.c_str(), nullptr);
               if (error) {
                 g_error_free(error);
                 a.answered = false;
               }
               return a;
             },
             timeout)
      .answered;
}

}  // namespace korvi::platform
