#include "app/stale_temporaries.h"

#include <string>
#include <system_error>

#include "platform/path_text.h"

namespace korvi::app {

namespace fs = std::filesystem;

namespace {

// "<name>.json.tmp-" followed by digits, optionally "-" and more digits.
bool is_our_temporary(const std::string& name) {
  const std::string mark = ".json.tmp-";
  auto at = name.find(mark);
  if (at == std::string::npos || at == 0) return false;
  std::string tail = name.substr(at + mark.size());
  // With the loop below, "12" and "12-3" pass, while "", "-3", "12-" and "1-2-3" fail.
  if (tail.empty() || tail.front() == '-' || tail.back() == '-') return false;
  int dashes = 0;
  for (char c : tail) {
    if (c == '-') {
      if (++dashes > 1) return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace

int remove_stale_temporaries(const fs::path& dir, std::chrono::seconds min_age) {
  int removed = 0;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  // A directory that cannot be opened yields an end iterator, so the result is 0.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::error_code e;
    if (!entry.is_regular_file(e) || !is_our_temporary(path_text(entry.path().filename()))) continue;
    auto written = entry.last_write_time(e);
    // A file written after now was taken gives a negative age and stays.
    if (e || now - written < min_age) continue;
    if (fs::remove(entry.path(), e)) ++removed;
  }
  return removed;
}

}  // namespace korvi::app
