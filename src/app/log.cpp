#include "app/log.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

#include "app/build_settings.h"
#include "app/constants.h"
#include "app/environment.h"
#include "app/text.h"
#include "platform/append_file.h"
#include "platform/local_time.h"

namespace korvi {

namespace {

// app.log stays open between lines. Before each line its size is read from the open file (other
// processes append too), which also tells when it was removed; once a second, and after
// set_data_dir, the holder checks that the path still names the open file, since another instance
// may have rotated it.
struct LogFile {
  std::mutex mutex;
  platform::AppendFile file;
  std::filesystem::path path;
  unsigned generation = 0;
  std::time_t checked = 0;
  std::uint64_t size = 0;
  std::uint64_t max_bytes = build::LOG_MAX_BYTES;

  void refresh(std::time_t now) {
    const unsigned gen = data_dir_generation();
    if (!file.is_open() || gen != generation) path = data_file(APP_LOG_FILE);
    if (file.is_open() && (gen != generation || (now != checked && !file.still_at(path)))) file.close();
    generation = gen;
    checked = now;
    if (file.is_open()) {
      if (auto s = file.size()) {
        size = *s;
        return;
      }
      file.close();  // removed under us
    }
    if (!file.open(path)) return;
    size = file.size().value_or(0);
  }

  // The one older generation is app.log.1; a failed rename leaves the file growing, tried again
  // at the next check.
  void rotate() {
    file.close();
    std::error_code ec;
    std::filesystem::path older = path;
    older += ".1";
    std::filesystem::rename(path, older, ec);
    if (!file.open(path)) return;
    size = file.size().value_or(0);
  }

  void write(std::string_view line, std::time_t now) {
    refresh(now);
    if (!file.is_open()) return;
    if (size > 0 && size + line.size() > max_bytes) {
      rotate();
      if (!file.is_open()) return;
    }
    if (file.append(line)) size += line.size();
  }
};

LogFile& log_file() {
  static LogFile* log = new LogFile;  // never destroyed: threads may log during exit
  return *log;
}

}  // namespace

std::string local_time_text(const char* format) {
  std::tm tm = platform::local_tm(std::time(nullptr));
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

void log_line(std::string_view message) {
  try {
    const std::time_t now = std::time(nullptr);
    std::tm tm = platform::local_tm(now);
    char stamp[64];
    std::size_t stamp_len = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::string line;
    line.reserve(stamp_len + message.size() + 4);
    line.push_back('[');
    line.append(stamp, stamp_len);
    line.append("] ");
    const std::size_t text_at = line.size();
    line.append(message);
    // One message is always one line.
    for (std::size_t i = text_at; i < line.size(); ++i) {
      if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
    }
    line.push_back('\n');
    LogFile& log = log_file();
    std::lock_guard lock(log.mutex);
    log.write(line, now);
  } catch (...) {
  }
}

void set_log_max_bytes(std::uint64_t bytes) {
  LogFile& log = log_file();
  std::lock_guard lock(log.mutex);
  log.max_bytes = bytes;
}

std::string tail_file(const std::filesystem::path& path, std::size_t max_chars) {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::stringstream buf;
    buf << in.rdbuf();
    std::string text = utf8_drop_invalid(buf.str());
    std::string last;
    std::size_t start = 0;
    while (start <= text.size()) {
      // Progress output of a core ends its lines with a bare carriage return.
      std::size_t end = text.find_first_of("\r\n", start);
      if (end == std::string::npos) end = text.size();
      std::string line = trim_ws(std::string_view(text).substr(start, end - start));
      if (!line.empty()) last = std::move(line);
      start = end + 1;
    }
    return utf8_prefix(last, max_chars);
  } catch (...) {
    return {};
  }
}

}  // namespace korvi
