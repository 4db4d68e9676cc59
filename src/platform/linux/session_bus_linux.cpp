#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/env_vars.h"
#include "platform/linux/session_bus.h"

namespace korvi::platform {

namespace fs = std::filesystem;

std::string session_bus_address() {
  if (auto a = get_env_var("DBUS_SESSION_BUS_ADDRESS"); a && !a->empty()) return *a;
  if (auto dir = get_env_var("XDG_RUNTIME_DIR"); dir && !dir->empty()) {
    std::error_code ec;
    fs::path bus = fs::path(*dir) / "bus";
    if (fs::exists(bus, ec)) return "unix:path=" + bus.string();
  }
  return {};
}

bool emit_session_signal(const char* path, const char* interface, const char* member) {
  const std::string address = session_bus_address();
  if (address.empty()) return false;
  GCancellable* cancel = g_cancellable_new();
  // A bus that accepts the connection and then says nothing must not hold the caller.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread timer([&] {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(2), [&] { return done; })) g_cancellable_cancel(cancel);
  });
  bool sent = false;
  GError* err = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, &err);
  if (bus) {
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    sent = g_dbus_connection_emit_signal(bus, nullptr, path, interface, member, g_variant_new("(s)", ""),
                                         nullptr) &&
           g_dbus_connection_flush_sync(bus, cancel, nullptr);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  if (err) g_error_free(err);
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_all();
  timer.join();
  g_object_unref(cancel);
  return sent;
}

}  // namespace korvi::platform
