#include "app/atomic_file.h"

#include <random>
#include <system_error>

#include "platform/file_sync.h"

namespace korvi {

std::optional<std::string> write_file_atomically(const std::filesystem::path& path,
                                                 std::string_view contents) {
  // A random suffix keeps two writers (two threads, or the program and its watcher) apart.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::filesystem::path tmp = path;
  tmp += ".tmp-" + std::to_string(rng() & 0xffffffffffULL);
  if (auto err = platform::write_and_sync(tmp, contents)) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    return err;
  }
  // Keep the access rights the user gave the file (for example owner-only).
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  if (!ec && std::filesystem::exists(st)) std::filesystem::permissions(tmp, st.permissions(), ec);
  if (auto err = platform::replace_file(tmp, path)) {
    std::filesystem::remove(tmp, ec);
    return err;
  }
  return std::nullopt;
}

}  // namespace korvi
