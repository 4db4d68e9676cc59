#pragma once
#include <chrono>
#include <optional>
#include <string>

namespace korvi::platform {

// The desktop keyring (the Secret Service on the session bus). Every call gives up after
// timeout, so a keyring that hangs or waits on a prompt nobody answers never holds the caller.
struct KeyringAnswer {
  bool answered = false;              // a Secret Service replied
  std::optional<std::string> secret;  // the item's secret when it has one
};

inline constexpr std::chrono::milliseconds KEYRING_TIMEOUT{5000};

// The secret kept for the key folder `folder`.
KeyringAnswer keyring_lookup(const std::string& folder, std::chrono::milliseconds timeout = KEYRING_TIMEOUT);
// Keeps secret for folder in the default collection; true once the keyring has it.
bool keyring_store(const std::string& folder, const std::string& secret,
                   std::chrono::milliseconds timeout = KEYRING_TIMEOUT);

}  // namespace korvi::platform
