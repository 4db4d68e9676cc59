/*
 * Turns palette roles, tones and free colour text into QColor. tone_color() starts from a meaning
 * and resolve_color() from a key or hex text; both end in col(), which does the parsing. All
 * values come from the constant P, so no state is kept.
 */
#include "ui/style/palette.h"

namespace korvi::ui {

// The table is written by hand: a colour field added to Palette stays unknown here until it gets a
// row. Matching is exact and case-sensitive.
std::optional<std::string_view> Palette::by_key(std::string_view key) const {
  const std::pair<std::string_view, std::string_view> roles[] = {{"bg", bg},
                                                                 {"panel", panel},
                                                                 {"card", card},
                                                                 {"surface", surface},
                                                                 {"surface2", surface2},
                                                                 {"border", border},
                                                                 {"border2", border2},
                                                                 {"text", text},
                                                                 {"muted", muted},
                                                                 {"muted2", muted2},
                                                                 {"accent", accent},
                                                                 {"accent2", accent2},
                                                                 {"purple", purple},
                                                                 {"pink", pink},
                                                                 {"success_pink", success_pink},
                                                                 {"red", red},
                                                                 {"progress_violet", progress_violet}};
  for (const auto& [name, value] : roles)
    if (name == key) return value;
  return std::nullopt;
}

// The length is passed because a string_view need not end in a zero. Unparsable text gives an
// invalid QColor.
QColor col(std::string_view hex) {
  return QColor(QString::fromLatin1(hex.data(), static_cast<int>(hex.size())));
}

QString qstr(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor tone_color(app::Tone tone) {
  switch (tone) {
    case app::Tone::plain:
      return col(P.text);
    case app::Tone::success:
      return col(P.success_pink);
    case app::Tone::progress:
    case app::Tone::warning:
      return col(P.progress_violet);
    case app::Tone::error:
      return col(P.red);
    case app::Tone::accent:
      return col(P.accent);
    case app::Tone::muted:
      return col(P.muted);
    case app::Tone::faint:
      return col(P.muted2);
    case app::Tone::hidden:
      return col(P.card);
  }
  return col(P.text);  // not reached: the switch names every tone
}

// Keys go first, so "red" is the palette's #FF4757, not Qt's named red. The fallback skips the key
// lookup and must be a hex value.
QColor resolve_color(std::string_view key_or_hex, std::string_view fallback) {
  if (auto role = P.by_key(key_or_hex)) return col(*role);
  // QColor also accepts names such as "orange"; this test keeps them out. "#12345G" passes it but
  // is invalid, so it ends at the fallback.
  if (key_or_hex.size() == 7 && key_or_hex[0] == '#') {
    QColor c = col(key_or_hex);
    if (c.isValid()) return c;
  }
  return col(fallback);
}

}  // namespace korvi::ui
