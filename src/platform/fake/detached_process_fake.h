#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/detached_process.h"

namespace korvi::platform {

// Records what would have been started and what was sent to it.
class FakeDetachedLauncher : public DetachedLauncher {
 public:
  struct Launch {
    std::filesystem::path executable;
    std::vector<std::string> args;
    std::string sent;     // text written before the pipe was closed
    bool closed = false;  // the pipe was closed (with or without text)
  };

  DetachedSpawnResult spawn(const std::filesystem::path& executable,
                            const std::vector<std::string>& args) override;

  void fail_next(std::string error);
  std::vector<Launch> launches() const;

 private:
  struct State {
    std::mutex mutex;
    std::vector<Launch> launches;
    std::string fail;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  friend class FakeDetachedChild;
};

}  // namespace korvi::platform
