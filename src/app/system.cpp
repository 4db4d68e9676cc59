#include "app/system.h"

#include "app/constants.h"
#include "app/log.h"

namespace korvi::app {

// Deliberately leaked: destroying them at exit would release the lock or the job while cores may
// still be stopping.
platform::KillOnCloseJob& default_kill_on_close_job() {
  static auto* job = platform::make_default_kill_on_close_job().release();
  return *job;
}

platform::SingleInstance& default_single_instance() {
  static auto* guard = platform::make_default_single_instance(MUTEX_NAME).release();
  return *guard;
}

platform::DnsCache& default_dns_cache() {
  static auto* dns = platform::make_default_dns_cache().release();
  return *dns;
}

bool create_kill_on_close_job() {
  return default_kill_on_close_job().create_kill_on_close_job();
}
bool single_instance_guard() {
  return default_single_instance().single_instance_guard();
}
void flush_dns() {
  default_dns_cache().flush_dns();
}

}  // namespace korvi::app
