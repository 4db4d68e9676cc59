#include "app/log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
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

namespace korvi::app {

namespace {

// Lines of a thread inside a LogBatch wait in the block for at most this many bytes, and until a
// line comes in a later second than the block's first: reading the steady clock per line would cost
// more than forming the line.
constexpr std::size_t kBlockBytes = 64 * 1024;

thread_local int t_batch_depth = 0;
thread_local std::vector<std::string>* t_held = nullptr;

// app.log stays open between lines. Before each write its size is read from the open file (other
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

  // Whole lines gathered by batching threads, in the order they were logged.
  std::string block;
  unsigned block_generation = 0;
  std::filesystem::path block_path;  // the log of the data folder the block's lines belong to
  std::time_t block_since = 0;

  // The stamp of the last second a line was logged in: formatting the local time per line is
  // a good part of a line's cost.
  std::time_t stamp_time = -1;
  char stamp[32] = {};
  std::size_t stamp_len = 0;

  // Opens the log of data folder generation gen; its path is given when it is not the current one.
  void refresh(std::time_t now, unsigned gen, const std::filesystem::path* gen_path) {
    if (!file.is_open() || gen != generation) path = gen_path ? *gen_path : data_file(APP_LOG_FILE);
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
    // Renaming over the older file would make some filesystems write the whole log out first.
    std::filesystem::remove(older, ec);
    std::filesystem::rename(path, older, ec);
    if (!file.open(path)) return;
    size = file.size().value_or(0);
  }

  // Writes whole lines; the file is rotated before the line that would take it past its bound,
  // so a block is split there.
  void write(std::string_view lines, std::time_t now, unsigned gen,
             const std::filesystem::path* gen_path = nullptr) {
    refresh(now, gen, gen_path);
    bool rotated = false;
    while (!lines.empty() && file.is_open()) {
      std::size_t take = 0;
      while (take < lines.size()) {
        const std::size_t nl = lines.find('\n', take);
        const std::size_t end = nl == std::string_view::npos ? lines.size() : nl + 1;
        // A line longer than the bound still goes whole into a fresh file.
        if (size + end > max_bytes && (size > 0 || take > 0) && !(rotated && take == 0)) break;
        take = end;
      }
      if (take == 0) {
        rotate();
        rotated = true;
        continue;
      }
      rotated = false;
      if (file.append(lines.substr(0, take))) size += take;
      lines.remove_prefix(take);
    }
  }

  void flush_block(std::time_t now) {
    if (block.empty()) return;
    write(block, now, block_generation, &block_path);
    block.clear();
    if (block.capacity() > 4 * kBlockBytes) block.shrink_to_fit();
  }

  std::string_view stamp_for(std::time_t now) {
    if (now != stamp_time) {
      std::tm tm = platform::local_tm(now);
      stamp_len = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
      stamp_time = now;
    }
    return {stamp, stamp_len};
  }
};

LogFile& log_file() {
  static LogFile* log = new LogFile;  // never destroyed: threads may log during exit
  return *log;
}

// A message is given in two parts so that callers need not join them first.
void append_line(std::string& out, std::string_view stamp, std::string_view message,
                 std::string_view more = {}) {
  const std::size_t at = out.size();
  out.resize(at + stamp.size() + message.size() + more.size() + 4);
  char* p = out.data() + at;
  *p++ = '[';
  std::memcpy(p, stamp.data(), stamp.size());
  p += stamp.size();
  *p++ = ']';
  *p++ = ' ';
  char* text = p;
  std::memcpy(p, message.data(), message.size());
  p += message.size();
  if (!more.empty()) std::memcpy(p, more.data(), more.size());
  p += more.size();
  *p = '\n';
  // One message is always one line.
  const auto length = static_cast<std::size_t>(p - text);
  if (std::memchr(text, '\n', length) || std::memchr(text, '\r', length)) {
    for (char* c = text; c != p; ++c) {
      if (*c == '\n' || *c == '\r') *c = ' ';
    }
  }
}

}  // namespace

std::string local_time_text(const char* format) {
  std::tm tm = platform::local_tm(std::time(nullptr));
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

namespace {

// One message, the log's mutex held.
void log_locked(LogFile& log, std::time_t now, std::string_view message, std::string_view more = {}) {
  const std::string_view stamp = log.stamp_for(now);
  const unsigned gen = data_dir_generation();
  // Lines logged before the data folder changed belong to the old folder's log.
  if (!log.block.empty() && gen != log.block_generation) log.flush_block(now);
  if (t_batch_depth == 0) {
    // Lines of batching threads come first: the file keeps the order lines were logged in.
    log.flush_block(now);
    std::string line;
    append_line(line, stamp, message, more);
    log.write(line, now, gen);
    return;
  }
  if (log.block.empty()) {
    if (gen != log.block_generation || log.block_path.empty()) log.block_path = data_file(APP_LOG_FILE);
    log.block_generation = gen;
    log.block_since = now;
  }
  append_line(log.block, stamp, message, more);
  if (log.block.size() >= kBlockBytes || now != log.block_since) log.flush_block(now);
}

}  // namespace

void log_line(std::string_view message, std::string_view more) {
  try {
    if (t_held) {
      std::string& held = t_held->emplace_back();
      held.reserve(message.size() + more.size());
      held.append(message).append(more);
      return;
    }
    const std::time_t now = std::time(nullptr);
    LogFile& log = log_file();
    std::lock_guard lock(log.mutex);
    log_locked(log, now, message, more);
  } catch (...) {
  }
}

void log_line(std::string_view message) {
  log_line(message, {});
}

void log_lines(std::span<const std::string> messages) {
  if (messages.empty()) return;
  try {
    if (t_held) {
      t_held->insert(t_held->end(), messages.begin(), messages.end());
      return;
    }
    const std::time_t now = std::time(nullptr);
    LogFile& log = log_file();
    std::lock_guard lock(log.mutex);
    for (const std::string& message : messages) log_locked(log, now, message);
  } catch (...) {
  }
}

void flush_log() {
  try {
    LogFile& log = log_file();
    std::lock_guard lock(log.mutex);
    log.flush_block(std::time(nullptr));
  } catch (...) {
  }
}

LogBatch::LogBatch() {
  ++t_batch_depth;
}

LogBatch::~LogBatch() {
  if (--t_batch_depth == 0) flush_log();
}

LogHold::LogHold(std::vector<std::string>& lines) : outer_(t_held) {
  t_held = &lines;
}

LogHold::~LogHold() {
  t_held = outer_;
}

void set_log_max_bytes(std::uint64_t bytes) {
  LogFile& log = log_file();
  std::lock_guard lock(log.mutex);
  log.max_bytes = bytes;
}

std::string tail_file(const std::filesystem::path& path, std::size_t max_chars) {
  flush_log();  // the path may be app.log itself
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

}  // namespace korvi::app
