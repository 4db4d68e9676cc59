#pragma once
#include <optional>

#include "app/json.h"

namespace korvi::cli {

// servers.json as it stands, for commands that only read it: nothing is seeded or written.
// Absent, after saying why on standard error, when it is missing or unreadable.
std::optional<app::json> read_data_as_it_stands();

// The node list of such a record: its "servers", or the record itself when it is a list; an
// empty list otherwise.
app::json servers_of(const app::json& data);

}  // namespace korvi::cli
