#pragma once
#include "ui/shell/page.h"

namespace korvi::ui {

// A page container that its own page class will replace; it shows the dark background only.
class EmptyPage final : public Page {
 public:
  EmptyPage(PageContext& ctx, std::string key) : Page(ctx, std::move(key)) {}
  void on_shown() override { ++shown_; }
  int shown() const { return shown_; }

 private:
  int shown_ = 0;
};

}  // namespace korvi::ui
