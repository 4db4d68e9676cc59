#include <windows.h>

#include "platform/single_instance.h"
#include "platform/win32/win_text.h"

namespace korvi::platform {

namespace {

// A plain name without the Global\ prefix: unique within one logon session.
class MutexInstance : public SingleInstance {
 public:
  explicit MutexInstance(std::string name) : name_(std::move(name)) {}

  bool single_instance_guard() override {
    if (mutex_) return true;
    HANDLE h = CreateMutexW(nullptr, FALSE, win::to_wide(name_).c_str());
    if (!h) return true;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(h);
      return false;
    }
    mutex_ = h;  // kept for the life of the process
    return true;
  }

 private:
  std::string name_;
  HANDLE mutex_ = nullptr;
};

}  // namespace

std::unique_ptr<SingleInstance> make_default_single_instance(const std::string& name,
                                                             const std::filesystem::path&) {
  return std::make_unique<MutexInstance>(name);
}

}  // namespace korvi::platform
