// The system's per-user data protection as the program stores tokens with it.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include "platform/data_protection.h"

#include <gtest/gtest.h>

namespace korvi {
using namespace std::string_literals;

namespace {

using Status = platform::DataProtection::Status;

TEST(WindowsDataProtection, RoundTripAndWhatIsNotOurs) {
  auto dp = platform::make_default_data_protection();
  const std::string secret = "токен-сессии\0с нулём"s;
  auto p = dp->protect(secret);
  ASSERT_TRUE(p.blob) << p.error;
  EXPECT_EQ(p.blob->find("токен"), std::string::npos) << "the secret is not in the clear";
  auto u = dp->unprotect(*p.blob);
  ASSERT_EQ(u.status, Status::ok) << u.error;
  EXPECT_EQ(u.plain, secret);
  EXPECT_NE(*dp->protect(secret).blob, *p.blob) << "each blob is salted afresh";

  // A token an older version kept in the clear is no blob of ours.
  for (const std::string clear : {"", "eyJhbGciOiJIUzI1NiJ9.e30.abc", "VPN_KORVI"}) {
    EXPECT_EQ(dp->unprotect(clear).status, Status::not_protected) << clear;
  }
  // Ours but damaged: a failure, never the clear text of the damaged bytes.
  std::string tampered = *p.blob;
  tampered.back() = static_cast<char>(tampered.back() ^ 0x5a);
  EXPECT_EQ(dp->unprotect(tampered).status, Status::failed);
  EXPECT_EQ(dp->unprotect(p.blob->substr(0, p.blob->size() / 2)).status, Status::failed);
}

// Blobs stored before the program marked its own are the system's bare blobs; they stay readable
// where the system gives them its usual header (Wine's carry none, and are left as they were).
TEST(WindowsDataProtection, BareSystemBlobsWrittenEarlierStillRead) {
  const std::string secret = "старый токен";
  DATA_BLOB in{static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
  DATA_BLOB out{};
  ASSERT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  const std::string bare(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  const bool has_header = bare.size() > 4 && bare.compare(0, 4, std::string("\x01\0\0\0", 4)) == 0 &&
                          static_cast<unsigned char>(bare[4]) == 0xD0;
  auto u = platform::make_default_data_protection()->unprotect(bare);
  if (has_header) {
    ASSERT_EQ(u.status, Status::ok) << u.error;
    EXPECT_EQ(u.plain, secret);
  } else {
    EXPECT_EQ(u.status, Status::not_protected);
  }
}

}  // namespace
}  // namespace korvi
