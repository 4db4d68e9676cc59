// The system proxy and the Run entry in the real registry (a private key of the test's own).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <map>

#include "platform/autostart.h"
#include "platform/internet_settings.h"
#include "platform/path_text.h"
#include "sysproxy/proxy_settings.h"
#include "test_support/temp_dir.h"

namespace korvi {

using app::json;
using sysproxy::ProxySettings, sysproxy::RestoreResult;
namespace {

// The five values the proxy test reads back around a switch. A value outside this list would not
// be compared, so one that the store starts to write has to be added here.
const std::vector<std::wstring> kNames = {L"ProxyEnable", L"ProxyServer", L"ProxyOverride", L"AutoConfigURL",
                                          L"ProxyAutoDetect"};

// A registry value exactly as stored. Equality covers the type as well as the bytes, so a string
// that came back as REG_SZ where REG_EXPAND_SZ had been counts as changed even with equal text.
struct Raw {
  DWORD type = 0;
  std::vector<BYTE> bytes;
  bool operator==(const Raw&) const = default;
};
// Name to its value as stored; a missing value has no entry.
using RawValues = std::map<std::wstring, Raw>;

// Copies the number in the machine's own byte order, as the registry hands it back: on Windows 1
// becomes 01 00 00 00.
Raw dword_value(DWORD v) {
  Raw r{REG_DWORD, std::vector<BYTE>(sizeof v)};
  std::memcpy(r.bytes.data(), &v, sizeof v);
  return r;
}
// The terminating zero is part of the stored data, hence size() + 1: L"ab" gives (2 + 1) * 2 = 6
// bytes. Text written without its terminator would compare unequal.
Raw text_value(DWORD type, const std::wstring& s) {
  const auto* p = reinterpret_cast<const BYTE*>(s.c_str());
  return {type, std::vector<BYTE>(p, p + (s.size() + 1) * sizeof(wchar_t))};
}

// A key of this test process under HKEY_CURRENT_USER, removed with everything in it at the end.
class TestKey {
 public:
  // Only builds the path, so a test that needs the key to be missing can simply not call put().
  // The process id keeps test processes that run side by side apart.
  explicit TestKey(const std::wstring& leaf)
      : root_(L"Software\\VPN_KORVI_Test_" + std::to_wstring(GetCurrentProcessId())),
        path_(root_ + L"\\" + leaf) {}
  // Deletes the root above the leaf, which every TestKey of this process shares. Two of them alive
  // at once would lose their keys together, so a test holds one at a time.
  ~TestKey() { RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str()); }
  const std::wstring& path() const { return path_; }
  std::string text() const {
    std::string out;
    // The cast drops nothing because the path is made of ASCII literals and the digits of the
    // process id. A leaf with other letters would come out wrong.
    for (wchar_t c : path_) out += static_cast<char>(c);  // ASCII only
    return out;
  }
  void create() const {
    HKEY k = nullptr;
    // Creates the parent keys on the way and opens the key if it already exists, so a repeated
    // call does no harm.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  // An empty map still creates the key, which is how "nothing_set" differs from a missing key. An
  // ASSERT inside create() leaves only create(), so the open below is asserted as well.
  void put(const RawValues& values) const {
    create();
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_SET_VALUE, &k), ERROR_SUCCESS);
    for (const auto& [name, raw] : values) {
      ASSERT_EQ(RegSetValueExW(k, name.c_str(), 0, raw.type, raw.bytes.data(),
                               static_cast<DWORD>(raw.bytes.size())),
                ERROR_SUCCESS);
    }
    RegCloseKey(k);
  }
  // Goes to the registry directly instead of through the store under test, so a mistake made alike
  // in the store's reading and writing still shows. A missing key gives an empty map.
  RawValues get(const std::vector<std::wstring>& names) const {
    RawValues out;
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return out;
    for (const auto& name : names) {
      DWORD type = 0;
      DWORD size = 0;
      // The first query, with no buffer, asks only for type and size. A failure leaves the name
      // out of the map, which is how absence is compared.
      if (RegQueryValueExW(k, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) continue;
      Raw r{type, std::vector<BYTE>(size)};
      RegQueryValueExW(k, name.c_str(), nullptr, &type, r.bytes.data(), &size);
      r.bytes.resize(size);
      out[name] = r;
    }
    RegCloseKey(k);
    return out;
  }

 private:
  std::wstring root_;
  std::wstring path_;
};

struct StoreCase {
  const char* name;
  RawValues before;
};

// The case's name in test output instead of its bytes.
void PrintTo(const StoreCase& c, std::ostream* os) {
  *os << c.name;
}

class RegistryProxyStore : public ::testing::TestWithParam<StoreCase> {};

// Switching the program's proxy on and back off leaves every value as it was, byte for byte and type
// for type, and a value that was missing missing.
TEST_P(RegistryProxyStore, EnableThenRestoreGivesBackTheExactValues) {
  TestKey key(L"Internet Settings");
  key.put(GetParam().before);
  test::TempDir dir;
  // The store is pointed at the test's own key, so the user's real proxy settings are not touched.
  auto choice = platform::make_default_internet_settings("", {key.text(), {}});
  ASSERT_TRUE(choice.store) << choice.error;
  EXPECT_EQ(choice.store->kind(), "registry");
  ProxySettings settings(*choice.store, dir.path() / "proxy_backup.json");

  // False is the success result here: enable() gives back something that tests true only on
  // failure.
  ASSERT_FALSE(settings.enable());
  const RawValues on = key.get(kNames);
  EXPECT_EQ(on.at(L"ProxyEnable"), dword_value(1));
  EXPECT_EQ(on.at(L"ProxyServer"), text_value(REG_SZ, L"http=127.0.0.1:41089;https=127.0.0.1:41089"));
  // In the case that starts with a PAC address, the address has to be gone while the program's
  // proxy is on, and back after the restore.
  EXPECT_EQ(on.count(L"AutoConfigURL"), 0u);
  EXPECT_TRUE(settings.is_ours());

  const RestoreResult restored = settings.restore();
  EXPECT_TRUE(restored.from_backup);
  EXPECT_FALSE(restored.error);
  // Comparing whole maps catches a changed value, a lost one, and one left behind that was not
  // there before.
  EXPECT_EQ(key.get(kNames), GetParam().before);
}

// The last case uses types the settings do not normally have, to show that restoring does not
// convert: a DWORD with all bits set, an unexpanded %USERPROFILE%, a string list, three raw bytes
// and a QWORD. In the first two, absent names must stay absent.
INSTANTIATE_TEST_SUITE_P(
    Windows, RegistryProxyStore,
    ::testing::Values(StoreCase{"nothing_set", {}},
                      StoreCase{"a_user_proxy",
                                {{L"ProxyEnable", dword_value(1)},
                                 {L"ProxyServer", text_value(REG_SZ, L"корп-прокси.local:3128")},
                                 {L"ProxyOverride", text_value(REG_SZ, L"*.local;<local>")}}},
                      StoreCase{
                          "pac_and_odd_types",
                          {{L"ProxyEnable", dword_value(0xFFFFFFFFu)},
                           {L"AutoConfigURL", text_value(REG_EXPAND_SZ, L"file://%USERPROFILE%\\proxy.pac")},
                           {L"ProxyOverride",
                            {REG_MULTI_SZ,
                             [] {
                               // The literal adds its own zero after the written one, and the two
                               // together end a REG_MULTI_SZ. That makes 7 + 1 + 7 + 1 + 1 = 17
                               // characters, 34 bytes; sizeof counts past the inner zeros where a
                               // string length would stop at the first.
                               const wchar_t list[] = L"a.local\0b.local\0";
                               const auto* p = reinterpret_cast<const BYTE*>(list);
                               return std::vector<BYTE>(p, p + sizeof list);
                             }()}},
                           {L"ProxyAutoDetect", {REG_BINARY, {0x01, 0x00, 0xFE}}},
                           {L"ProxyServer", {REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// put() is not called, so the key does not exist. Reading then reports each name as unset, while a
// write has to come back with an error.
TEST(RegistryProxyStore, AMissingKeyReadsAsNothingSetAndRefusesWrites) {
  TestKey key(L"Missing");
  auto choice = platform::make_default_internet_settings("registry", {key.text(), {}});
  ASSERT_TRUE(choice.store);
  const auto values = choice.store->read();
  for (const auto& name : choice.store->names()) EXPECT_FALSE(values.item(name)) << name;
  platform::ProxyValues rec;
  rec.set("ProxyEnable", platform::ProxyItem{json(1), json(REG_DWORD)});
  EXPECT_TRUE(choice.store->write(rec));
  // A desktop name from another platform yields no store at all, even with a key given.
  EXPECT_FALSE(platform::make_default_internet_settings("gnome", {key.text(), {}}).store);
}

TEST(RunKey, EntryHoldsTheQuotedPathAndGoesAway) {
  TestKey key(L"Run");
  auto autostart = platform::make_default_autostart({"VPN_KORVI", "VPN KORVI", key.text()});
  EXPECT_FALSE(autostart->command());
  EXPECT_FALSE(autostart->remove()) << "removing from a key that is not there is no error";

  const auto exe = text_path("C:\\Программы\\VPN KORVI\\VPN KORVI.exe");
  // Nothing has created the key up to here, so set_entry() has to do that itself.
  ASSERT_FALSE(autostart->set_entry(exe));
  EXPECT_EQ(autostart->command(), "\"C:\\Программы\\VPN KORVI\\VPN KORVI.exe\"");
  // Checks the stored form too: REG_SZ with its terminator, and quotes around the path because it
  // contains spaces.
  EXPECT_EQ(key.get({L"VPN_KORVI"}).at(L"VPN_KORVI"),
            text_value(REG_SZ, L"\"C:\\Программы\\VPN KORVI\\VPN KORVI.exe\""));

  ASSERT_FALSE(autostart->set_entry(text_path("D:\\korvi.exe")));
  EXPECT_EQ(autostart->command(), "\"D:\\korvi.exe\"") << "a second set replaces the entry";

  ASSERT_FALSE(autostart->remove());
  EXPECT_FALSE(autostart->command());
  EXPECT_TRUE(key.get({L"VPN_KORVI"}).empty());
  // Not the same case as the first remove(): the key exists now and only the value is missing.
  EXPECT_FALSE(autostart->remove());
}

}  // namespace
}  // namespace korvi
