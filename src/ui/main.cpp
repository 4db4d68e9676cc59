// vpn-korvi: the window over the engine, with the same start and end as the headless client.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <utility>

#include "app/constants.h"
#include "app/entry.h"
#include "app/environment.h"
#include "platform/admin.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "ui/shell/display_router.h"
#include "ui/shell/translations.h"
#include "ui/style/theme.h"
#include "ui/window/application_port.h"
#include "ui/window/main_window.h"

namespace {

// The values --proxy-store accepts, as the help shows them.
constexpr const char* kProxyStores = "gnome|kde|file";

void print_help() {
  std::cout
      << "Использование: vpn-korvi [--data-dir ПАПКА] [--resource-dir ПАПКА] [--proxy-store " << kProxyStores
      << "]\n"
         "Окно VPN KORVI. Без окна то же умеет korvi-cli (korvi-cli --help).\n"
         "  --data-dir ПАПКА      папка данных: servers.json, журналы, конфигурации ядер. По умолчанию\n"
         "                        папка программы, если в неё можно писать, иначе\n"
         "                        $XDG_DATA_HOME/VPN_KORVI (~/.local/share/VPN_KORVI)\n"
         "  --resource-dir ПАПКА  где искать ядра xray и sing-box и файлы программы; по умолчанию\n"
         "                        папка программы\n"
         "  --proxy-store "
      << kProxyStores
      << "\n"
         "                        где менять системный прокси: настройки GNOME, KDE (kioslaverc) или\n"
         "                        файл system_proxy.json в папке данных; по умолчанию тот, что у\n"
         "                        рабочего стола сеанса, иначе файл\n"
         "  --help                эта справка\n"
         "  --version             версия программы\n";
}

// Qt ends a program whose display it cannot open with an abort and a page about its plugins. While
// the application object is made, a fatal message means exactly that: say it plainly and end.
constexpr const char* kNoDisplay =
    "VPN KORVI: для окна нужен графический дисплей (DISPLAY или WAYLAND_DISPLAY), а он не задан или "
    "недоступен. Без окна работает korvi-cli.\n";
QtMessageHandler g_qt_handler = nullptr;
QStringList g_held_messages;

void while_starting_qt(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtFatalMsg) {
    std::fputs(kNoDisplay, stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  g_held_messages << text;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      print_help();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "VPN KORVI " << korvi::app::APP_VERSION << '\n';
      return 0;
    }
  }
  // Before the display is opened and any thread starts: under sudo the window is the user's own.
  korvi::platform::settle_invoking_user();
  g_qt_handler = qInstallMessageHandler(while_starting_qt);
  QApplication qapp(argc, argv);
  qInstallMessageHandler(g_qt_handler);
  // What Qt said on the way is only worth showing once it has started.
  for (const QString& text : std::exchange(g_held_messages, {})) qWarning().noquote() << text;
  QApplication::setApplicationName(QStringLiteral("VPN KORVI"));
  QApplication::setDesktopFileName(QStringLiteral("vpn-korvi"));
  // The close sequence decides when the window goes, not the last-window rule.
  QApplication::setQuitOnLastWindowClosed(false);
  korvi::ui::apply_dark_theme(qapp);
  korvi::ui::install_toolkit_translations(qapp);

  // The same directory options as korvi-cli (the demo runs the window on its own environment).
  korvi::engine::ApplicationOptions options;
  options.watcher_program = korvi::platform::executable_dir() / "korvi-cli";
  std::string proxy_store;
  const QStringList args = QApplication::arguments();
  for (qsizetype i = 1; i + 1 < args.size(); ++i) {
    const std::string value = args[i + 1].toStdString();
    if (args[i] == QLatin1String("--data-dir")) {
      korvi::app::set_data_dir(value);
    } else if (args[i] == QLatin1String("--resource-dir")) {
      korvi::app::set_resource_base(value);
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
  korvi::app::EntrySteps steps;
  steps.construct = [&] {
    // The autostart entry starts the window.
    platform = std::make_unique<korvi::engine::RealPlatform>(proxy_store,
                                                             korvi::platform::executable_dir() / "vpn-korvi");
    engine = std::make_unique<korvi::ui::ApplicationPort>(router.displays(), platform->platform(),
                                                          std::move(options));
    auto* window = new korvi::ui::MainWindow(*engine, router, korvi::ui::Seams::real());
    QObject::connect(window, &QObject::destroyed, &qapp, &QCoreApplication::quit);
    auto* watch = new QTimer(&qapp);
    QObject::connect(watch, &QTimer::timeout, &qapp,
                     [w = QPointer<korvi::ui::MainWindow>(window), &termination] {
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
  const int code = korvi::app::run_main(steps);
  // The engine's watchdog still guards this: a worker that hangs the destruction ends the process.
  engine.reset();
  return code;
}
