#include "ui/style/fonts.h"

#include <QFontDatabase>

#include "ui/style/palette.h"

namespace korvi::ui {

namespace {

// Returns the first wanted family that is installed, ignoring case, or an empty string, which
// makes resolve() ask the system for its default. With fixed_pitch, an installed but proportional
// family is passed over.
QString first_installed(const QStringList& wanted, bool fixed_pitch) {
  const QStringList installed = QFontDatabase::families();
  for (const QString& family : wanted) {
    if (!installed.contains(family, Qt::CaseInsensitive)) continue;
    if (fixed_pitch && !QFontDatabase::isFixedPitch(family)) continue;
    return family;
  }
  return {};
}

ResolvedFamilies resolve() {
  ResolvedFamilies r;
  r.sans = first_installed({"Segoe UI", "Inter", "Noto Sans", "DejaVu Sans"}, false);
  if (r.sans.isEmpty()) r.sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  r.mono = first_installed({qstr(P.mono), "DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono"}, true);
  if (r.mono.isEmpty()) r.mono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  const QStringList installed = QFontDatabase::families();
  const QString colour = QStringLiteral("Noto Color Emoji");
  if (installed.contains(colour)) r.emoji = colour;
  r.icon << r.sans;
  for (const QString& f :
       {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans Symbols"),
        QStringLiteral("Noto Sans Symbols 2"), QStringLiteral("Noto Sans Symbols2"), colour}) {
    if (!r.icon.contains(f) && installed.contains(f)) r.icon << f;
  }
  // The same fonts with the colour emoji ahead of the monochrome symbol fonts.
  r.colour_icon << r.sans;
  if (!r.emoji.isEmpty()) r.colour_icon << r.emoji;
  for (const QString& f : r.icon)
    if (!r.colour_icon.contains(f)) r.colour_icon << f;
  return r;
}

QFont make(const QString& family, double points, Weight weight) {
  QFont f(family);
  // An emoji in a text ("🚀 Режим VPN", "📋  ВСТАВИТЬ") comes from the colour font, never from
  // whatever monochrome symbol font the system's fallback finds first.
  if (!resolved_families().emoji.isEmpty()) f.setFamilies({family, resolved_families().emoji});
  f.setPointSizeF(points);
  f.setWeight(weight == Weight::bold ? QFont::Bold : QFont::Normal);
  return f;
}

}  // namespace

const ResolvedFamilies& resolved_families() {
  // A function-local static delays the font query to the first call; a global would run it before
  // QApplication exists.
  static const ResolvedFamilies families = resolve();
  return families;
}

QFont sans(double points, Weight weight) {
  return make(resolved_families().sans, points, weight);
}

QFont mono(double points, Weight weight) {
  QFont f = make(resolved_families().mono, points, weight);
  f.setStyleHint(QFont::Monospace);
  return f;
}

QFont icon_font(double points) {
  QFont f;
  f.setFamilies(resolved_families().icon);
  f.setPointSizeF(points);
  // Qt keeps one font engine per first family, size and strategy, whatever the fallbacks: a
  // strategy of its own keeps these symbol fallbacks from being reused for the emoji fonts of
  // the same size, or the other way round.
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

QFont emoji_font(double points) {
  QFont f;
  // The colour font first: the text font may have a monochrome glyph of its own (Inter's ⚡).
  QStringList families = resolved_families().colour_icon;
  if (!resolved_families().emoji.isEmpty()) {
    families.removeAll(resolved_families().emoji);
    families.prepend(resolved_families().emoji);
  }
  f.setFamilies(families);
  f.setPointSizeF(points);
  return f;
}

}  // namespace korvi::ui
