#include "fixture.h"
#include "platform/fake/os_info_fake.h"
#include "service/cloud_client.h"
#include "service/update_check.h"

namespace korvi::service {

using app::json;
namespace {

class UpdateFixture : public ServiceFixture {
 protected:
  UpdateFixture() : events(state, os, nullptr), check(state, ui, display, display, opener, &events) {}
  void wait() {
    // Both conditions are needed: a worker may be done while its result still waits in the queue.
    ASSERT_TRUE(test::pump_until(ui, [this] { return check.workers_in_flight() == 0 && ui.size() == 0; }));
  }
  platform::FakeOsInfo os;
  // UpdateCheck gets the address of this object, so it is declared first: built before check and
  // destroyed after it.
  UsageEvents events;
  UpdateCheck check;
};

TEST_F(UpdateFixture, CurrentVersion) {
  check.press_update_button();
  // Nothing has been pumped yet, so these values are set by the press itself and not by the
  // answer.
  EXPECT_TRUE(check._checking_update);
  EXPECT_EQ(display.update_button_text, "ПРОВЕРЯЮ…");
  EXPECT_FALSE(display.update_button_enabled);
  EXPECT_EQ(display.update_label, "Спрашиваем сервер обновлений…");
  check.press_update_button();  // pressed again while it runs
  wait();
  EXPECT_EQ(standin.count_requests("/api/v1/version"), 1u);
  EXPECT_FALSE(check._checking_update);
  EXPECT_EQ(display.update_button_text, "⬆  ПРОВЕРИТЬ ОБНОВЛЕНИЯ");
  EXPECT_TRUE(display.update_button_enabled);
  EXPECT_EQ(display.update_label, "У вас последняя версия 1.6 — обновление не нужно.");
  EXPECT_EQ(display.last_toast()->text, "У вас последняя версия");
  EXPECT_EQ(display.last_toast()->duration_ms, 2400);

  // The silent check says nothing.
  auto toasts = display.toasts.size();
  // The version is still the current one, so a silent check has nothing to announce; the number of
  // toasts must not grow.
  check._silent_update_check();
  wait();
  EXPECT_EQ(display.toasts.size(), toasts);
}

TEST_F(UpdateFixture, NewerVersionTurnsTheButtonIntoDownload) {
  // 1.10 is newer than 1.6 only when the parts are compared as numbers, 10 against 6. As text
  // "1.10" would sort before "1.6".
  standin.admin("/admin/version",
                json{{"version", "1.10"}, {"download", "https://files.example.test/k-1.10"}});
  check.press_update_button();
  wait();
  EXPECT_EQ(display.update_label, "Доступна новая версия 1.10! Нажмите кнопку ещё раз, чтобы скачать.");
  EXPECT_EQ(display.update_tone, app::Tone::success);
  EXPECT_EQ(display.update_button_text, "⬇  СКАЧАТЬ 1.10");
  EXPECT_TRUE(display.update_button_download);
  EXPECT_EQ(display.last_toast()->text, "Доступна новая версия 1.10");
  EXPECT_EQ(display.last_toast()->tone, app::Tone::accent);
  // The event is sent apart from the check, so the end of the check does not mean that it has
  // arrived.
  ASSERT_TRUE(test::pump_until(ui, [this] { return standin.events().size() == 1; }));
  EXPECT_EQ(standin.events()[0]["kind"], "update_available");
  EXPECT_EQ(standin.events()[0]["detail"], "1.10");

  check.press_update_button();  // now the download button
  EXPECT_EQ(standin.count_requests("/api/v1/version"), 1u);
  ASSERT_EQ(opener.opened().size(), 1u);
  EXPECT_EQ(opener.opened()[0], "https://files.example.test/k-1.10");
  EXPECT_EQ(display.last_toast()->text, "Открываю страницу загрузки…");

  // From here opening a page fails; the user must then get the address itself, to open by hand.
  opener.failure = "xdg-open: No such file or directory";
  check._open_update();
  EXPECT_EQ(display.last_toast()->text, "Скачайте вручную: https://files.example.test/k-1.10");
  EXPECT_EQ(display.last_toast()->tone, app::Tone::warning);
  EXPECT_NE(app_log().find("Браузер не открылся: xdg-open: No such file or directory"), std::string::npos);
}

TEST_F(UpdateFixture, MissingOrUnsafeDownloadFallsBackToTheSitePage) {
  // In turn: a version given as a number with no download key, an empty download, and an address
  // that is not a web page. Each still counts as version 1.7, and only the page to open is
  // replaced.
  const json answers[] = {json{{"version", 1.7}}, json{{"version", "1.7"}, {"download", ""}},
                          json{{"version", "1.7"}, {"download", "file:///etc/passwd"}}};
  for (const auto& answer : answers) {
    // A new object for each answer: after the first round a used one would be in download mode and
    // would not ask again. It gets no UsageEvents, so no event is sent from here.
    UpdateCheck fresh(state, ui, display, display, opener, nullptr);
    standin.admin("/admin/version", answer);
    fresh.press_update_button();
    ASSERT_TRUE(test::pump_until(ui, [&] { return !fresh._checking_update; }));
    ASSERT_TRUE(fresh.download_ready()) << answer.dump();
    fresh.press_update_button();
    // The opener keeps the pages of earlier rounds, so the last one belongs to this answer.
    EXPECT_EQ(opener.opened().back(), standin.base_url() + "/download") << answer.dump();
  }
}

TEST_F(UpdateFixture, UnreachableOrEmptyAnswer) {
  // An answer with no version, or with an empty one, is treated like no answer at all. One check
  // serves for all rounds, since a failed check leaves the button ready to check again.
  for (const json& answer : {json{{"download", "https://x.test"}}, json{{"version", ""}}}) {
    standin.admin("/admin/version", answer);
    check.press_update_button();
    wait();
    EXPECT_EQ(display.update_label, "Сервер обновлений недоступен (нет интернета или VPN выключен).");
    EXPECT_EQ(display.update_tone, app::Tone::faint);
    EXPECT_EQ(display.last_toast()->text, "Не удалось проверить обновления");
    EXPECT_EQ(display.last_toast()->tone, app::Tone::warning);
    EXPECT_EQ(display.last_toast()->duration_ms, 2600);
  }
  standin.stop();
  check.press_update_button();
  wait();
  EXPECT_EQ(display.last_toast()->text, "Не удалось проверить обновления");
  EXPECT_TRUE(display.update_button_enabled);
}

TEST_F(UpdateFixture, SilentCheckAnnouncesANewerVersionWithoutAnEvent) {
  standin.admin("/admin/version", json{{"version", "2.0"}});
  check._silent_update_check();
  wait();
  // This label names the site, where the one after a press tells the user to press again.
  EXPECT_EQ(display.update_label, "Доступна новая версия 2.0 — скачайте на " + site_host());
  EXPECT_EQ(display.update_button_text, "⬇  СКАЧАТЬ 2.0");
  EXPECT_EQ(display.last_toast()->text, "Вышла новая версия 2.0");
  EXPECT_EQ(display.last_toast()->duration_ms, 3600);
  // The answer held no download address, so the site's page is used.
  EXPECT_EQ(check._update_url, standin.base_url() + "/download");
  // No further check can start; the button opens the page.
  check.press_update_button();
  EXPECT_EQ(standin.count_requests("/api/v1/version"), 1u);
  EXPECT_EQ(opener.opened().size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(standin.events().empty());
}

}  // namespace
}  // namespace korvi::service
