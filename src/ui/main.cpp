// vpn-korvi: the window over the engine, with the same start and end as the headless client.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "app/entry.h"
#include "app/environment.h"
#include "platform/admin.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "ui/shell/application_port.h"
#include "ui/shell/display_router.h"
#include "ui/shell/main_window.h"
#include "ui/style/theme.h"

int main(int argc, char** argv) {
  // Before the display is opened and any thread starts: under sudo the window is the user's own.
  korvi::platform::settle_invoking_user();
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VPN KORVI"));
  QApplication::setDesktopFileName(QStringLiteral("vpn-korvi"));
  // The close sequence decides when the window goes, not the last-window rule.
  QApplication::setQuitOnLastWindowClosed(false);
  korvi::ui::apply_dark_theme(qapp);

  // The same directory options as korvi-cli (the demo runs the window on its own environment).
  korvi::engine::ApplicationOptions options;
  options.watcher_program = korvi::platform::executable_dir() / "korvi-cli";
  std::string proxy_store;
  const QStringList args = QApplication::arguments();
  for (qsizetype i = 1; i + 1 < args.size(); ++i) {
    const std::string value = args[i + 1].toStdString();
    if (args[i] == QLatin1String("--data-dir")) {
      korvi::set_data_dir(value);
    } else if (args[i] == QLatin1String("--resource-dir")) {
      korvi::set_resource_base(value);
    } else if (args[i] == QLatin1String("--proxy-store")) {
      proxy_store = value;
    } else {
      continue;
    }
    ++i;
  }

  // SIGTERM or Ctrl+C in the terminal close the window as its close button does.
  auto termination = korvi::platform::make_default_termination_signals();
  termination->install();

  korvi::ui::DisplayRouter router;
  std::unique_ptr<korvi::engine::RealPlatform> platform;
  std::unique_ptr<korvi::ui::ApplicationPort> engine;
  korvi::EntrySteps steps;
  steps.construct = [&] {
    // The autostart entry starts the window.
    platform = std::make_unique<korvi::engine::RealPlatform>(proxy_store,
                                                             korvi::platform::executable_dir() / "vpn-korvi");
    engine = std::make_unique<korvi::ui::ApplicationPort>(router.displays(), platform->platform(),
                                                          std::move(options));
    auto* window = new korvi::ui::VPN_KORVI(*engine, router, korvi::ui::Seams::real());
    QObject::connect(window, &QObject::destroyed, &qapp, &QCoreApplication::quit);
    auto* watch = new QTimer(&qapp);
    QObject::connect(watch, &QTimer::timeout, &qapp,
                     [w = QPointer<korvi::ui::VPN_KORVI>(window), &termination] {
                       if (w && termination->requested()) w->_on_close();
                     });
    watch->start(100);
  };
  steps.run_loop = [&] { return QApplication::exec(); };
  steps.emergency_cleanup = [&] {
    if (engine) engine->emergency_cleanup();
  };
  steps.show_second_instance = [](const std::string& text, const std::string& caption) {
    QMessageBox::information(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
  };
  const int code = korvi::run_main(steps);
  // The engine's watchdog still guards this: a worker that hangs the destruction ends the process.
  engine.reset();
  return code;
}
