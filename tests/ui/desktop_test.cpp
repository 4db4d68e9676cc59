// What the window shows outside itself: the toolkit's own dialogs and menus, and desktop
// notifications of the connection's turns.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <fstream>

#include "test_support/temp_dir.h"
#include "ui/harness/window_fixture.h"
#include "ui/pages/log_view.h"
#include "ui/pages/profile_page.h"
#include "ui/shell/notifier.h"

namespace korvi::ui::testing {
namespace {

// Reduces menu entries to their bare words, skipping separators. For example "&Копировать\tCtrl+C"
// loses the mnemonic mark, then everything from the tab on, and gives "Копировать".
QStringList action_texts(const QMenu& menu) {
  QStringList out;
  for (QAction* a : menu.actions())
    if (!a->isSeparator()) out << a->text().remove('&').section('\t', 0, 0);
  return out;
}

TEST(ToolkitTexts, ContextMenuAndFileDialogSpeakRussian) {
  QLineEdit edit;
  // The caller owns this menu. Being declared after edit, it is destroyed before the line edit it
  // acts on.
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  const QStringList items = action_texts(*menu);
  EXPECT_TRUE(items.contains(QStringLiteral("Копировать"))) << items.join('|').toStdString();
  EXPECT_TRUE(items.contains(QStringLiteral("Вставить"))) << items.join('|').toStdString();
  EXPECT_FALSE(items.contains(QStringLiteral("Copy")));

  // The toolkit's own dialog, the one shown where the desktop offers none.
  QFileDialog dialog(nullptr, QStringLiteral("Выберите конфиг sing-box"));
  // A native dialog has no child widgets to search, so without this option the button box and
  // labels below could not be found.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  auto* box = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(box, nullptr);
  QStringList buttons;
  // The mnemonic mark can stand anywhere in a button's text, so it is removed before the words are
  // compared.
  for (QAbstractButton* b : box->buttons()) buttons << b->text().remove('&');
  EXPECT_TRUE(buttons.contains(QStringLiteral("Открыть"))) << buttons.join('|').toStdString();
  EXPECT_TRUE(buttons.contains(QStringLiteral("Отмена"))) << buttons.join('|').toStdString();
  QStringList labels;
  for (QLabel* l : dialog.findChildren<QLabel*>()) labels << l->text().remove('&');
  EXPECT_FALSE(labels.contains(QStringLiteral("Look in:"))) << labels.join('|').toStdString();
}

// Keeps notices in a list instead of showing them. The window owns the notifier, but the list
// belongs to the fixture and is held by plain pointer, so it must stay alive as long as the window
// may still notify.
class RecordingNotifier final : public Notifier {
 public:
  std::vector<QString>* shown;
  explicit RecordingNotifier(std::vector<QString>* out) : shown(out) {}
  void notify(const QString& title, const QString& text, Urgency) override {
    // Title and text are joined as "title | text", so one string checks both; the urgency is not
    // recorded.
    shown->push_back(title + QStringLiteral(" | ") + text);
  }
};

class Notices : public WindowTest {
 protected:
  // Builds the window itself because the notifier has to be swapped in before the seams are moved
  // into the constructor. The advance then runs the timers due in the first 400 ms, before a test
  // sends its events.
  void SetUp() override {
    Seams s = test_seams(timers);
    s.notifier = std::make_unique<RecordingNotifier>(&shown);
    window = new MainWindow(engine, router, std::move(s));
    advance(400);
  }
  void bring_to_front() {
    window->showNormal();
    window->activateWindow();
    // A failed ASSERT here leaves only this helper: the test is marked as failed, but the calling
    // body goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }
  // The engine's events, as it posts them.
  void lost(int attempt, bool held) {
    // The two arguments choose the notice: attempt 1 gives "Переподключение 1/3", attempt 0 with
    // held set gives the Kill Switch text, and attempt 0 without it says the internet is restored.
    router.show(engine::connection_event(engine::TunnelLost{"xray: exit", attempt, held}));
  }
  void connected() {
    router.show(engine::connection_event(engine::Connected{app::json{{"country", "Нидерланды"}}, 0, false}));
  }
  void failed() {
    router.show(engine::connection_event(engine::ConnectFailed{"Сервер не отвечает — выберите другой узел"}));
  }

  std::vector<QString> shown;
};

TEST_F(Notices, LostReconnectedAndFailedWhileOutOfSight) {
  // The first three events arrive while the window is minimized and the last two while it is
  // hidden, so both ways of being out of sight are covered. The connect comes right after a loss,
  // which is what makes it a "restored" notice.
  window->showMinimized();
  lost(1, false);
  connected();
  lost(0, true);
  window->hide();
  failed();
  lost(0, false);
  EXPECT_EQ(shown, (std::vector<QString>{
                       "VPN KORVI | Обрыв связи. Переподключение 1/3...",
                       "VPN KORVI | Соединение восстановлено: Нидерланды",
                       "VPN KORVI | Соединение потеряно. Kill Switch держит трафик закрытым",
                       "VPN KORVI | Не удалось подключиться: Сервер не отвечает — выберите другой узел",
                       "VPN KORVI | Соединение потеряно. Интернет восстановлен.",
                   }));
}

TEST_F(Notices, NoneWhileTheWindowIsInFrontAndNoneForAConnectTheUserAskedFor) {
  bring_to_front();
  // The same kinds of event as in the test above, so the only difference is the window being in
  // front. The connect also answers the loss, leaving none open for the hidden part below.
  lost(1, false);
  connected();
  failed();
  EXPECT_TRUE(shown.empty());

  // Hidden now: a connection that follows no loss is the user's own doing.
  window->hide();
  connected();
  router.show(engine::connection_event(engine::Disconnected{}));
  EXPECT_TRUE(shown.empty());
}

class LogViewTest : public WindowTest {
 protected:
  void append(const std::filesystem::path& path, const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement, so the text is in
    // the file before the next advance().
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
  }
  korvi::test::TempDir dir;
  const std::string token = "tok-8f2a9c41d7e6";
  const std::string sub = "https://sub.example.net/s/Zq81fKx0pLmN3vB7";
};

TEST_F(LogViewTest, FollowsAppendedLinesCopiesAndOpensTheFolderWithoutShowingSecrets) {
  // The folder, the app's log, the core's log and the strings to hide. It is set before the window
  // opens, and the token and address in the last list are what the panes must show as "•••".
  engine.logs = {dir.path(), dir.path() / "app.log", dir.path() / "xray.log", {token, sub}};
  append(engine.logs.app_log, "[1] Старт\n[2] вход: " + token + "\n");
  append(engine.logs.core_log, "core started\n");
  open_running();
  window->switch_page("profile");
  auto* button = window->findChild<QPushButton*>(QStringLiteral("log_btn"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("📜  ЖУРНАЛ"));
  QTest::mouseClick(button, Qt::LeftButton);
  auto* view = window->findChild<LogView*>(QStringLiteral("log_view"));
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->isVisible());
  EXPECT_EQ(view->app_pane()->toPlainText(), QStringLiteral("[1] Старт\n[2] вход: •••"));
  EXPECT_EQ(view->core_title()->text(), QStringLiteral("xray.log"));
  EXPECT_EQ(view->core_pane()->toPlainText(), QStringLiteral("core started"));

  // Each second the view takes what was appended, and only that.
  append(engine.logs.app_log, "[3] Подписка " + sub + " обновлена\n[4] не дописа");
  append(engine.logs.core_log, "accepted tcp:example.com:443\n");
  // The "[4]" line has no newline yet, so the pane must stop at "[3]" and not show half a line.
  // This matters for hiding too: a secret cut in two by a partial write would not match its full
  // string.
  advance(1000);
  EXPECT_EQ(view->app_pane()->toPlainText(),
            QStringLiteral("[1] Старт\n[2] вход: •••\n[3] Подписка ••• обновлена"));
  EXPECT_EQ(view->core_pane()->toPlainText(), QStringLiteral("core started\naccepted tcp:example.com:443"));

  // The mode's core changed: its own log follows.
  engine.logs.core_log = dir.path() / "singbox.log";
  append(engine.logs.core_log, "sing-box started\n");
  advance(1000);
  EXPECT_EQ(view->core_title()->text(), QStringLiteral("singbox.log"));
  // The pane holds only the new file's text: lines of xray.log must not remain under the new
  // title.
  EXPECT_EQ(view->core_pane()->toPlainText(), QStringLiteral("sing-box started"));

  QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("log_copy_btn")), Qt::LeftButton);
  // The copy is checked separately from the panes, since text taken straight from the files would
  // carry the token and the address.
  const QString copied = window->seams().clipboard->text();
  EXPECT_TRUE(copied.contains(QStringLiteral("[3] Подписка ••• обновлена")));
  EXPECT_FALSE(copied.contains(QString::fromStdString(token)));
  EXPECT_FALSE(copied.contains(QStringLiteral("sub.example.net")));

  QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("log_folder_btn")), Qt::LeftButton);
  // The cast is unchecked and holds only while the fixture's seams contain a RecordingUrlOpener;
  // another opener there would make this undefined behaviour.
  auto& opener = static_cast<RecordingUrlOpener&>(*window->seams().url_opener);
  // An ASSERT, because the next line indexes the list and must not run when it is empty. Exactly
  // one entry also shows that a single click opens the folder once.
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0], QUrl::fromLocalFile(QString::fromStdString(dir.path().string())).toString());
}

}  // namespace
}  // namespace korvi::ui::testing
