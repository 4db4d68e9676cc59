#include <windows.h>

#include "platform/job.h"
#include "platform/win32/win_text.h"

namespace korvi::platform {

namespace {

using CreateJobObjectW_t = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCWSTR);
using SetInformationJobObject_t = BOOL(WINAPI*)(HANDLE, JOBOBJECTINFOCLASS, LPVOID, DWORD);
using AssignProcessToJobObject_t = BOOL(WINAPI*)(HANDLE, HANDLE);

class WindowsJob : public KillOnCloseJob {
 public:
  bool create_kill_on_close_job() override {
    if (job_) return true;
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto create = win::proc_address<CreateJobObjectW_t>(kernel, "CreateJobObjectW");
    auto set_info = win::proc_address<SetInformationJobObject_t>(kernel, "SetInformationJobObject");
    auto assign = win::proc_address<AssignProcessToJobObject_t>(kernel, "AssignProcessToJobObject");
    if (!create || !set_info || !assign) {
      unavailable_ = win::last_error_text();
      return false;
    }
    HANDLE job = create(nullptr, nullptr);
    if (!job) return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    // Breakaway is allowed only for the system-proxy watcher, which must outlive a crash to undo it;
    // every other child stays in the job.
    info.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (!set_info(job, JobObjectExtendedLimitInformation, &info, sizeof info) ||
        !assign(job, GetCurrentProcess())) {
      CloseHandle(job);
      return false;
    }
    job_ = job;  // never closed: closing it would kill the program's own process tree
    return true;
  }
  std::string unavailable_reason() const override { return unavailable_; }

 private:
  HANDLE job_ = nullptr;
  std::string unavailable_;
};

}  // namespace

std::unique_ptr<KillOnCloseJob> make_default_kill_on_close_job() {
  return std::make_unique<WindowsJob>();
}

}  // namespace korvi::platform
