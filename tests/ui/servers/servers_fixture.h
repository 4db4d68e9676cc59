#pragma once
// The window on the real Application over in-memory backends, opened on the servers page, with
// the clipboard, the file dialog and the window's timers in the test's hands.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/environment.h"
#include "engine/application.h"
#include "engine/latency.h"
#include "test_support/fake_application_platform.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "ui/harness/app_fixture.h"
#include "ui/harness/window_fixture.h"
#include "ui/node_view/node_list.h"
#include "ui/pages/import_panel.h"
#include "ui/pages/servers_page.h"
#include "ui/shell/toast.h"
#include "ui/window/application_port.h"

namespace korvi::ui::testing {

// Answers like the user would and remembers how it was asked.
class RecordingFileDialog final : public FileDialog {
 public:
  std::optional<QString> answer;
  QString title, dir, filter;
  int asked = 0;
  std::optional<QString> open_file(QWidget*, const QString& t, const QString& d, const QString& f) override {
    ++asked;
    title = t;
    dir = d;
    filter = f;
    return answer;
  }
};

inline constexpr const char* kUuid = "5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab";

inline app::json node(const std::string& country, const std::string& ip, app::json port = 443,
                      const std::string& id = kUuid) {
  app::json n = app::json::object();
  if (!country.empty()) n["country"] = country;
  n["ip"] = ip;
  n["port"] = std::move(port);
  n["proto"] = "vless";
  n["id"] = id;
  n["security"] = "reality";
  n["pbk"] = "pk";
  return n;
}

// A VLESS link to host with its name in the fragment.
inline std::string link(const std::string& host, const std::string& name, int port = 443) {
  return std::string("vless://") + kUuid + "@" + host + ":" + std::to_string(port) +
         "?type=tcp&security=reality&pbk=pk#" + name;
}

class ServersTest : public AppBackedWindowTest {
 protected:
  void write_nodes(const app::json& servers, app::json extra = app::json::object()) {
    app::json settings = {{"servers", servers},
                          {"mode", "proxy"},
                          {"autonode", false},
                          {"web_base", "http://127.0.0.1:9"},
                          {"ipapi_base", "http://127.0.0.1:9"}};
    settings.update(extra);
    std::ofstream(data() / "servers.json") << settings.dump(4);
  }

  void open() {
    ::setenv("ZERODODO_START_PAGE", "servers", 1);
    port = std::make_unique<ApplicationPort>(router.displays(), fakes.platform(data()),
                                             engine::ApplicationOptions{});
    app().latency().set_pauses({600, 600});
    Seams seams = test_seams(timers);
    auto recording = std::make_unique<RecordingFileDialog>();
    dialog = recording.get();
    seams.file_dialog = std::move(recording);
    clipboard = static_cast<MemoryClipboard*>(seams.clipboard.get());
    window = new MainWindow(*port, router, std::move(seams));
    window->show();
    advance(400);
    page = static_cast<ServersPage*>(window->page("servers"));
    ASSERT_EQ(window->active_page(), "servers");
  }

  // The window's timers by hand, in small steps with the event loop's work between them.
  void advance(long long ms) {
    for (long long done = 0; done < ms; done += 10) {
      timers->advance(10);
      QCoreApplication::processEvents();
    }
  }

  QString toast_text() const {
    return window->toast_frame()->isVisible() ? window->toast_frame()->label()->text() : QString();
  }
  template <class W = QWidget>
  W* find(const char* name) const {
    return window->findChild<W*>(QString::fromLatin1(name));
  }
  QString label(const char* name) const {
    QLabel* l = find<QLabel>(name);
    return l ? l->text() : QStringLiteral("<none>");
  }
  // Key presses with their text, as a keyboard layout delivers them (QTest's own key clicks know
  // only ASCII).
  static void type_text(QWidget* widget, const QString& text) {
    widget->setFocus();
    for (const QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
      QCoreApplication::sendEvent(widget, &press);
      QCoreApplication::sendEvent(widget, &release);
    }
  }
  void type_into_box(const std::string& text) {
    type_text(page->import_panel()->box(), QString::fromStdString(text));
  }
  app::json stored() const { return app::json::parse(korvi::test::read_file(data() / "servers.json")); }
  RecordingFileDialog* dialog = nullptr;
  MemoryClipboard* clipboard = nullptr;
  ServersPage* page = nullptr;
};

}  // namespace korvi::ui::testing
