#pragma once
#include <atomic>
#include <string>

#include "platform/data_protection.h"

namespace korvi::platform {

// Reversible stand-in: the blob is a marker followed by the secret with its bytes inverted, so a
// test can tell a protected value from a clear one and still read it back.
class FakeDataProtection : public DataProtection {
 public:
  static constexpr const char* MARKER = "FAKEPROT1:";
  Protected protect(std::string_view plain) override;
  Unprotected unprotect(std::string_view blob) override;

  bool fail_protect = false;  // makes protect() fail, as a lost key store would
  std::atomic<int> protect_calls{0};
};

}  // namespace korvi::platform
