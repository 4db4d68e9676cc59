#include "app/log.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "app/constants.h"
#include "app/environment.h"
#include "app/text.h"
#include "platform/local_time.h"

namespace korvi {

namespace {
std::mutex g_log_mutex;
}

std::string local_time_text(const char* format) {
  std::tm tm = platform::local_tm(std::time(nullptr));
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

void log_line(std::string_view message) {
  try {
    std::string text(message);
    for (char& c : text) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "[" + std::string.
    const std::string stamp = local_time_text("%Y-%m-%d %H:%M:%S");
    std::string line;
    line.reserve(stamp.size() + text.size() + 4);
    line.append(1, '[').append(stamp).append("] ").append(text).append(1, '\n');
    std::lock_guard lock(g_log_mutex);
    std::FILE* f = std::fopen(data_file(APP_LOG_FILE).c_str(), "ab");
    if (!f) return;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  } catch (...) {
  }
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
