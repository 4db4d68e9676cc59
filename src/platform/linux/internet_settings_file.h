#pragma once
#include <filesystem>
#include <mutex>

#include "platform/internet_settings_gnome.h"

namespace korvi::platform {

// Stands in for the desktop's proxy settings where there are none (a server, a desktop without
// the GNOME schema): the same names in a JSON file, so proxy mode still works as a local proxy.
// A name not in the file is absent.
class FileInternetSettings : public GnomeProxySettings {
 public:
  explicit FileInternetSettings(std::filesystem::path path) : path_(std::move(path)) {}
  std::string kind() const override { return "file"; }
  ProxyValues read() override;
  std::optional<std::string> write(const ProxyValues& values) override;
  std::optional<std::string> write_unflushed(const ProxyValues& values) override;
  bool system_wide() const override { return false; }
  void notify() override {}
  const std::filesystem::path& path() const { return path_; }

 private:
  std::optional<std::string> write_file(const ProxyValues& values, bool flush_rename);

  std::filesystem::path path_;
  std::mutex mutex_;
};

}  // namespace korvi::platform
