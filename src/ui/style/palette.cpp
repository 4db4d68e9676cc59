/*
 * Turns palette roles and hex strings into Qt colours, and string views into QString.
 */
#include "ui/style/palette.h"

namespace korvi::ui {

std::optional<std::string_view> Palette::by_key(std::string_view key) const {
  const std::pair<std::string_view, std::string_view> roles[] = {
      {"bg", bg},           {"panel", panel},       {"card", card},
      {"surface", surface}, {"surface2", surface2}, {"border", border},
      {"border2", border2}, {"text", text},         {"muted", muted},
      {"muted2", muted2},   {"accent", accent},     {"accent2", accent2},
      {"purple", purple},   {"pink", pink},         {"green", green},
      {"red", red},         {"yellow", yellow}};
  for (const auto& [name, value] : roles)
    if (name == key) return value;
  return std::nullopt;
}

QColor col(std::string_view hex) {
  // The length is passed explicitly because a string_view need not end with a null character.
  return QColor(QString::fromLatin1(hex.data(), static_cast<int>(hex.size())));
}

QString qstr(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor resolve_color(std::string_view key_or_hex, std::string_view fallback) {
  if (auto role = P.by_key(key_or_hex)) return col(*role);
  // Roles are tried first, so "red" gives the palette's #FF4757. The length test then turns away
  // forms QColor would accept, such as "#FFF". The fallback is parsed as a colour directly, so it
  // must be a hex value, not a role key.
  if (key_or_hex.size() == 7 && key_or_hex[0] == '#') {
    QColor c = col(key_or_hex);
    if (c.isValid()) return c;
  }
  return col(fallback);
}

}  // namespace korvi::ui
