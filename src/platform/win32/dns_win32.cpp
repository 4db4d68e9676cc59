/*
 * Clears the system's DNS cache by running an outside command hidden and waiting for it to end; by
 * default that command is ipconfig with /flushdns. The factory functions fix the program and its
 * arguments, and each flush then starts one new process from them. Nothing is reported back, so a
 * command that can't be started and one that fails look the same to the caller.
 */
#include <windows.h>

#include "platform/dns.h"
#include "platform/win32/win_text.h"

namespace korvi::platform {

namespace {

class CommandDnsCache : public DnsCache {
 public:
  CommandDnsCache(std::string program, std::vector<std::string> args)
      : program_(std::move(program)), args_(std::move(args)) {}

  void flush_dns() override {
    // An empty program turns the flush into a no-op; ipconfig_path gives one when the system
    // folder can't be read.
    if (program_.empty()) return;
    std::wstring exe = win::to_wide(program_);
    std::wstring cmd = win::quote_arg(exe);
    for (const auto& a : args_) cmd += L" " + win::quote_arg(win::to_wide(a));

    // TRUE makes the NUL handles inheritable; without it the child could not use them as its
    // standard streams.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE null_in =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    HANDLE null_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                  OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = null_in;
    si.hStdOutput = null_out;
    si.hStdError = null_out;
    PROCESS_INFORMATION pi{};
    // cmd.data() is passed because CreateProcessW may write into the command line buffer.
    BOOL ok = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &si, &pi);
    if (ok) {
      WaitForSingleObject(pi.hProcess, INFINITE);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
    if (null_out != INVALID_HANDLE_VALUE) CloseHandle(null_out);
  }

 private:
  std::string program_;
  std::vector<std::string> args_;
};

// ipconfig from the system folder, never from the current or program directory.
std::string ipconfig_path() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  // When the buffer is too small, the call returns the size it needs and dir holds no usable path.
  if (n == 0 || n >= MAX_PATH) return {};
  return win::from_wide(std::wstring(dir, n) + L"\\ipconfig.exe");
}

}  // namespace

std::unique_ptr<DnsCache> make_command_dns_cache(std::string program, std::vector<std::string> args) {
  return std::make_unique<CommandDnsCache>(std::move(program), std::move(args));
}

std::unique_ptr<DnsCache> make_default_dns_cache() {
  return make_command_dns_cache(ipconfig_path(), {"/flushdns"});
}

}  // namespace korvi::platform
