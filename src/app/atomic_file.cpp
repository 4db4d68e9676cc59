#include "app/atomic_file.h"

#include <random>
#include <system_error>

#include "platform/file_sync.h"

namespace korvi::app {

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
  // Only a file's rights carry over: a folder's search bit is no right for a data file.
  if (!ec && fs::is_regular_file(st)) mode |= st.permissions() & fs::perms::owner_all;
  return mode;
}

// A temporary name beside target. A random suffix keeps two writers (two threads, or the program
// and its watcher) apart.
fs::path temporary_for(const fs::path& target) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  fs::path tmp = target;
  tmp += ".tmp-" + std::to_string(rng() & 0xffffffffffULL);
  return tmp;
}

// Writes of about this size: the pieces are often a few hundred bytes each.
constexpr std::size_t kGatherBytes = 64 * 1024;

}  // namespace

std::optional<std::string> write_pieces_atomically(const fs::path& path, const platform::TextPieces& pieces,
                                                   const BeforeReplace& before_replace) {
  const fs::path target = link_target(path);
  const fs::path tmp = temporary_for(target);
  const platform::TextPieces gathered = [&pieces](const platform::TextSink& sink) {
    std::string buffer;
    buffer.reserve(kGatherBytes);
    pieces([&](std::string_view piece) {
      if (buffer.size() + piece.size() > kGatherBytes && !buffer.empty()) {
        sink(buffer);
        buffer.clear();
      }
      if (piece.size() >= kGatherBytes) {
        sink(piece);
      } else {
        buffer.append(piece);
      }
    });
    if (!buffer.empty()) sink(buffer);
  };
  std::error_code ec;
  std::optional<std::string> err;
  fs::path dest = target;
  try {
    err = platform::write_and_sync_pieces(tmp, gathered, creation_mode(target));
    if (!err && before_replace) {
      err = before_replace();
      if (!err) dest = link_target(path);
    }
  } catch (...) {
    fs::remove(tmp, ec);
    throw;
  }
  if (!err) err = platform::replace_file(tmp, dest);
  if (err) {
    fs::remove(tmp, ec);
    return err;
  }
  return std::nullopt;
}

std::optional<std::string> write_file_atomically(const fs::path& path, std::string_view contents) {
  return write_pieces_atomically(path, [contents](const platform::TextSink& sink) { sink(contents); });
}

std::optional<std::string> write_file_unsynced(const fs::path& path, std::string_view contents) {
  const fs::path target = link_target(path);
  const fs::path tmp = temporary_for(target);
  std::optional<std::string> err = platform::write_unsynced(tmp, contents, creation_mode(target));
  if (!err) err = platform::rename_over(tmp, target);
  if (err) {
    std::error_code ec;
    fs::remove(tmp, ec);
  }
  return err;
}

}  // namespace korvi::app
