#pragma once
// The log view's reading: the last lines of a log file, then only what is appended to it, and
// every line cleaned of what must never be shown (the account token, subscription addresses,
// node passwords and ids, links that carry them).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvi::service {

inline constexpr std::size_t LOG_VIEW_LINES = 500;
inline constexpr const char* LOG_MASK = "•••";

// What the log view reads: the folder both logs are in, app.log, the running core's log, and the
// secrets the lines may carry.
struct LogSources {
  std::filesystem::path folder;
  std::filesystem::path app_log;
  std::filesystem::path core_log;
  std::vector<std::string> secrets;
};

class LogFollower {
 public:
  explicit LogFollower(std::filesystem::path path, std::size_t max_lines = LOG_VIEW_LINES);

  // The complete lines written since the last call: at the first, the file's last max_lines; a
  // file that shrank (rotated or emptied) is read again from its start. A line still being
  // written waits for its end. Never more than max_lines at once.
  std::vector<std::string> read_new();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::size_t max_lines_;
  std::uint64_t offset_ = 0;
  bool started_ = false;
  bool skip_partial_ = false;  // reading began inside a line: its rest is not a line
  std::string partial_;
};

class LogRedactor {
 public:
  // Secrets shorter than 6 characters are not masked on their own: they would hit ordinary words.
  explicit LogRedactor(std::vector<std::string> secrets);
  // The line as valid UTF-8, with every secret, every id and every secret-bearing part of a link
  // or key=value pair replaced by LOG_MASK.
  std::string operator()(std::string_view line) const;

 private:
  std::vector<std::string> secrets_;  // longest first, so a whole address goes before its token
};

}  // namespace korvi::service
