#pragma once
#include <QDir>

namespace korvi::ui::testing {
// Writes every page at the smallest window size and at a screen scale of 2, at rest and, for the
// home page, connected; false when one could not be saved.
bool shoot_sizes(const QDir& dir);
}  // namespace korvi::ui::testing
