#pragma once
#include "platform/dns.h"
#include "platform/job.h"
#include "platform/single_instance.h"

namespace korvi::app {

// The process-wide operations on the real backends. Each backend object lives until the process
// ends, which keeps the job and the instance lock held.
platform::KillOnCloseJob& default_kill_on_close_job();
platform::SingleInstance& default_single_instance();
platform::DnsCache& default_dns_cache();

bool create_kill_on_close_job();
bool single_instance_guard();
void flush_dns();

}  // namespace korvi::app
