/*
 * Creates the Application that the port owns, moving the platform and the options into it, and
 * defines the port's destructor.
 */
#include "ui/window/application_port.h"

namespace korvi::ui {

ApplicationPort::ApplicationPort(engine::ApplicationDisplays displays, engine::ApplicationPlatform platform,
                                 engine::ApplicationOptions options)
    : app_(std::make_unique<engine::Application>(displays, std::move(platform), std::move(options))) {}

ApplicationPort::~ApplicationPort() = default;

}  // namespace korvi::ui
