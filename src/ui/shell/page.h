#pragma once
// The page contract.
//
// A page is one class in src/ui/pages/ derived from Page, added to the window with one line in
// MainWindow::_build_pages(). The window builds it once (in the order home, servers, stats,
// account, profile), keeps it in its page stack, and calls on_shown() every time the page is
// switched to, the page already shown included: that is where the per-page refreshes go (the
// node list, the speed graph, the diagnostics).
//
// A page talks to the rest of the program only through its PageContext:
//   - ctx.engine()               every engine operation and copy of engine state (EnginePort);
//   - ctx.displays()             register as the owner of an engine display area, e.g.
//                                ctx.displays().connect = this; unregister in the destructor;
//   - ctx.ui(fn)                 from any thread: run fn on the UI thread (pump, in posting order);
//   - ctx.toast(text, tone, ms) and set_widget() (ui/shell/set_widget.h) on the UI thread;
//   - ctx.seams()                clipboard, file dialog, URL opener, clock: never call the
//                                toolkit's or the OS's versions directly, tests replace these;
//   - ctx.timers()               one-shot UI timers (tests advance them by hand);
//   - ctx.on_tick / on_frame     the one-second tick and the 33 ms frame clock; a page owns no
//                                repeating timer of its own;
//   - ctx.register_switch(key, s) every ToggleSwitch bound to a setting (_all_switches);
//   - ctx.side_status(), ctx.right_panel()  the sidebar's status card and the right column;
//   - ctx.stats_area()           the statistics page's widgets, registered by that page.
// Widgets a test drives carry an objectName. A page computes no engine state: it shows what the
// engine decided and calls engine operations for user actions.
#include <QWidget>
#include <string>

#include "ui/shell/page_context.h"

namespace korvi::ui {

class Page : public QWidget {
 public:
  Page(PageContext& ctx, std::string key) : ctx_(ctx), key_(std::move(key)) {
    setObjectName(QString::fromStdString("page_" + key_));
  }
  const std::string& key() const { return key_; }
  virtual void on_shown() {}

 protected:
  PageContext& ctx_;

 private:
  std::string key_;
};

}  // namespace korvi::ui
