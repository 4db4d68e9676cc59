#pragma once
#include <chrono>
#include <filesystem>

namespace korvi::app {

// Removes from dir the temporary files a save killed half-way left behind ("<file>.json.tmp-<n>",
// the names the program's atomic saves use) once they are older than min_age, so a save still
// under way in another process is never cut off. Returns how many were removed.
int remove_stale_temporaries(const std::filesystem::path& dir,
                             std::chrono::seconds min_age = std::chrono::seconds(60));

}  // namespace korvi::app
