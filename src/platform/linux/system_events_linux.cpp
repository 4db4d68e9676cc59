#include <gio/gio.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/system_events.h"

namespace korvi::platform {
namespace {

// Interfaces, addresses and default routes through rtnetlink's multicast groups.
class NetlinkWatcher final : public SystemEventWatcher {
 public:
  ~NetlinkWatcher() override { stop(); }

  bool start(Callback on_event) override {
    stop();
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups =
        RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      return false;
    }
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
      ::close(fd);
      return false;
    }
    fd_ = fd;
    wake_ = wake;
    thread_ = std::thread([this, cb = std::move(on_event)] { run(cb); });
    return true;
  }

  void stop() override {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(fd_);
    ::close(wake_);
    fd_ = wake_ = -1;
  }

 private:
  // A route change matters only when it is a default route; the rest (a core's own host routes,
  // neighbour churn) would make the program prove the tunnel for nothing.
  static bool relevant(const nlmsghdr* nh) {
    switch (nh->nlmsg_type) {
      case RTM_NEWLINK:
      case RTM_DELLINK:
      case RTM_NEWADDR:
      case RTM_DELADDR:
        return true;
      case RTM_NEWROUTE:
      case RTM_DELROUTE: {
        if (nh->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return false;
        const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(nh));
        return rt->rtm_dst_len == 0 && rt->rtm_table == RT_TABLE_MAIN;
      }
      default:
        return false;
    }
  }

  void run(const Callback& cb) {
    alignas(nlmsghdr) char buf[16384];
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      bool changed = false;
      for (;;) {
        sockaddr_nl from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
          // ENOBUFS: messages were dropped, so something did change.
          if (errno == ENOBUFS) changed = true;
          if (errno == EINTR || errno == ENOBUFS) continue;
          break;
        }
        if (from.nl_pid != 0) continue;  // only the kernel speaks for the network
        for (auto* nh = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(nh, static_cast<unsigned>(n));
             nh = NLMSG_NEXT(nh, n)) {
          if (relevant(nh)) changed = true;
        }
      }
      if (changed) cb();
    }
  }

  int fd_ = -1;
  int wake_ = -1;
  std::thread thread_;
};

// login1's PrepareForSleep(false) on the system bus: the machine has resumed.
class Login1ResumeWatcher final : public SystemEventWatcher {
 public:
  ~Login1ResumeWatcher() override { stop(); }

  bool start(Callback on_event) override {
    stop();
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus) {
      if (error) g_error_free(error);
      return false;
    }
    // The shared system connection would end the whole process when the bus goes away, before
    // the user's proxy is put back.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    callback_ = std::move(on_event);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    bus_ = bus;
    std::atomic<bool> subscribed{false};
    thread_ = std::thread([this, &subscribed] {
      g_main_context_push_thread_default(context_);
      // The sender is login1's well-known name: the bus only lets its owner match, so another
      // local program cannot pose as the system waking up.
      subscription_ = g_dbus_connection_signal_subscribe(
          bus_, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
          "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Login1ResumeWatcher::on_signal, this,
          nullptr);
      subscribed = true;
      g_main_loop_run(loop_);
      g_dbus_connection_signal_unsubscribe(bus_, subscription_);
      while (g_main_context_iteration(context_, FALSE)) {
      }
      g_main_context_pop_thread_default(context_);
    });
    while (!subscribed) std::this_thread::yield();
    // The match rule reaches the bus asynchronously; a round trip makes sure it is in place.
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    return true;
  }

  void stop() override {
    if (!thread_.joinable()) return;
    g_main_loop_quit(loop_);
    g_main_context_wakeup(context_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    g_object_unref(bus_);
    loop_ = nullptr;
    context_ = nullptr;
    bus_ = nullptr;
    callback_ = nullptr;
  }

 private:
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean going_to_sleep = TRUE;
    g_variant_get(parameters, "(b)", &going_to_sleep);
    if (!going_to_sleep) static_cast<Login1ResumeWatcher*>(self)->callback_();
  }

  Callback callback_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<SystemEventWatcher> make_network_change_watcher() {
  return std::make_unique<NetlinkWatcher>();
}

std::unique_ptr<SystemEventWatcher> make_resume_watcher() {
  return std::make_unique<Login1ResumeWatcher>();
}

}  // namespace korvi::platform
