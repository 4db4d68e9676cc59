#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvi::platform {

// Encrypts small secrets (the session token) for the current user, so a copied data file is of no
// use on another account or machine. Blobs are binary; callers encode them for storage.
class DataProtection {
 public:
  enum class Status {
    ok,             // plain holds the secret
    not_protected,  // the blob is not in this backend's protected form (for example a clear value)
    failed,         // a protected blob that does not decrypt: other key, other user, or tampered
  };
  struct Unprotected {
    Status status = Status::failed;
    std::string plain;
    std::string error;
  };
  struct Protected {
    std::optional<std::string> blob;  // absent on failure
    std::string error;
  };

  virtual ~DataProtection() = default;
  virtual Protected protect(std::string_view plain) = 0;
  virtual Unprotected unprotect(std::string_view blob) = 0;
};

// The real backend. On Linux: AES-256-GCM with a per-user key kept in the desktop keyring (the
// Secret Service) when one answers, else in a key file (mode 0600) in key_dir, by default
// user_app_data_dir()/VPN_KORVI; either is made on first use, and a key file found while a keyring
// answers is moved into it. On Windows the system's per-user data protection; key_dir is not used
// there.
std::unique_ptr<DataProtection> make_default_data_protection(const std::filesystem::path& key_dir = {});

}  // namespace korvi::platform
