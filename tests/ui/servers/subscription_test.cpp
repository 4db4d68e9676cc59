// Subscriptions on the servers page: the preview of an address, the fetch from a loopback server,
// the failure that keeps the box, and the refresh button in the list title's row.
#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "nodes/base64.h"
#include "nodes/subscription_record.h"
#include "platform/fake/data_protection_fake.h"
#include "servers_fixture.h"
#include "ui/widgets/flat_button.h"

namespace korvi::ui::testing {

using app::json;
using nodes::base64_encode, nodes::utc_time_text;
namespace {

// Answers /sub with whatever the test set, optionally held until the test lets it go.
class SubscriptionServer {
 public:
  SubscriptionServer() {
    server_.Get("/sub", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      ++requests_;
      released_.wait(lock, [this] { return !hold_; });
      res.status = status_;
      res.set_content(body_, "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~SubscriptionServer() {
    release();
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/sub?token=secret"; }
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      hold_ = false;
    }
    released_.notify_all();
  }
  int requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable released_;
  bool hold_ = false;
  int status_ = 200;
  std::string body_;
  int requests_ = 0;
};

class SubscriptionPageTest : public ServersTest {
 protected:
  FlatButton* import_btn() const { return page->import_panel()->import_button(); }
  void set_box(const std::string& text) {
    page->import_panel()->box()->setPlainText(QString::fromStdString(text));
    advance(300);
  }
  // The window's timers by hand, the fetch on its worker in real time.
  template <class Pred>
  bool wait_for(Pred pred) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      advance(10);
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Each node's subscription by its address (the nodes name it by the record's id).
  std::vector<std::string> sources() {
    std::map<std::string, std::string> by_id;
    for (const auto& r : app().subscriptions())
      if (!r.id.empty()) by_id[r.id] = r.url;
    std::vector<std::string> out;
    const json all = stored();
    for (const auto& n : all["servers"]) {
      const std::string source = n.value("source", "");
      out.push_back(by_id.count(source) ? by_id[source] : source);
    }
    return out;
  }
  SubscriptionServer server;
};

TEST_F(SubscriptionPageTest, OneAddressIsOfferedAsASubscriptionAndNothingElseIs) {
  write_nodes(json::array({node("Германия", "10.0.0.1")}));
  open();
  set_box("  https://user:pass@sub.example.com:8443/list?token=abc \n");
  EXPECT_EQ(label("preview_summary"), "Подписка: sub.example.com");
  EXPECT_EQ(import_btn()->text(), "ЗАГРУЗИТЬ ПОДПИСКУ");
  EXPECT_TRUE(import_btn()->isEnabled());
  EXPECT_EQ(window->findChild<QWidget*>("preview_row_0"), nullptr);

  // Two addresses, or an address with a word beside it, are no subscription.
  for (const char* text : {"https://a.example/x https://b.example/y", "https://a.example/x подписка"}) {
    SCOPED_TRACE(text);
    set_box(text);
    EXPECT_EQ(label("preview_summary"), "Найдено ссылок: 0  ·  готово: 0 узлов");
    EXPECT_FALSE(import_btn()->isEnabled());
  }
  EXPECT_FALSE(page->refresh_subscriptions_button()->isVisible());
}

TEST_F(SubscriptionPageTest, LoadingImportsTheAnswerAndEmptiesTheBox) {
  write_nodes(json::array({node("Германия", "10.0.0.1")}));
  server.answer(200, link("a.example", "A") + "\n" + link("b.example", "B") + "\n" + link("10.0.0.1", "dup"));
  server.hold();
  open();
  set_box(server.url());
  QTest::mouseClick(import_btn(), Qt::LeftButton);
  ASSERT_TRUE(wait_for([&] { return server.requests() == 1; }));
  // While the answer is on its way the button cannot start a second fetch.
  EXPECT_FALSE(import_btn()->isEnabled());
  EXPECT_EQ(import_btn()->text(), "ЗАГРУЗКА ПОДПИСКИ…");
  server.release();

  ASSERT_TRUE(wait_for([&] { return toast_text().startsWith("Импортировано"); }))
      << toast_text().toStdString();
  EXPECT_EQ(toast_text(), "Импортировано 2 узла (дубликатов: 1)");
  EXPECT_TRUE(page->import_panel()->box()->toPlainText().isEmpty());
  EXPECT_EQ(page->list_title()->text(), "УЗЛЫ: 3 из 3");
  EXPECT_EQ(sources(), (std::vector<std::string>{"", server.url(), server.url()}));
  const json subs = stored()["subscriptions"];
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0]["count"], 2);
  EXPECT_EQ(korvi::test::read_file(data() / "servers.json").find("secret"), std::string::npos);
  EXPECT_TRUE(page->refresh_subscriptions_button()->isVisible());
  EXPECT_TRUE(page->refresh_subscriptions_button()->isEnabled());
}

TEST_F(SubscriptionPageTest, WhatWasTypedDuringTheFetchStaysInTheBox) {
  write_nodes(json::array({node("Германия", "10.0.0.1")}));
  server.answer(200, link("a.example", "A"));
  server.hold();
  open();
  set_box(server.url());
  QTest::mouseClick(import_btn(), Qt::LeftButton);
  ASSERT_TRUE(wait_for([&] { return server.requests() == 1; }));
  set_box("https://next.example/sub");
  server.release();
  ASSERT_TRUE(wait_for([&] { return toast_text().startsWith("Импортировано"); }))
      << toast_text().toStdString();
  EXPECT_EQ(page->import_panel()->box()->toPlainText(), "https://next.example/sub");
  EXPECT_EQ(label("preview_summary"), "Подписка: next.example");
  EXPECT_TRUE(import_btn()->isEnabled());
}

TEST_F(SubscriptionPageTest, AFailedFetchKeepsTheBoxAndTheList) {
  write_nodes(json::array({node("Германия", "10.0.0.1")}));
  server.answer(404, "not here");
  open();
  const json before = stored();
  set_box(server.url());
  QTest::mouseClick(import_btn(), Qt::LeftButton);
  ASSERT_TRUE(wait_for([&] { return toast_text().startsWith("Подписка"); }));
  EXPECT_TRUE(toast_text().startsWith("Подписка 127.0.0.1 не загружена")) << toast_text().toStdString();
  EXPECT_FALSE(toast_text().contains("secret"));
  EXPECT_EQ(page->import_panel()->box()->toPlainText().toStdString(), server.url());
  EXPECT_TRUE(import_btn()->isEnabled());
  EXPECT_EQ(stored(), before);
  EXPECT_FALSE(page->refresh_subscriptions_button()->isVisible());
}

TEST_F(SubscriptionPageTest, TheRefreshButtonReplacesTheSubscriptionsInactiveNodes) {
  // A fresh record: no refresh at start, the button does it.
  const std::string now = utc_time_text(std::chrono::system_clock::now());
  json a = node("", "old-a.example");
  json b = node("", "old-b.example");
  a["source"] = server.url();
  b["source"] = server.url();
  write_nodes(json::array({node("Германия", "10.0.0.1"), a, b}),
              {{"subscriptions",
                json::array({{{"url", server.url()}, {"added", now}, {"updated", now}, {"count", 2}}})}});
  server.answer(200, link("new.example", "N"));
  open();
  FlatButton* refresh = page->refresh_subscriptions_button();
  ASSERT_TRUE(refresh->isVisible());
  EXPECT_EQ(refresh->text(), "⟳  ОБНОВИТЬ ПОДПИСКИ");
  EXPECT_EQ(server.requests(), 0);

  QTest::mouseClick(refresh, Qt::LeftButton);
  ASSERT_TRUE(wait_for([&] { return toast_text().startsWith("Импортировано"); }))
      << toast_text().toStdString();
  EXPECT_EQ(server.requests(), 1);
  const json servers = stored()["servers"];
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0]["ip"], "10.0.0.1");
  EXPECT_EQ(servers[1]["ip"], "new.example");
  EXPECT_EQ(page->list_title()->text(), "УЗЛЫ: 2 из 2");
  EXPECT_TRUE(refresh->isEnabled());
}

TEST_F(SubscriptionPageTest, AFailedRefreshAtStartLeavesThePageReadyToTryAgain) {
  // Updated a day ago: the start fetches it, and the answer is a failure that changes no node.
  const std::string day_ago = utc_time_text(std::chrono::system_clock::now() - std::chrono::hours(24));
  write_nodes(
      json::array({node("Германия", "10.0.0.1")}),
      {{"subscriptions",
        json::array({{{"url", server.url()}, {"added", day_ago}, {"updated", day_ago}, {"count", 0}}})}});
  server.answer(404, "not here");
  server.hold();
  open();
  ASSERT_TRUE(wait_for([&] { return server.requests() == 1; }));
  set_box(server.url());
  page->_render_server_list();
  EXPECT_FALSE(import_btn()->isEnabled());
  EXPECT_FALSE(page->refresh_subscriptions_button()->isEnabled());
  server.release();

  ASSERT_TRUE(wait_for([&] { return toast_text().startsWith("Подписка"); }));
  EXPECT_TRUE(wait_for([&] { return !app().subscriptions_running(); }));
  EXPECT_EQ(import_btn()->text(), "ЗАГРУЗИТЬ ПОДПИСКУ");
  EXPECT_TRUE(import_btn()->isEnabled());
  EXPECT_TRUE(page->refresh_subscriptions_button()->isEnabled());
}

// The key that protected the address is lost: the page says so and, once confirmed, removes that
// subscription's nodes and nothing else.
TEST_F(SubscriptionPageTest, AnUnreadableSubscriptionIsToldAndItsNodesGoOnlyWhenConfirmed) {
  const std::string now = utc_time_text(std::chrono::system_clock::now());
  json a = node("", "lost-a.example");
  json b = node("", "lost-b.example");
  a["source"] = "lost";
  b["source"] = "lost";
  // Protected, but it does not decrypt here.
  const std::string sealed = base64_encode(std::string(platform::FakeDataProtection::MARKER) + "\xfe");
  write_nodes(
      json::array({node("Германия", "10.0.0.1"), a, b}),
      {{"subscriptions",
        json::array({{{"url", sealed}, {"id", "lost"}, {"added", now}, {"updated", now}, {"count", 2}}})}});
  open();
  QLabel* note = page->unreadable_note();
  ASSERT_TRUE(note->isVisible());
  EXPECT_EQ(
      note->text().toStdString(),
      "Адрес подписки больше не читается: ключ, которым он защищён, утерян или повреждён. Её 2 узла больше "
      "не обновить");
  EXPECT_FALSE(page->cancel_unreadable_button()->isVisible());
  const json before = stored();

  QTest::mouseClick(page->remove_unreadable_button(), Qt::LeftButton);
  EXPECT_EQ(note->text(), "Удалить эту подписку и её узлы (2)? Остальные узлы останутся");
  EXPECT_TRUE(page->cancel_unreadable_button()->isVisible());
  QTest::mouseClick(page->cancel_unreadable_button(), Qt::LeftButton);
  EXPECT_EQ(stored(), before);
  EXPECT_FALSE(page->cancel_unreadable_button()->isVisible());

  QTest::mouseClick(page->remove_unreadable_button(), Qt::LeftButton);
  QTest::mouseClick(page->remove_unreadable_button(), Qt::LeftButton);
  EXPECT_EQ(toast_text(), "Удалено нечитаемых подписок: 1, их узлов: 2");
  EXPECT_EQ(stored()["servers"], json::array({before["servers"][0]}));
  EXPECT_EQ(stored()["subscriptions"], json::array());
  EXPECT_EQ(page->list_title()->text(), "УЗЛЫ: 1 из 1");
  EXPECT_FALSE(page->unreadable_note()->isVisible());
}

}  // namespace
}  // namespace korvi::ui::testing
