/*
 * Plays detached launches without starting a process: spawn() appends a record to shared state,
 * and the child it returns writes to that record by index. The state is held by shared_ptr, so a
 * child may outlive its launcher. One mutex guards both the records and the pending failure text.
 */
#include "platform/fake/detached_process_fake.h"

#include <utility>

namespace korvi::platform {

class FakeDetachedChild : public DetachedChild {
 public:
  FakeDetachedChild(std::shared_ptr<FakeDetachedLauncher::State> state, std::size_t index)
      : state_(std::move(state)), index_(index) {}
  // Dropping the child closes its record with empty text; after send_and_close() this changes
  // nothing, because the record is already closed.
  ~FakeDetachedChild() override { close_with(""); }
  int pid() const override { return 100000 + static_cast<int>(index_); }
  bool send_and_close(std::string_view text) override { return close_with(text); }

 private:
  bool close_with(std::string_view text) {
    std::lock_guard lock(state_->mutex);
    // Looked up again by index, because a later spawn() may move the records when the vector
    // grows.
    auto& launch = state_->launches[index_];
    if (launch.closed) return false;
    launch.sent = std::string(text);
    launch.closed = true;
    return true;
  }
  std::shared_ptr<FakeDetachedLauncher::State> state_;
  std::size_t index_;
};

DetachedSpawnResult FakeDetachedLauncher::spawn(const std::filesystem::path& executable,
                                                const std::vector<std::string>& args) {
  std::lock_guard lock(state_->mutex);
  DetachedSpawnResult out;
  if (!state_->fail.empty()) {
    // Taking the text also clears it, so one spawn() fails and the next succeeds.
    out.error = std::exchange(state_->fail, {});
    return out;
  }
  state_->launches.push_back({executable, args, {}, false});
  out.child = std::make_unique<FakeDetachedChild>(state_, state_->launches.size() - 1);
  return out;
}

void FakeDetachedLauncher::fail_next(std::string error) {
  std::lock_guard lock(state_->mutex);
  state_->fail = std::move(error);
}

std::vector<FakeDetachedLauncher::Launch> FakeDetachedLauncher::launches() const {
  std::lock_guard lock(state_->mutex);
  return state_->launches;
}

}  // namespace korvi::platform
