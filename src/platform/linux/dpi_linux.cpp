#include "platform/dpi.h"

namespace korvi::platform {

// The toolkit handles scaling on Linux.
void declare_dpi_awareness() {}

}  // namespace korvi::platform
