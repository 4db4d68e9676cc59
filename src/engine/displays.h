#pragma once
#include "app/shell_display.h"
#include "engine/connection_view.h"
#include "engine/latency_display.h"
#include "nodes/node_display.h"
#include "service/account_display.h"
#include "service/geo_display.h"
#include "service/update_display.h"

namespace korvi::engine {

// Every display interface of the application in one, for an object that implements them all.
class EveryDisplay : public ConnectionView,
                     public LatencyDisplay,
                     public nodes::NodeDisplay,
                     public service::GeoDisplay,
                     public service::AccountDisplay,
                     public service::UpdateDisplay,
                     public app::ShellDisplay {};

struct ApplicationDisplays {
  static ApplicationDisplays of(EveryDisplay& d) { return {d, d, d, d, d, d, d}; }

  ConnectionView& connect;
  LatencyDisplay& latency;
  nodes::NodeDisplay& nodes;
  service::GeoDisplay& geo;
  service::AccountDisplay& account;
  service::UpdateDisplay& update;
  app::ShellDisplay& shell;  // toasts, page switches, the login field
};

}  // namespace korvi::engine
