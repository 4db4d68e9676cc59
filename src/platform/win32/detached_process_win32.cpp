/*
 * Starts a child that can outlive the program and gives the caller a pipe to its standard input.
 * The launcher passes the read end to the child and wraps the write end in the returned object,
 * which owns it from then on. The text is sent in one call that also closes the pipe, so the child
 * sees the end of its input; destroying the object without sending closes it too.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "platform/detached_process.h"
#include "platform/win32/win_text.h"

namespace korvi::platform {

namespace {

class WinDetachedChild : public DetachedChild {
 public:
  WinDetachedChild(int pid, HANDLE pipe) : pid_(pid), pipe_(pipe) {}
  ~WinDetachedChild() override {
    if (pipe_) CloseHandle(pipe_);
  }
  int pid() const override { return pid_; }
  bool send_and_close(std::string_view text) override {
    // The pipe serves one call only; a second one returns false.
    if (!pipe_) return false;
    bool ok = true;
    std::size_t done = 0;
    while (done < text.size()) {
      DWORD written = 0;
      if (!WriteFile(pipe_, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr) ||
          written == 0) {
        ok = false;
        break;
      }
      done += written;
    }
    // Closed after a failed write as well, so the child is not left waiting for more input.
    CloseHandle(pipe_);
    pipe_ = nullptr;
    return ok;
  }

 private:
  int pid_;
  HANDLE pipe_;
};

class WinDetachedLauncher : public DetachedLauncher {
 public:
  DetachedSpawnResult spawn(const std::filesystem::path& executable,
                            const std::vector<std::string>& args) override {
    DetachedSpawnResult out;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
      out.error = win::last_error_text();
      return out;
    }
    // Only the child's end is inherited, and only by this child (the handle list below).
    SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_dev = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr);

    // CreateProcessW gets no separate program name below, so it takes the first item of this line
    // as the executable; the quoting keeps a path with spaces whole.
    std::wstring cmd = win::quote_arg(executable.wstring());
    const std::wstring work_dir = executable.parent_path().wstring();
    // A bare file name has no parent folder; a null pointer then lets the child start in our
    // current directory.
    const wchar_t* cwd = work_dir.empty() ? nullptr : work_dir.c_str();
    for (const auto& a : args) cmd += L" " + win::quote_arg(win::to_wide(a));

    HANDLE handles[2] = {read_end, null_dev};
    // If NUL could not be opened, the list shrinks to the pipe alone and the child gets no output
    // handles.
    const DWORD handle_count = null_dev != INVALID_HANDLE_VALUE ? 2 : 1;
    SIZE_T attr_size = 0;
    // This call is expected to fail and only reports the size needed; the second call sets up the
    // list in the buffer.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<BYTE> attr_buf(attr_size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size);
    // The list keeps a pointer to handles and does not copy them, so both that array and attr_buf
    // must live until the process has been created.
    UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                              handle_count * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW si{};
    // The size must be that of the extended structure, or the attribute list would not be
    // accepted.
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdInput = read_end;
    si.StartupInfo.hStdOutput = handle_count == 2 ? null_dev : nullptr;
    si.StartupInfo.hStdError = handle_count == 2 ? null_dev : nullptr;
    si.lpAttributeList = attrs;

    PROCESS_INFORMATION pi{};
    const DWORD base = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                       EXTENDED_STARTUPINFO_PRESENT;
    // Out of the program's kill-on-close job, so the watcher lives on when the program is killed.
    BOOL ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, base | CREATE_BREAKAWAY_FROM_JOB,
                             nullptr, cwd, &si.StartupInfo, &pi);
    // Taken at once, because the clean-up calls below may overwrite the last error.
    DWORD err = ok ? 0 : GetLastError();
    if (!ok && err == ERROR_ACCESS_DENIED) {
      // The job allows no breakaway: the watcher then ends with the program like every other
      // child, and the next start's heal is what puts the user's values back.
      ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, base, nullptr, cwd, &si.StartupInfo,
                          &pi);
      err = ok ? 0 : GetLastError();
    }
    DeleteProcThreadAttributeList(attrs);
    // The child has its own copy. With ours closed, a write fails once the child has gone instead
    // of filling a pipe nobody reads.
    CloseHandle(read_end);
    if (null_dev != INVALID_HANDLE_VALUE) CloseHandle(null_dev);
    if (!ok) {
      CloseHandle(write_end);
      out.error = win::error_text(err);
      return out;
    }
    // Closing these handles does not end the process; only its id is kept.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    out.child = std::make_unique<WinDetachedChild>(static_cast<int>(pi.dwProcessId), write_end);
    return out;
  }
};

}  // namespace

DetachedLauncher& default_detached_launcher() {
  static WinDetachedLauncher launcher;
  return launcher;
}

}  // namespace korvi::platform
