#pragma once
#include <string>

#include "app/tone.h"

namespace korvi::app {

// The pages the engine opens by itself.
enum class Page { home, account };

// What every engine part may ask of the window as a whole: a toast, another page, the login
// field. One implementation per program; the parts get it from the composition root. Called on
// the UI thread.
class ShellDisplay {
 public:
  virtual ~ShellDisplay() = default;
  virtual void toast(const std::string& text, Tone tone, int duration_ms) = 0;
  virtual void switch_page(Page page) = 0;
  virtual void focus_login() = 0;
};

}  // namespace korvi::app
