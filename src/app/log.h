#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvi::app {

// Appends "[%Y-%m-%d %H:%M:%S] message" to app.log; never throws. Line breaks inside the message
// become spaces so one message is always one line. The file is created readable by the owner only;
// before it would grow past its bound it becomes app.log.1 (replacing the older one).
void log_line(std::string_view message);
// Logs message followed by more, as log_line(message + more) would.
void log_line(std::string_view message, std::string_view more);
// Writes the lines gathered by LogBatch scopes now.
void flush_log();

// While one is alive on a thread, that thread's log lines are gathered and written in blocks: when
// a block is large or its first line is a moment old, at flush_log(), when a line comes from a
// thread outside a batch, and when the outermost scope ends. For loops that log line after line.
class LogBatch {
 public:
  LogBatch();
  ~LogBatch();
  LogBatch(const LogBatch&) = delete;
  LogBatch& operator=(const LogBatch&) = delete;
};

// While one is alive on a thread, log_line there appends its message to lines instead of logging
// it, so work spread over threads can log in the order of the whole work: the caller gives each
// thread's lines to log_lines in that order. Holds nest; the inner one takes the lines.
class LogHold {
 public:
  explicit LogHold(std::vector<std::string>& lines);
  ~LogHold();
  LogHold(const LogHold&) = delete;
  LogHold& operator=(const LogHold&) = delete;

 private:
  std::vector<std::string>* outer_;
};

// Logs the messages in order as log_line would one after the other, stamped now; inside a LogBatch
// they join its block. Under a LogHold they are held.
void log_lines(std::span<const std::string> messages);

// The bound of app.log in bytes; the build setting unless changed (tests).
void set_log_max_bytes(std::uint64_t bytes);

// The current local time in strftime format (for example "%Y-%m-%d %H:%M:%S").
std::string local_time_text(const char* format);

// Last non-empty line of a text file, cut to max_chars characters; empty on any failure.
std::string tail_file(const std::filesystem::path& path, std::size_t max_chars = 300);

}  // namespace korvi::app
