/*
 * Creates the operating-system backends once and lends them out as one bundle of references and
 * pointers. The constructor fills the owned members, and platform() joins them with the shared
 * platform defaults and two small callables. The bundle owns none of these backends, so this
 * object has to outlive whatever holds one.
 */
#include "engine/application_platform.h"

#include <cstdlib>
#include <stdexcept>

#include "app/system.h"
#include "sysproxy/proxy_store.h"
#include "sysproxy/startup_entry.h"

namespace korvi::engine {

using nodes::default_node_store_paths;
using sysproxy::make_program_autostart, sysproxy::open_proxy_store;

RealPlatform::RealPlatform(const std::string& proxy_store, std::filesystem::path executable)
    : executable_(std::move(executable)) {
  protection_ = platform::make_default_data_protection();
  std::string error;
  // A null store signals failure and the text in error becomes the exception message. The members
  // built so far are released by their unique_ptrs.
  proxy_store_ = open_proxy_store(proxy_store, &error);
  if (!proxy_store_) throw std::runtime_error(error);
  os_ = platform::make_default_os_info();
  url_opener_ = platform::make_default_url_opener();
  autostart_ = make_program_autostart();
  network_events_ = platform::make_network_change_watcher();
  resume_events_ = platform::make_resume_watcher();
}

RealPlatform::~RealPlatform() = default;

ApplicationPlatform RealPlatform::platform() {
  // The values are matched to the struct's fields by position, so a new field needs its value at
  // the same place here. The two watchers share one type, so swapping them would still compile.
  return ApplicationPlatform{*protection_,
                             *proxy_store_,
                             platform::default_detached_launcher(),
                             *os_,
                             *url_opener_,
                             *autostart_,
                             platform::default_process_spawner(),
                             platform::default_process_table(),
                             platform::default_tcp_listener_table(),
                             platform::default_tcp_connector(),
                             platform::default_net_interfaces(),
                             platform::default_admin_rights(),
                             [] { korvi::app::flush_dns(); },
                             [](int code) { std::_Exit(code); },
                             default_node_store_paths(),
                             CoreFiles::at_load(),
                             ProbeOpeners{},
                             executable_,
                             network_events_.get(),
                             resume_events_.get(),
                             &platform::default_firewall()};
}

}  // namespace korvi::engine
