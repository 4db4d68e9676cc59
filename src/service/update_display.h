#pragma once
#include <string>

#include "app/tone.h"

namespace korvi::service {

// The update button and the label under it on the security page. Called on the UI thread.
class UpdateDisplay {
 public:
  virtual ~UpdateDisplay() = default;
  // download: the button becomes the download button (text "#FFFFFF", fill accent, hover
  // accent2, command _open_update); otherwise the check button's own look.
  virtual void set_update_button(const std::string& text, bool enabled, bool download) = 0;
  virtual void set_update_label(const std::string& text, app::Tone tone) = 0;
};

}  // namespace korvi::service
