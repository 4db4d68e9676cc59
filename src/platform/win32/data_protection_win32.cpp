// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <cstring>
#include <string_view>

#include "platform/data_protection.h"
#include "platform/win32/win_text.h"

#ifdef _MSC_VER
#pragma comment(lib, "crypt32.lib")
#endif

namespace korvi::platform {

namespace {

// Our blobs start with this mark, so a protected token is told from one an older version stored
// in the clear by the program itself, not by the system's blob layout (which Wine does not share).
constexpr std::string_view kOwnMark{"VPN_KORVI:dp1:"};

// Blobs written before the mark existed: the system's own layout, version 1 and this provider id.
constexpr unsigned char kBlobHeader[] = {0x01, 0x00, 0x00, 0x00, 0xD0, 0x8C, 0x9D, 0xDF, 0x01, 0x15,
                                         0xD1, 0x11, 0x8C, 0x7A, 0x00, 0xC0, 0x4F, 0xC2, 0x97, 0xEB};

bool has_system_header(std::string_view blob) {
  return blob.size() > sizeof kBlobHeader && std::memcmp(blob.data(), kBlobHeader, sizeof kBlobHeader) == 0;
}

class UserDataProtection : public DataProtection {
 public:
  Protected protect(std::string_view plain) override {
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
      return {std::nullopt, win::last_error_text()};
    }
    std::string blob(kOwnMark);
    blob.append(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return {blob, {}};
  }

  Unprotected unprotect(std::string_view blob) override {
    if (blob.starts_with(kOwnMark)) {
      blob.remove_prefix(kOwnMark.size());
    } else if (!has_system_header(blob)) {
      return {Status::not_protected, {}, {}};
    }
    if (blob.empty()) return {Status::failed, {}, "пустые зашифрованные данные"};
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
      return {Status::failed, {}, win::last_error_text()};
    }
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return {Status::ok, plain, {}};
  }
};

}  // namespace

std::unique_ptr<DataProtection> make_default_data_protection(const std::filesystem::path&) {
  return std::make_unique<UserDataProtection>();
}

}  // namespace korvi::platform
