#pragma once

namespace korvi::platform {

// Windows: per-monitor DPI awareness, with the older system-wide call as the fallback. Elsewhere
// nothing to do. Never fails the start.
void declare_dpi_awareness();

}  // namespace korvi::platform
