#pragma once
// The two text families and the icon font. The families are resolved once against what is
// installed: "Segoe UI" does not exist on Linux, and a proportional stand-in for the mono family
// would make the counters jump as digits change.
#include <QFont>
#include <QString>
#include <QStringList>

namespace korvi::ui {

enum class Weight { normal, bold };

QFont sans(double points, Weight weight = Weight::normal);
QFont mono(double points, Weight weight = Weight::normal);
// Labels that show one symbol (sidebar icons, the pill's dot, small buttons): the text family
// first, then symbol and emoji fonts; an emoji font first would ruin the spacing.
// Tinted symbols (the sidebar's icons, dots, marks): they take the colour of their label.
QFont icon_font(double points);
// A label or button that shows one emoji as a picture (🔄, 📋, a switch's mark): the colour emoji
// first. Texts with an emoji inside take sans(), whose fallback is the colour font too.
QFont emoji_font(double points);

struct ResolvedFamilies {
  QString sans;
  QString mono;
  QStringList icon;         // in fallback order
  QStringList colour_icon;  // the same, the colour emoji second
  QString emoji;            // the colour emoji family, empty when not installed
};
// Call after QApplication exists.
const ResolvedFamilies& resolved_families();

}  // namespace korvi::ui
