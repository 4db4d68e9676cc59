#pragma once
#include <ostream>
#include <string>

#include "app/tone.h"

namespace korvi::app {

// A tone's name for the recorded display lines and for test failure messages.
inline std::string tone_name(Tone tone) {
  switch (tone) {
    case Tone::plain:
      return "plain";
    case Tone::success:
      return "success";
    case Tone::progress:
      return "progress";
    case Tone::warning:
      return "warning";
    case Tone::error:
      return "error";
    case Tone::accent:
      return "accent";
    case Tone::muted:
      return "muted";
    case Tone::faint:
      return "faint";
    case Tone::hidden:
      return "hidden";
  }
  return "?";
}

inline std::ostream& operator<<(std::ostream& out, Tone tone) {
  return out << tone_name(tone);
}

}  // namespace korvi::app
