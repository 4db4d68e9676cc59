/*
 * Runs a dbus-daemon just for one test and gives it a login1 look-alike that can announce sleep
 * and wake. PrivateSystemBus writes a config into its temporary directory, launches the daemon on
 * it and waits for the socket. FakeLogin1 then joins by the address from address() and claims the
 * name. Call start() before creating a FakeLogin1 or anything that reads the bus address from the
 * environment.
 */
#pragma once
// A system bus of the test's own (the program reaches it through DBUS_SYSTEM_BUS_ADDRESS, which
// start() sets for the test and the children it starts), and a stand-in for login1 on it.
#include <gio/gio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "test_support/temp_dir.h"
#include "test_support/v2ray_node.h"

namespace korvi::test {

class PrivateSystemBus {
 public:
  bool start() {
    const auto config = dir_.path() / "bus.conf";
    // The socket sits in the temporary directory, so buses of parallel tests cannot collide.
    address_ = "unix:path=" + (dir_.path() / "bus").string();
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>system</type><listen>"
        << address_
        << "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
           "<allow send_type=\"signal\"/><allow send_destination=\"*\"/>"
           "<allow receive_sender=\"*\"/></policy></busconfig>\n";
    if (!daemon_.start({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + config.string()},
                       dir_.path() / "bus.log"))
      return false;
    // The daemon creates its socket some time after the fork; this waits up to 200 x 10 ms, about
    // 2 seconds.
    for (int i = 0; i < 200 && !std::filesystem::exists(dir_.path() / "bus"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    return std::filesystem::exists(dir_.path() / "bus");
  }
  const std::string& address() const { return address_; }

 private:
  // Declared before daemon_, so it is destroyed after it: the daemon is stopped before its socket,
  // config and log are removed.
  TempDir dir_;
  ChildProcess daemon_;
  std::string address_;
};

// A connection that owns login1's name, as the real service would.
class FakeLogin1 {
 public:
  explicit FakeLogin1(const std::string& address) {
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus_) return;
    GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.login1", 4u), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (r) {
      guint32 code = 0;
      g_variant_get(r, "(u)", &code);
      // Any reply code but 1, like a failed call, leaves ok() false.
      owned_ = code == 1;
      g_variant_unref(r);
    }
  }
  ~FakeLogin1() {
    if (bus_) g_object_unref(bus_);
  }
  bool ok() const { return owned_; }
  // Check ok() first, since bus_ is null when the connection failed.
  void prepare_for_sleep(bool sleeping) {
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                  "PrepareForSleep", g_variant_new("(b)", sleeping), nullptr);
    // Emitting only queues the signal; the flush blocks until it has been written out.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  GDBusConnection* bus_ = nullptr;
  bool owned_ = false;
};

}  // namespace korvi::test
