#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/core_processes.h"
#include "engine/probes.h"
#include "nodes/node_store.h"
#include "platform/admin.h"
#include "platform/autostart.h"
#include "platform/data_protection.h"
#include "platform/detached_process.h"
#include "platform/firewall.h"
#include "platform/internet_settings.h"
#include "platform/net_interfaces.h"
#include "platform/os_info.h"
#include "platform/process.h"
#include "platform/process_table.h"
#include "platform/system_events.h"
#include "platform/tcp_connect.h"
#include "platform/tcp_listeners.h"
#include "platform/url_opener.h"

namespace korvi::engine {

// Every operating-system service the program uses, real or fake. The objects must outlive the
// application built on them.
struct ApplicationPlatform {
  platform::DataProtection& protection;
  platform::InternetSettings& proxy_store;
  platform::DetachedLauncher& detached;
  platform::OsInfo& os;
  platform::UrlOpener& url_opener;
  platform::Autostart& autostart;
  platform::ProcessSpawner& spawner;
  platform::ProcessTable& processes;
  platform::TcpListenerTable& listeners;
  platform::TcpConnector& connector;
  platform::NetInterfaces& interfaces;
  platform::AdminRights& admin;
  std::function<void()> flush_dns;
  // Ends the process at once (the close watchdog).
  std::function<void(int)> exit_process;
  nodes::NodeStorePaths paths;
  CoreFiles core_files;
  ProbeOpeners probe_openers;
  // The program that the autostart entry starts.
  std::filesystem::path executable;
  // Network changes and resumes from sleep; absent: the tunnel is proved on its period only.
  platform::SystemEventWatcher* network_events = nullptr;
  platform::SystemEventWatcher* resume_events = nullptr;
  // The kill switch's firewall; none: no firewall on this system.
  platform::Firewall* firewall = nullptr;
};

// The real backends of this system, owned for the application's lifetime.
class RealPlatform {
 public:
  // proxy_store: "", "gnome", "kde" or "file"; throws std::runtime_error with the Russian reason when
  // that store cannot be opened. executable: what the autostart entry starts.
  explicit RealPlatform(const std::string& proxy_store = "", std::filesystem::path executable = {});
  ~RealPlatform();
  RealPlatform(const RealPlatform&) = delete;
  RealPlatform& operator=(const RealPlatform&) = delete;

  ApplicationPlatform platform();

 private:
  std::unique_ptr<platform::DataProtection> protection_;
  std::unique_ptr<platform::InternetSettings> proxy_store_;
  std::unique_ptr<platform::OsInfo> os_;
  std::unique_ptr<platform::UrlOpener> url_opener_;
  std::unique_ptr<platform::Autostart> autostart_;
  std::unique_ptr<platform::SystemEventWatcher> network_events_;
  std::unique_ptr<platform::SystemEventWatcher> resume_events_;
  std::filesystem::path executable_;
};

}  // namespace korvi::engine
