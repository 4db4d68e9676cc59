// Children run hidden inside the program's kill-on-close job, so they end with the program.
#include <windows.h>

#include <mutex>
#include <string>

#include "platform/process.h"
#include "platform/win32/win_text.h"

namespace korvi::platform {

namespace {

// The spawn error as the program reports it: "[WinError N] description".
std::string system_error_text(DWORD code) {
  return "[WinError " + std::to_string(code) + "] " + win::error_text(code);
}

// Owns the file handle and closes it with the last reference. Spawned children get their own
// duplicate, so they can go on writing after this object is gone.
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
  // A process handle becomes signalled when the process ends, so a zero wait that times out means
  // it is still running.
  bool is_running() override { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
  void terminate() override { TerminateProcess(process_, 1); }
  bool wait_for(double timeout_s) override {
    // Zero or negative seconds turn into an immediate check; 1.5 becomes 1500 ms.
    DWORD ms = timeout_s <= 0 ? 0 : static_cast<DWORD>(timeout_s * 1000.0);
    return WaitForSingleObject(process_, ms) == WAIT_OBJECT_0;
  }
  void kill() override { TerminateProcess(process_, 1); }
  std::optional<int> exit_code() override {
    DWORD code = 0;
    // GetExitCodeProcess also succeeds for a live process and then yields 259 (STILL_ACTIVE).
    // Asking is_running first avoids taking that for a result, and still lets a real exit code of
    // 259 through.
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
      // open_output_file creates a non-inheritable handle, so the child is given an inheritable
      // copy. A null or foreign output object fails the cast, and the child's output goes to NUL
      // instead.
      DuplicateHandle(GetCurrentProcess(), f->handle(), GetCurrentProcess(), &out, 0, TRUE,
                      DUPLICATE_SAME_ACCESS);
    }
    if (!out) {
      null_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
      out = null_out;
    }
    // The attribute list keeps a pointer to this array, not a copy, so it must stay alive until
    // the list is deleted after CreateProcessW.
    HANDLE handles[2] = {null_in, out};
    SIZE_T size = 0;
    // The first call has no buffer and only reports the size needed; its failure is expected.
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
    // The program name comes first because the child reads it as argv[0]. CreateProcessW may write
    // into the command line, hence the mutable buffer.
    std::wstring cmd = win::quote_arg(exe);
    for (const auto& a : req.args) cmd += L" " + win::quote_arg(win::to_wide(a));
    std::wstring cwd = req.working_dir.wstring();
    PROCESS_INFORMATION pi{};
    BOOL ok = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                             CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                             cwd.empty() ? nullptr : cwd.c_str(), &si.StartupInfo, &pi);
    // Read at once, before the cleanup calls below can overwrite the thread's last error.
    DWORD err = ok ? 0 : GetLastError();
    DeleteProcThreadAttributeList(attrs);
    if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
    // The child has its own copies by now. When NUL stands in for the output, out and null_out are
    // the same handle, so it is closed only here.
    if (out && out != INVALID_HANDLE_VALUE) CloseHandle(out);
    (void)null_out;
    if (!ok) {
      result.error = system_error_text(err);
      return result;
    }
    CloseHandle(pi.hThread);
    // Ownership of the process handle passes to Win32Child, which closes it; closing it does not
    // end the process.
    result.process = std::make_shared<Win32Child>(pi.hProcess, pi.dwProcessId);
    return result;
  }
};

}  // namespace

std::shared_ptr<OutputFile> open_output_file(const std::filesystem::path& path, bool truncate,
                                             std::string* error) {
  // With append access alone, every write lands at the current end of the file, even with several
  // writers. truncate only decides whether old content is dropped at opening.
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
