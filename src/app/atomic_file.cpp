#include "app/atomic_file.h"

#include <random>
#include <system_error>

#include "platform/file_sync.h"

namespace korvi {

namespace fs = std::filesystem;

namespace {

// Where a save of path lands: the file a symbolic link (or a chain of them) names, so the link
// the user made stays a link.
fs::path link_target(const fs::path& path) {
  fs::path p = path;
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(p, ec); ++hops) {
    fs::path next = fs::read_symlink(p, ec);
    if (ec) break;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return p;
}

// The rights the new file is created with: the owner's rights the file had, at least read and
// write; never any for the group or others, since these files hold credentials.
fs::perms creation_mode(const fs::path& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  fs::perms mode = platform::OWNER_ONLY_FILE;
  if (!ec && fs::exists(st)) mode |= st.permissions() & fs::perms::owner_all;
  return mode;
}

}  // namespace

std::optional<std::string> write_file_atomically(const fs::path& path, std::string_view contents) {
  const fs::path target = link_target(path);
  // A random suffix keeps two writers (two threads, or the program and its watcher) apart.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  fs::path tmp = target;
  tmp += ".tmp-" + std::to_string(rng() & 0xffffffffffULL);
  std::error_code ec;
  if (auto err = platform::write_and_sync(tmp, contents, creation_mode(target))) {
    fs::remove(tmp, ec);
    return err;
  }
  if (auto err = platform::replace_file(tmp, target)) {
    fs::remove(tmp, ec);
    return err;
  }
  return std::nullopt;
}

}  // namespace korvi
