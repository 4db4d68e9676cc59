#pragma once

namespace korvi::app {

// What a coloured text means. The engine and the console say only this; the window alone turns
// a tone into a colour of its palette.
enum class Tone {
  plain,     // ordinary text
  success,   // done, connected, found
  progress,  // under way
  warning,   // needs the user's attention; nothing was lost
  error,     // failed
  accent,    // news, the protected state
  muted,     // secondary
  faint,     // the quietest line (not signed in, no answer)
  hidden,    // the card's own colour: an empty line leaves no trace
};

}  // namespace korvi::app
