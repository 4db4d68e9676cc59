#pragma once
#include <ctime>

namespace korvi::platform {

// Thread-safe conversion to the local calendar time.
std::tm local_tm(std::time_t t);

}  // namespace korvi::platform
