/*
 * Chooses font families from those installed and builds the fonts used by widgets. The choice is
 * made at the first request and shared by every later one; sans(), mono() and icon_font() then
 * differ only in family, size and weight.
 */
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
  r.icon << r.sans;
  for (const QString& f : {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans Symbols"),
                           QStringLiteral("Noto Sans Symbols 2"), QStringLiteral("Noto Sans Symbols2"),
                           QStringLiteral("Noto Color Emoji")}) {
    // The contains check avoids a duplicate when the text family is itself "DejaVu Sans".
    if (!r.icon.contains(f) && QFontDatabase::families().contains(f)) r.icon << f;
  }
  return r;
}

QFont make(const QString& family, double points, Weight weight) {
  QFont f(family);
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
  return f;
}

}  // namespace korvi::ui
