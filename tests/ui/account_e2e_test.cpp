// Signing in and out through the window's form against the stand-in account service.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "test_support/standin.h"
#include "ui/harness/app_fixture.h"

namespace korvi::ui::testing {

using app::json;
namespace {

class AccountEndToEnd : public AppWindowTest {
 protected:
  // Looks a widget up by its object name and by type T, with QWidget matching any widget class. It
  // returns null when nothing fits, and the tests below use the result unchecked, so an object
  // renamed in the window crashes them instead of failing an expectation.
  template <class T>
  T* find(const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
  }
};

TEST_F(AccountEndToEnd, SignInShowsTheCardAndBothStatusLinesThenSignOut) {
  test::StandinService standin(dir.path());
  ASSERT_TRUE(standin.add_account("Tester", "correct horse", json{{"vip", true}, {"vip_days", 5}}));
  write_settings({{"web_base", standin.base_url() + "/"}, {"ipapi_base", standin.base_url()}});
  open();
  ASSERT_TRUE(run_until([&] { return window->loops_started(); }));

  // The account was added as "Tester" and is typed here as "tester", so the capital T expected in
  // the avatar cannot come from the typed text.
  QTest::keyClicks(find<QLineEdit>("_login_entry"), "tester");
  QTest::keyClicks(find<QLineEdit>("_pass_entry"), "correct horse");
  QTest::mouseClick(find<QPushButton>("_login_btn"), Qt::LeftButton);
  ASSERT_TRUE(run_until([&] { return find<QWidget>("_acc_box")->isVisible(); }));
  EXPECT_FALSE(find<QWidget>("_login_box")->isVisible());
  EXPECT_EQ(find<QLabel>("_acc_avatar")->text(), QStringLiteral("T"));  // the service's spelling
  EXPECT_TRUE(
      find<QLabel>("_acc_vip_lbl")->text().startsWith(QStringLiteral("VIP активен · осталось 5 дн.")));
  EXPECT_TRUE(find<QLineEdit>("_pass_entry")->text().isEmpty());
  // The label holds this placeholder until the status arrives, so reading it right after sign-in
  // could still find the old text.
  ASSERT_TRUE(run_until(
      [&] { return find<QLabel>("_vip_lbl")->text() != QStringLiteral("Статус подписки: проверяем…"); }));
  EXPECT_TRUE(find<QLabel>("_vip_lbl")->text().contains(QStringLiteral("5 дн.")));

  QTest::mouseClick(find<QPushButton>("acc_logout_btn"), Qt::LeftButton);
  ASSERT_TRUE(run_until([&] { return find<QWidget>("_login_box")->isVisible(); }));
  EXPECT_FALSE(find<QWidget>("_acc_box")->isVisible());
  EXPECT_FALSE(app().signed_in());
}

}  // namespace
}  // namespace korvi::ui::testing
