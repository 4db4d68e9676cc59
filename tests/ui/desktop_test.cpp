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

#include "ui/harness/window_fixture.h"
#include "ui/shell/notifier.h"

namespace korvi::ui::testing {
namespace {

QStringList action_texts(const QMenu& menu) {
  QStringList out;
  for (QAction* a : menu.actions())
    if (!a->isSeparator()) out << a->text().remove('&').section('\t', 0, 0);
  return out;
}

TEST(ToolkitTexts, ContextMenuAndFileDialogSpeakRussian) {
  QLineEdit edit;
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  const QStringList items = action_texts(*menu);
  EXPECT_TRUE(items.contains(QStringLiteral("Копировать"))) << items.join('|').toStdString();
  EXPECT_TRUE(items.contains(QStringLiteral("Вставить"))) << items.join('|').toStdString();
  EXPECT_FALSE(items.contains(QStringLiteral("Copy")));

  // The toolkit's own dialog, the one shown where the desktop offers none.
  QFileDialog dialog(nullptr, QStringLiteral("Выберите конфиг sing-box"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  auto* box = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(box, nullptr);
  QStringList buttons;
  for (QAbstractButton* b : box->buttons()) buttons << b->text().remove('&');
  EXPECT_TRUE(buttons.contains(QStringLiteral("Открыть"))) << buttons.join('|').toStdString();
  EXPECT_TRUE(buttons.contains(QStringLiteral("Отмена"))) << buttons.join('|').toStdString();
  QStringList labels;
  for (QLabel* l : dialog.findChildren<QLabel*>()) labels << l->text().remove('&');
  EXPECT_FALSE(labels.contains(QStringLiteral("Look in:"))) << labels.join('|').toStdString();
}

class RecordingNotifier final : public Notifier {
 public:
  std::vector<QString>* shown;
  explicit RecordingNotifier(std::vector<QString>* out) : shown(out) {}
  void notify(const QString& title, const QString& text, Urgency) override {
    shown->push_back(title + QStringLiteral(" | ") + text);
  }
};

class Notices : public WindowTest {
 protected:
  void SetUp() override {
    Seams s = test_seams(timers);
    s.notifier = std::make_unique<RecordingNotifier>(&shown);
    window = new VPN_KORVI(engine, router, std::move(s));
    advance(400);
  }
  void bring_to_front() {
    window->showNormal();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }
  // The engine's events, as it posts them.
  void lost(int attempt, bool held) { router._on_tunnel_lost("xray: exit", attempt, held); }
  void connected() { router._on_connected(json{{"country", "Нидерланды"}}, 0, false); }
  void failed() { router._abort_connection("Сервер не отвечает — выберите другой узел"); }

  std::vector<QString> shown;
};

TEST_F(Notices, LostReconnectedAndFailedWhileOutOfSight) {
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
  lost(1, false);
  connected();
  failed();
  EXPECT_TRUE(shown.empty());

  // Hidden now: a connection that follows no loss is the user's own doing.
  window->hide();
  connected();
  router._disconnect();
  EXPECT_TRUE(shown.empty());
}

}  // namespace
}  // namespace korvi::ui::testing
