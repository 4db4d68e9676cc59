// Children run hidden inside the program's kill-on-close job, so they end with the program.
#include <windows.h>

#include <mutex>
#include <string>

#include "platform/process.h"

namespace korvi::platform {

namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string system_error_text(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out;
  if (n && buf) {
    int len = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(len));
    WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), out.data(), len, nullptr, nullptr);
    LocalFree(buf);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  }
  if (out.empty()) out = "error " + std::to_string(code);
  return "[WinError " + std::to_string(code) + "] " + out;
}

// One argument quoted the way CommandLineToArgvW reads it back.
std::wstring quote_arg(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

class Win32OutputFile : public OutputFile {
 public:
  Win32OutputFile(std::filesystem::path path, HANDLE h) : path_(std::move(path)), handle_(h) {}
  ~Win32OutputFile() override { CloseHandle(handle_); }
  const std::filesystem::path& path() const override { return path_; }
  HANDLE handle() const { return handle_; }

 private:
  std::filesystem::path path_;
  HANDLE handle_;
};

class Win32Child : public ChildProcess {
 public:
  Win32Child(HANDLE process, DWORD pid) : process_(process), pid_(pid) {}
  ~Win32Child() override { CloseHandle(process_); }
  int pid() const override { return static_cast<int>(pid_); }
  bool is_running() override { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
  void terminate() override { TerminateProcess(process_, 1); }
  bool wait_for(double timeout_s) override {
    DWORD ms = timeout_s <= 0 ? 0 : static_cast<DWORD>(timeout_s * 1000.0);
    return WaitForSingleObject(process_, ms) == WAIT_OBJECT_0;
  }
  void kill() override { TerminateProcess(process_, 1); }
  std::optional<int> exit_code() override {
    DWORD code = 0;
    if (is_running() || !GetExitCodeProcess(process_, &code)) return std::nullopt;
    return static_cast<int>(code);
  }

 private:
  HANDLE process_;
  DWORD pid_;
};

class Win32Spawner : public ProcessSpawner {
 public:
  SpawnResult spawn(const SpawnRequest& req) override {
    SpawnResult result;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    HANDLE out = nullptr;
    HANDLE null_out = nullptr;
    if (auto* f = dynamic_cast<Win32OutputFile*>(req.output.get())) {
      DuplicateHandle(GetCurrentProcess(), f->handle(), GetCurrentProcess(), &out, 0, TRUE,
                      DUPLICATE_SAME_ACCESS);
    }
    if (!out) {
      null_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
      out = null_out;
    }
    HANDLE handles[2] = {null_in, out};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attr_buf(size, '\0');
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    InitializeProcThreadAttributeList(attrs, 1, 0, &size);
    // Only the standard handles are inherited.
    UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr,
                              nullptr);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdInput = null_in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = out;
    si.lpAttributeList = attrs;

    std::wstring exe = req.executable.wstring();
    std::wstring cmd = quote_arg(exe);
    for (const auto& a : req.args) cmd += L" " + quote_arg(widen(a));
    std::wstring cwd = req.working_dir.wstring();
    PROCESS_INFORMATION pi{};
    BOOL ok = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                             CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                             cwd.empty() ? nullptr : cwd.c_str(), &si.StartupInfo, &pi);
    DWORD err = ok ? 0 : GetLastError();
    DeleteProcThreadAttributeList(attrs);
    if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
    if (out && out != INVALID_HANDLE_VALUE) CloseHandle(out);
    (void)null_out;
    if (!ok) {
      result.error = system_error_text(err);
      return result;
    }
    CloseHandle(pi.hThread);
    result.process = std::make_shared<Win32Child>(pi.hProcess, pi.dwProcessId);
    return result;
  }
};

}  // namespace

std::shared_ptr<OutputFile> open_output_file(const std::filesystem::path& path, bool truncate,
                                             std::string* error) {
  HANDLE h = CreateFileW(path.wstring().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = system_error_text(GetLastError());
    return nullptr;
  }
  return std::make_shared<Win32OutputFile>(path, h);
}

ProcessSpawner& default_process_spawner() {
  static Win32Spawner spawner;
  return spawner;
}

}  // namespace korvi::platform
