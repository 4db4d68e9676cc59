#pragma once
#include <memory>
#include <set>
#include <string>

#include "platform/single_instance.h"

namespace korvi::platform {

// Instances sharing one `session` see each other's lock, like two processes in one logon session.
class FakeSingleInstance : public SingleInstance {
 public:
  using Session = std::set<std::string>;
  FakeSingleInstance(std::shared_ptr<Session> session, std::string name)
      : session_(std::move(session)), name_(std::move(name)) {}
  bool single_instance_guard() override {
    if (held_) return true;
    held_ = session_->insert(name_).second;
    return held_;
  }

 private:
  std::shared_ptr<Session> session_;
  std::string name_;
  bool held_ = false;
};

}  // namespace korvi::platform
