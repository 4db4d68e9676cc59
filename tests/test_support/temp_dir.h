#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace korvi::test {

// A fresh directory removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto seed =
          static_cast<unsigned long long>(rd()) ^
          static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
      path_ = base / ("korvi-test-" + std::to_string(seed % 1000000007ULL) + "-" + std::to_string(counter++));
      // create_directory says false when the name is taken: another try with a new name.
      if (std::filesystem::create_directory(path_, ec)) {
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);  // as mkdtemp makes it
        return;
      }
    }
  }
  ~TempDir() { remove_tree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  // Not remove_all: MinGW's never returns when a name cannot go, and on Windows a file still open
  // elsewhere (the process-wide app.log) keeps its name until it is closed. Such an entry and the
  // folders above it are left behind instead.
  static void remove_tree(const std::filesystem::path& p) {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(p, ec))) {
      std::vector<std::filesystem::path> children;
      for (std::filesystem::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
        children.push_back(it->path());
      }
      for (const auto& child : children) remove_tree(child);
    }
    std::filesystem::remove(p, ec);
  }

  std::filesystem::path path_;
};

}  // namespace korvi::test
