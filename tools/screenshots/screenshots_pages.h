#pragma once
#include <QDir>

namespace korvi::ui::testing {
// Writes the account, security, statistics and splash looks; false when one could not be saved.
bool shoot_pages(const QDir& dir);
}  // namespace korvi::ui::testing
