#pragma once

namespace korvi::fuzz {

// Points the data directory at a scratch folder whose app.log cannot be opened, so that the
// readers' log lines cost nothing and never reach a real data directory.
void silence_log();

}  // namespace korvi::fuzz
