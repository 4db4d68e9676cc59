/*
 * Holds the autostart command in memory under one mutex; a non-empty failure text makes
 * set_entry() and remove() return it and leave the stored command as it was.
 */
#include "platform/fake/autostart_fake.h"

#include "platform/path_text.h"

namespace korvi::platform {

std::optional<std::string> FakeAutostart::set_entry(const std::filesystem::path& executable) {
  std::lock_guard lock(mutex_);
  if (!fail_.empty()) return fail_;
  // The quotes keep a path with spaces together as one argument.
  command_ = "\"" + path_text(executable) + "\"";
  return std::nullopt;
}

std::optional<std::string> FakeAutostart::remove() {
  std::lock_guard lock(mutex_);
  if (!fail_.empty()) return fail_;
  command_.reset();
  return std::nullopt;
}

std::optional<std::string> FakeAutostart::command() {
  std::lock_guard lock(mutex_);
  return command_;
}

void FakeAutostart::fail_with(std::string error) {
  std::lock_guard lock(mutex_);
  fail_ = std::move(error);
}

}  // namespace korvi::platform
