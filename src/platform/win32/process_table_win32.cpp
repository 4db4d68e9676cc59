// windows.h first: the tlhelp32.h declarations rely on its types.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <iterator>
#include <vector>

#include "platform/process_table.h"

namespace korvi::platform {

namespace {

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// The user of a process's token, as a copy of its SID; empty when the token cannot be read.
std::vector<BYTE> token_user(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  std::vector<BYTE> out;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buf(size);
  if (size && GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
    PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
    const DWORD len = GetLengthSid(sid);
    out.assign(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + len);
  }
  CloseHandle(token);
  return out;
}

const std::vector<BYTE>& own_user() {
  static const std::vector<BYTE> sid = token_user(GetCurrentProcess());
  return sid;
}

struct Opened {
  std::string path;
  ProcessOwner owner = ProcessOwner::unknown;
};

// Path and owner; both stay unknown when the process cannot be opened with the program's rights.
Opened open_process(DWORD pid) {
  Opened out;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return out;
  wchar_t buf[MAX_PATH * 4];
  DWORD len = static_cast<DWORD>(std::size(buf));
  if (QueryFullProcessImageNameW(h, 0, buf, &len)) out.path = narrow(std::wstring(buf, len));
  const std::vector<BYTE> user = token_user(h);
  if (!user.empty() && !own_user().empty()) {
    const bool same = EqualSid(const_cast<BYTE*>(user.data()), const_cast<BYTE*>(own_user().data()));
    out.owner = same ? ProcessOwner::same_user : ProcessOwner::other_user;
  }
  CloseHandle(h);
  return out;
}

class ToolhelpProcessTable : public ProcessTable {
 public:
  std::optional<std::vector<ProcessInfo>> list() override {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<ProcessInfo> out;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
      if (e.th32ProcessID == 0) continue;
      Opened opened = open_process(e.th32ProcessID);
      out.push_back(
          {static_cast<int>(e.th32ProcessID), narrow(e.szExeFile), std::move(opened.path), opened.owner});
    }
    CloseHandle(snap);
    return out;
  }

  std::optional<ProcessInfo> find(int pid) override {
    auto all = list();
    if (!all) return std::nullopt;
    for (auto& p : *all)
      if (p.pid == pid) return p;
    return std::nullopt;
  }

  bool kill(int pid) override {
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) return false;
    // A process that has ended but is still held open by someone can be opened; it is gone all the same.
    BOOL ok = WaitForSingleObject(h, 0) == WAIT_TIMEOUT && TerminateProcess(h, 1);
    CloseHandle(h);
    return ok != 0;
  }

  // Windows compares paths without regard to case and with either separator.
  std::string normalise_path(const std::string& path) override {
    // The text is UTF-8; a plain std::string would be read in the ANSI code page.
    std::wstring w =
        std::filesystem::path(std::u8string(path.begin(), path.end())).lexically_normal().wstring();
    for (auto& c : w)
      if (c == L'/') c = L'\\';
    // Every letter is folded, not only ASCII ones: user folders often have Cyrillic names.
    int n = w.empty() ? 0
                      : LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.data(),
                                      static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr, 0);
    if (n <= 0) {
      for (auto& c : w) c = static_cast<wchar_t>(std::towlower(c));
      return narrow(w);
    }
    std::wstring folded(static_cast<std::size_t>(n), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.data(), static_cast<int>(w.size()), folded.data(),
                  n, nullptr, nullptr, 0);
    return narrow(folded);
  }
};

}  // namespace

ProcessTable& default_process_table() {
  static ToolhelpProcessTable table;
  return table;
}

}  // namespace korvi::platform
