#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/log.h"
#include "log_capture.h"
#include "nodes/base64.h"
#include "nodes/bulk_import.h"
#include "nodes/link_parser.h"

// The next allocation made on a thread other than the one that armed it fails.
namespace {
std::atomic<bool> g_fail_armed{false};
std::atomic<std::thread::id> g_fail_spared{};
}  // namespace

void* operator new(std::size_t n) {
  if (g_fail_armed.load(std::memory_order_relaxed) && std::this_thread::get_id() != g_fail_spared.load() &&
      g_fail_armed.exchange(false)) {
    throw std::bad_alloc();
  }
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

// The replacement new above takes its memory from malloc; GCC does not see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace korvi {

using app::LogBatch, app::LogHold, app::log_line, app::log_lines;
using nodes::ImportResult, nodes::ServerNode, nodes::_collect_import, nodes::_unique_links,
    nodes::base64_encode, nodes::base64_encode_url, nodes::read_link_record;
namespace {

std::string uuid_for(unsigned i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-3d5e-4f60-8a9b-%012x", i * 2654435761u, i);
  return buf;
}

// Valid and broken links of every scheme (broken ones with and without a log line), repeats in
// another letter case, glued links and chat around them.
std::string large_paste() {
  std::string text;
  for (unsigned i = 0; i < 1500; ++i) {
    const std::string n = std::to_string(i);
    const std::string vless =
        "vless://" + uuid_for(i) + "@node" + n + ".example.com:443?security=reality&pbk=k#Узел" + n;
    text += vless + "\n";
    text += "vmess://" +
            base64_encode(R"({"v": "2", "ps": "VMess )" + n + R"(", "add": "vm)" + n +
                          R"(.example.net", "port": "443", "id": ")" + uuid_for(i) +
                          R"(", "net": "ws", "tls": "tls"})") +
            " ";
    text += "смотри (trojan://pass" + n + "@tr" + n + ".example.org:8443?sni=t.org#Трой" + n + ").\n";
    text += "ss://" + base64_encode_url("chacha20-ietf-poly1305:secret-" + n) + "@ss" + n +
            ".example.com:8388#SS" + n + "hy2://pw" + n + "@hy" + n +
            ".example.com:443?obfs-password=o#Хай\n";
    switch (i % 9) {
      case 0:
        text += "vless://" + uuid_for(i) + "@node" + n + ".example.com:44x3#bad\n";
        break;
      case 1:
        text += "vmess://" + base64_encode("{\"add\": \"vm" + n + "\",\n \"port\": ") + "\n";
        break;
      case 2:
        text += "ss://Y2hhY2hhMjAt" + n + "@[2001:db8::" + n + ":8388#SS\n";
        break;
      case 3:
        text += "trojan://@tr" + n + ".example.org:99999\n";
        break;
      case 4:
        text += "hysteria2://@hy" + n + ".example.com\n";
        break;
      case 5:
        text += "vless://not-a-uuid@h" + n + ".com:443\n";
        break;
      case 6:
        text += "vmess://%%%" + n + "\n";
        break;
      case 7:
        text += "VLESS://" + uuid_for(i).substr(0, 8) + vless.substr(16) + "\n";  // a repeat in capitals
        break;
      default:
        text += "Привет, держи ключи\n";
        break;
    }
    if (i % 50 == 0) text += vless + "\n";  // a plain repeat
  }
  return text;
}

// app.log without the time stamps, one entry per line.
std::vector<std::string> log_messages(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(line.substr(0, 1), "[");
    const std::size_t end = line.find("] ");
    EXPECT_EQ(end, 20u) << line;
    out.push_back(end == std::string::npos ? line : line.substr(end + 2));
  }
  return out;
}

struct Reading {
  std::vector<std::string> nodes;  // dumps
  int broken = 0;
  std::vector<std::string> log;
};

// Where two lists first differ, for a failure that can be read.
void expect_same(const std::vector<std::string>& got, const std::vector<std::string>& want,
                 const char* what) {
  const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  EXPECT_TRUE(g == got.end() && w == want.end())
      << what << " differ first at " << (g - got.begin()) << " of " << want.size() << ": "
      << (g == got.end() ? "(none)" : *g) << " instead of " << (w == want.end() ? "(none)" : *w);
}

void expect_same(const Reading& got, const Reading& want) {
  EXPECT_EQ(got.broken, want.broken);
  expect_same(got.nodes, want.nodes, "nodes");
  expect_same(got.log, want.log, "log lines");
}

// Each reading logs to a fresh data folder: under Wine app.log cannot be removed while it is open.

// The links read one after the other on this thread.
Reading read_in_turn(const std::string& text) {
  const test::LogCapture log;
  Reading r;
  {
    LogBatch batch;
    for (const std::string& link : _unique_links(text)) {
      if (auto record = read_link_record(link)) {
        r.nodes.push_back(record->node().dump());
      } else {
        ++r.broken;
      }
    }
  }
  r.log = log_messages(log.text());
  return r;
}

Reading collect(const std::string& text) {
  const test::LogCapture log;
  Reading r;
  ImportResult result = _collect_import(text);
  for (const ServerNode& node : result.nodes) r.nodes.push_back(node.dump());
  r.broken = result.broken;
  r.log = log_messages(log.text());
  return r;
}

TEST(CollectThreads, LargePasteReadsAsInTurn) {
  const std::string text = large_paste();
  const Reading expected = read_in_turn(text);
  // The paste covers what it claims to.
  ASSERT_GT(expected.nodes.size(), 6000u);
  ASSERT_GT(expected.broken, 1000);
  ASSERT_GT(expected.log.size(), 500u);
  // Twice: a fault of thread timing need not show the first time.
  for (int pass = 0; pass < 2; ++pass) expect_same(collect(text), expected);
}

// Log lines held by a thread come out in the order of the whole work, also when the caller is
// holding itself.
TEST(CollectThreads, HoldsNestAndReleaseInOrder) {
  test::LogCapture log;
  std::vector<std::string> outer;
  {
    LogHold hold(outer);
    std::vector<std::string> inner;
    {
      LogHold inner_hold(inner);
      log_line("b");
    }
    log_line("a");
    log_lines(inner);
  }
  log_line("first");
  log_lines(outer);
  EXPECT_EQ(log_messages(log.text()), (std::vector<std::string>{"first", "a", "b"}));
}

TEST(CollectThreads, WorkerFailureReachesCaller) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: the paste is read on this thread";
  const std::string text = large_paste();
  const Reading expected = read_in_turn(text);
  const test::LogCapture log;
  g_fail_spared = std::this_thread::get_id();
  g_fail_armed = true;
  EXPECT_THROW(_collect_import(text), std::bad_alloc);
  const bool failed = !g_fail_armed.exchange(false);
  EXPECT_TRUE(failed) << "no worker thread allocated";
  // The lines of the links before the failure are logged, as a loop would have.
  const std::vector<std::string> before = log_messages(log.text());
  ASSERT_LE(before.size(), expected.log.size());
  expect_same(before, std::vector<std::string>(expected.log.begin(), expected.log.begin() + before.size()),
              "log lines before the failure");
  // Nothing is left held on this thread, and the next import is whole.
  const std::size_t logged = before.size();
  log_line("после сбоя");
  const std::vector<std::string> after = log_messages(log.text());
  ASSERT_EQ(after.size(), logged + 1);
  EXPECT_EQ(after.back(), "после сбоя");
  expect_same(collect(text), expected);
}

}  // namespace
}  // namespace korvi
