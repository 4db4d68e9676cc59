#pragma once
#include "app/json.h"
#include "platform/json_read.h"

namespace korvi::app {

using platform::json_depth_within;
using platform::JSON_MAX_DEPTH;
using platform::JSON_TOO_DEEP;
using platform::parse_json;
using platform::parse_json_or_discarded;
using platform::read_file_bytes;

}  // namespace korvi::app
