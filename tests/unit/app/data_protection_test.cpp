/*
 * Tests protection of secrets with a key kept in a private file: protect makes the key when there
 * is none and returns a blob, and unprotect turns the blob back or says why it cannot. The status
 * separates text that was never protected from a blob that fails to open. What ties instances
 * together is the key folder: two on one folder open each other's blobs, two on different folders
 * do not.
 */
#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "test_support/temp_dir.h"

namespace korvi {
namespace {

namespace fs = std::filesystem;
using Status = platform::DataProtection::Status;

// These are the key file's own tests: with no session bus no keyring answers (the keyring is
// tested on a private bus of its own).
class NoSessionBus : public ::testing::Environment {
 public:
  void SetUp() override { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }
};
// Runs during static initialisation, ahead of RUN_ALL_TESTS, so the variable is gone before the
// first test of the whole binary. GoogleTest owns and deletes the object.
const auto* const g_no_bus = ::testing::AddGlobalTestEnvironment(new NoSessionBus);

TEST(DataProtection, RoundTripWithPrivateKeyFileMadeOnFirstUse) {
  test::TempDir dir;
  fs::path key_dir = dir.path() / "VPN_KORVI";
  auto dp = platform::make_default_data_protection(key_dir);

  // Reading never creates a key.
  EXPECT_EQ(dp->unprotect("KVP1" + std::string(40, 'x')).status, Status::failed);
  EXPECT_FALSE(fs::exists(key_dir));

  const std::string secret = "токен-🔑-" + std::string(300, 'z');
  auto p = dp->protect(secret);
  ASSERT_TRUE(p.blob) << p.error;
  EXPECT_EQ(p.blob->find("токен"), std::string::npos);
  EXPECT_NE(*p.blob, *dp->protect(secret).blob);  // a fresh nonce every time

  fs::path key = key_dir / "data_protection.key";
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(key_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // the folder it made for the key

  auto u = dp->unprotect(*p.blob);
  EXPECT_EQ(u.status, Status::ok);
  EXPECT_EQ(u.plain, secret);
  // Another instance (a later start) reads the same key.
  EXPECT_EQ(platform::make_default_data_protection(key_dir)->unprotect(*p.blob).plain, secret);
  EXPECT_EQ(dp->unprotect(*dp->protect("").blob).status, Status::ok);
}

TEST(DataProtection, TamperedOtherKeyAndForeignDataAreTold) {
  test::TempDir dir;
  auto dp = platform::make_default_data_protection(dir.path() / "a");
  std::string blob = *dp->protect("secret-token").blob;

  // Flips one bit at a time: just after the first four bytes, at byte 16, past the middle and in
  // the last byte.
  for (std::size_t i : {std::size_t{4}, std::size_t{16}, blob.size() / 2 + 8, blob.size() - 1}) {
    std::string bad = blob;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    EXPECT_EQ(dp->unprotect(bad).status, Status::failed) << "byte " << i;
  }
  EXPECT_EQ(dp->unprotect(blob.substr(0, blob.size() - 1)).status, Status::failed);

  auto other = platform::make_default_data_protection(dir.path() / "b");
  // Protecting something first gives this folder its key; otherwise the failure below could come
  // from a missing key and not from a wrong one.
  ASSERT_TRUE(other->protect("x").blob);
  EXPECT_EQ(other->unprotect(blob).status, Status::failed);

  // Without the KVP1 mark in front, the text is told apart from a damaged blob.
  EXPECT_EQ(dp->unprotect("plain-token-from-an-old-file").status, Status::not_protected);
  EXPECT_EQ(dp->unprotect("").status, Status::not_protected);
}

TEST(DataProtection, DamagedKeyFileFailsAndLooseModeIsTightened) {
  test::TempDir dir;
  fs::path key = dir.path() / "data_protection.key";
  std::ofstream(key) << "short";
  auto dp = platform::make_default_data_protection(dir.path());
  // The file holds 5 bytes where a key has 32, so protect returns an error text and no blob.
  auto p = dp->protect("x");
  EXPECT_FALSE(p.blob);
  EXPECT_FALSE(p.error.empty());

  std::ofstream(key, std::ios::trunc) << std::string(32, 'k');
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  // A new instance meets the repaired key file as a later start would. Using the key is what
  // narrows its mode from 0604 to 0600.
  auto dp2 = platform::make_default_data_protection(dir.path());
  ASSERT_TRUE(dp2->protect("x").blob);
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DataProtection, RacingFirstUsesAgreeOnOneKey) {
  test::TempDir dir;
  std::vector<std::unique_ptr<platform::DataProtection>> dps;
  for (int i = 0; i < 8; ++i) dps.push_back(platform::make_default_data_protection(dir.path()));
  std::vector<std::string> blobs(dps.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < dps.size(); ++i) {
    // Each thread writes its own element of a vector sized beforehand, so no lock is needed. A
    // failed protect leaves an empty blob, which fails the comparison after the join.
    threads.emplace_back([&, i] { blobs[i] = dps[i]->protect("t" + std::to_string(i)).blob.value_or(""); });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < dps.size(); ++i) {
    // Opening every blob with the first instance fails if two threads each went on with a key of
    // their own.
    EXPECT_EQ(dps[0]->unprotect(blobs[i]).plain, "t" + std::to_string(i));
  }
  int files = 0;
  for (auto& e : fs::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);  // no temporary key files left behind
}

}  // namespace
}  // namespace korvi
