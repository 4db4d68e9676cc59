#pragma once
#include <QDir>

namespace korvi::ui::testing {
// Writes the servers page's looks; false when one could not be saved.
bool shoot_servers(const QDir& dir);
}  // namespace korvi::ui::testing
