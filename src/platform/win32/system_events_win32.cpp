// Winsock must come before windows.h, and the IP helper headers after both.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/system_events.h"

namespace korvi::platform {
namespace {

// Interface and route changes from the IP helper; its callbacks run on the system's thread pool.
class IpHelperChangeWatcher final : public SystemEventWatcher {
 public:
  ~IpHelperChangeWatcher() override { stop(); }

  bool start(Callback on_event) override {
    stop();
    {
      std::lock_guard lock(mutex_);
      callback_ = std::move(on_event);
    }
    bool ok = NotifyIpInterfaceChange(AF_UNSPEC, &IpHelperChangeWatcher::on_interface, this, FALSE,
                                      &interfaces_) == NO_ERROR;
    ok = NotifyRouteChange2(AF_UNSPEC, &IpHelperChangeWatcher::on_route, this, FALSE, &routes_) == NO_ERROR &&
         ok;
    if (!ok) stop();
    return ok;
  }

  void stop() override {
    // CancelMibChangeNotify2 waits for callbacks in progress, so none runs after it.
    if (interfaces_) CancelMibChangeNotify2(interfaces_);
    if (routes_) CancelMibChangeNotify2(routes_);
    interfaces_ = routes_ = nullptr;
    std::lock_guard lock(mutex_);
    callback_ = nullptr;
  }

 private:
  void fire() {
    std::lock_guard lock(mutex_);
    if (callback_) callback_();
  }
  static void WINAPI on_interface(PVOID self, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE) {
    static_cast<IpHelperChangeWatcher*>(self)->fire();
  }
  static void WINAPI on_route(PVOID self, PMIB_IPFORWARD_ROW2 row, MIB_NOTIFICATION_TYPE) {
    // Only default routes: a core's own host routes would make the program prove the tunnel for nothing.
    if (row && row->DestinationPrefix.PrefixLength != 0) return;
    static_cast<IpHelperChangeWatcher*>(self)->fire();
  }

  std::mutex mutex_;
  Callback callback_;
  HANDLE interfaces_ = nullptr;
  HANDLE routes_ = nullptr;
};

// The power broadcast reaches top-level windows only (not message-only ones), so a hidden window
// of our own class runs a message loop on its own thread.
class PowerBroadcastWatcher final : public SystemEventWatcher {
 public:
  ~PowerBroadcastWatcher() override { stop(); }

  bool start(Callback on_event) override {
    stop();
    callback_ = std::move(on_event);
    std::atomic<int> state{0};  // 1: window made, -1: failed
    thread_ = std::thread([this, &state] {
      const wchar_t* cls = L"KorviPowerWatch";
      WNDCLASSW wc{};
      wc.lpfnWndProc = &PowerBroadcastWatcher::proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = cls;
      RegisterClassW(&wc);  // fails harmlessly when a second watcher registers it again
      HWND wnd =
          CreateWindowExW(0, cls, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
      if (!wnd) {
        state = -1;
        return;
      }
      SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      thread_id_ = GetCurrentThreadId();
      window_ = wnd;
      state = 1;
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      DestroyWindow(wnd);
    });
    while (state == 0) std::this_thread::yield();
    if (state < 0) {
      thread_.join();
      return false;
    }
    return true;
  }

  void stop() override {
    if (!thread_.joinable()) return;
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
    window_ = nullptr;
  }

 private:
  static LRESULT CALLBACK proc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_POWERBROADCAST && (wparam == PBT_APMRESUMEAUTOMATIC || wparam == PBT_APMRESUMESUSPEND)) {
      auto* self = reinterpret_cast<PowerBroadcastWatcher*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
      if (self && self->callback_) self->callback_();
      return TRUE;
    }
    return DefWindowProcW(wnd, msg, wparam, lparam);
  }

  Callback callback_;
  std::thread thread_;
  DWORD thread_id_ = 0;
  HWND window_ = nullptr;
};

}  // namespace

std::unique_ptr<SystemEventWatcher> make_network_change_watcher() {
  return std::make_unique<IpHelperChangeWatcher>();
}

std::unique_ptr<SystemEventWatcher> make_resume_watcher() {
  return std::make_unique<PowerBroadcastWatcher>();
}

}  // namespace korvi::platform
