/*
 * Times the path from pasted text to core configs: finding links in text, parsing each into a
 * node, importing a whole paste and building xray and sing-box configs from the nodes. The inputs
 * are generated from running numbers or a fixed seed before the timed loop, so runs compare like
 * with like. The data directory is shared by the whole process and decides where log lines go:
 * some benchmarks block the log, while those for refused links write a real one in a directory of
 * their own and then switch back.
 */
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/environment.h"
#include "app/log.h"
#include "cores/singbox_config.h"
#include "cores/xray_config.h"
#include "nodes/base64.h"
#include "nodes/bulk_import.h"
#include "nodes/link_parser.h"

namespace {

using namespace korvi;
using korvi::app::LogBatch, korvi::app::json, korvi::app::set_data_dir;
using korvi::cores::build_singbox_config, korvi::cores::build_xray_config;
using korvi::nodes::ServerNode, korvi::nodes::_collect_import, korvi::nodes::_unique_links,
    korvi::nodes::base64_encode, korvi::nodes::base64_encode_url, korvi::nodes::parse_vless_uri;

// The product wraps modulo 2^32 and scatters the first group, while the last group is the number
// itself, which keeps the ids distinct. For 1 the result is 9e3779b1-3d5e-4f60-8a9b-000000000001.
// The 36 characters and the closing zero fit the buffer.
std::string uuid_for(unsigned i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-3d5e-4f60-8a9b-%012x", i * 2654435761u, i);
  return buf;
}

// One link of each scheme in turn, the way subscription lists and chats carry them.
std::string mixed_link(unsigned i) {
  std::string n = std::to_string(i);
  // The number picks the scheme and also goes into the host, the name and the credentials, so no
  // two links are equal and de-duplication cannot shrink the input.
  switch (i % 4) {
    case 0:
      return "vless://" + uuid_for(i) + "@node" + n +
             ".example.com:443?type=tcp&security=reality&pbk=Zl9kS2V5X0tleV9LZXlfS2V5X0tleV9LZXlfS2V5&sid=" +
             "ab12cd34&sni=www.site" + n +
             ".com&fp=chrome&flow=xtls-rprx-vision#%D0%A3%D0%B7%D0%B5%D0%BB%20" + n;
    case 1: {
      // A vmess link carries its whole JSON body in Base64, so parsing it costs a decode and a
      // JSON parse, unlike the vless and trojan links.
      std::string body =
          R"({"v": "2", "ps": "VMess )" + n + R"(", "add": "vm)" + n +
          R"(.example.net", "port": "443", "id": ")" + uuid_for(i) +
          R"(", "aid": "0", "net": "ws", "type": "none", "host": "cdn.example.net", "path": "/ws?ed=2048", "tls": "tls", "sni": "cdn.example.net", "alpn": "", "fp": "chrome"})";
      return "vmess://" + base64_encode(body);
    }
    case 2:
      return "trojan://pass" + n + "@tr" + n + ".example.org:8443?type=grpc&security=tls&serviceName=grpc" +
             n + "&sni=tr.example.org#Trojan%20" + n;
    default:
      // Just the method and password are encoded here, in the URL form of Base64; host, port and
      // name stay readable.
      return "ss://" + base64_encode_url("chacha20-ietf-poly1305:secret-" + n) + "@ss" + n +
             ".example.com:8388#SS%20" + n;
  }
}

std::vector<std::string> mixed_links(unsigned count) {
  std::vector<std::string> links;
  for (unsigned i = 0; i < count; ++i) links.push_back(mixed_link(i));
  return links;
}

// One link per line, the last one closed by a newline too.
std::string joined(unsigned count) {
  std::string text;
  for (const auto& l : mixed_links(count)) text += l + "\n";
  return text;
}

// About 1 MB of Russian chat with links between the messages, some glued, some in parentheses.
std::string chat_text() {
  static const char* lines[] = {"Привет! Держи новые ключи, старые больше не работают.",
                                "Кто-нибудь проверял вчерашний сервер?\u00a0У меня пинг 80 мс.",
                                "смотри тут: https://example.com/faq и тут.", "ок, спасибо 👍"};
  // The seed is fixed and the standard defines this generator's sequence, so the chat is the same
  // on every run and platform.
  std::mt19937 rng(7);
  std::string text;
  unsigned i = 0;
  // The size is checked before each message, so the text ends a little past 1,048,576 bytes with
  // its last link whole.
  while (text.size() < (1u << 20)) {
    text += lines[rng() % 4];
    // About one message in three gets a link in parentheses with a full stop after it, so the
    // finder has to tell the link's end from the punctuation.
    text += rng() % 3 == 0 ? " (" + mixed_link(i++) + ").\n" : "\n";
    if (rng() % 10 == 0) {
      text += mixed_link(i);  // two links glued together
      text += mixed_link(i + 1) + "\n";
      // Both numbers of the glued pair are used up: with i at 5 the links are 5 and 6, and the
      // next one is 7, so none repeats.
      i += 2;
    }
  }
  return text;
}

// A sing-box config as JSON text with `count` VLESS servers. The selector in front and the direct
// outbound at the end are not servers, so the import has entries to pass over.
std::string singbox_config(unsigned count) {
  json outbounds = json::array();
  outbounds.push_back({{"type", "selector"}, {"tag", "proxy"}});
  for (unsigned i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    json ob = {
        {"type", "vless"},
        {"tag", "Узел " + n},
        {"server", "node" + n + ".example.com"},
        {"server_port", 443},
        {"uuid", uuid_for(i)},
        {"flow", "xtls-rprx-vision"},
        {"tls",
         {{"enabled", true},
          {"server_name", "www.site.com"},
          {"utls", {{"enabled", true}, {"fingerprint", "chrome"}}},
          {"reality", {{"enabled", true}, {"public_key", "Zl9kS2V5X0tleV9LZXlf"}, {"short_id", "ab12"}}}}}};
    // Every fifth server, starting with number 0, gets a WebSocket transport: 1,000 of 5,000.
    if (i % 5 == 0)
      ob["transport"] = {{"type", "ws"}, {"path", "/ws"}, {"headers", {{"Host", "cdn.example.com"}}}};
    outbounds.push_back(ob);
  }
  outbounds.push_back({{"type", "direct"}, {"tag", "direct"}});
  // Indented output, so the import also reads through the white space of a config laid out for
  // people.
  return json{{"outbounds", outbounds}}.dump(2);
}

// Works once per process: later calls return at the flag and do not set the data directory again.
// A benchmark that moves the directory therefore has to put it back itself.
void silence_log() {
  static bool done = false;
  if (done) return;
  done = true;
  auto dir = std::filesystem::temp_directory_path() / "korvi-bench-links";
  std::error_code ec;
  // Creates a directory under the log file's own name, so opening it as a file for writing fails.
  std::filesystem::create_directories(dir / "app.log", ec);  // log lines cannot land anywhere
  set_data_dir(dir);
}

void BM_ParseVlessUri_Mixed(benchmark::State& state) {
  // Comes before the timed loop, so that file writes by the log do not enter the parser's time.
  silence_log();
  auto links = mixed_links(1000);
  for (auto _ : state) {
    for (const auto& l : links) benchmark::DoNotOptimize(parse_vless_uri(l));
  }
  // Counts links, so the report gives links per second next to the time of a pass over all 1,000.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * links.size()));
}
BENCHMARK(BM_ParseVlessUri_Mixed)->Unit(benchmark::kMicrosecond);

// Links refused with a log line each (a bad port, a broken Base64 or JSON body), written to a real
// app.log that rotates at its bound, as a batch writes them: in blocks, all of them in the file by
// the end of each pass.
std::vector<std::string> refused_links(unsigned count) {
  std::vector<std::string> links;
  for (unsigned i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    switch (i % 3) {
      case 0:
        // The letter in the port makes the number invalid, while the rest of the link is well
        // formed.
        links.push_back("vless://" + uuid_for(i) + "@node" + n + ".example.com:44x3?type=tcp#bad" + n);
        break;
      case 1:
        // The Base64 itself is valid, but the JSON inside breaks off after "port":, so the link
        // gets through decoding and fails in the JSON parser.
        links.push_back("vmess://" + base64_encode(R"({"add": "vm)" + n + R"(.example.net", "port": )"));
        break;
      default:
        // The bracket of the IPv6 address is never closed, so the host has no proper end.
        links.push_back("ss://Y2hhY2hhMjAt" + n + "@[2001:db8::" + n + ":8388#SS");
        break;
    }
  }
  return links;
}

void BM_ParseVlessUri_RefusedLogged(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "korvi-bench-refused";
  std::error_code ec;
  // Clears what a broken-off run may have left, so the log starts out empty.
  std::filesystem::remove_all(dir, ec);
  set_data_dir(dir);
  auto links = refused_links(1000);
  for (auto _ : state) {
    // Lives for one pass and ends inside the timed part, so the cost of writing the held lines
    // counts towards the pass.
    LogBatch batch;
    for (const auto& l : links) benchmark::DoNotOptimize(parse_vless_uri(l));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * links.size()));
  std::filesystem::remove_all(dir, ec);
  // silence_log() will not set the directory a second time, so it is put back here; otherwise
  // later benchmarks would log into the directory just removed.
  set_data_dir(std::filesystem::temp_directory_path() / "korvi-bench-links");
}
BENCHMARK(BM_ParseVlessUri_RefusedLogged)->Unit(benchmark::kMicrosecond);

// A link that gives no node is left out, so the result can be shorter than `count`; the config
// benchmarks therefore count their items by the nodes they really have.
std::vector<ServerNode> mixed_nodes(unsigned count) {
  std::vector<ServerNode> nodes;
  for (const auto& l : mixed_links(count)) {
    if (auto node = parse_vless_uri(l)) nodes.push_back(std::move(*node));
  }
  return nodes;
}

void BM_BuildXrayConfig_Mixed(benchmark::State& state) {
  silence_log();
  auto nodes = mixed_nodes(1000);
  for (auto _ : state) {
    // Parsing is already done, so the loop times the config building alone, over nodes of all four
    // schemes.
    for (const auto& n : nodes) benchmark::DoNotOptimize(build_xray_config(n));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nodes.size()));
}
BENCHMARK(BM_BuildXrayConfig_Mixed)->Unit(benchmark::kMicrosecond);

void BM_BuildSingboxConfig_Mixed(benchmark::State& state) {
  silence_log();
  auto nodes = mixed_nodes(1000);
  for (auto _ : state) {
    // Takes the same mixed nodes as the xray benchmark, which makes the two builders' times
    // comparable.
    for (const auto& n : nodes) benchmark::DoNotOptimize(build_singbox_config(n));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nodes.size()));
}
BENCHMARK(BM_BuildSingboxConfig_Mixed)->Unit(benchmark::kMicrosecond);

void BM_UniqueLinks_Chat1MB(benchmark::State& state) {
  std::string text = chat_text();
  for (auto _ : state) benchmark::DoNotOptimize(_unique_links(text));
  // Reported in bytes, because the cost here is scanning the text, most of which is not links.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UniqueLinks_Chat1MB)->Unit(benchmark::kMillisecond);

void BM_CollectImport_Links(benchmark::State& state) {
  silence_log();
  std::string text = joined(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(_collect_import(text));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}
// Two sizes a factor of ten apart show how the import grows: if the time rises by much more than
// ten, it is no longer linear.
BENCHMARK(BM_CollectImport_Links)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Refused links through the import, each with a log line written to a real app.log: the lines of
// a paste read on several threads are held and then written in link order.
void BM_CollectImport_RefusedLogged(benchmark::State& state) {
  // Kept apart from the parser benchmark's directory, so neither finds the other's log.
  auto dir = std::filesystem::temp_directory_path() / "korvi-bench-refused-import";
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  set_data_dir(dir);
  std::string text;
  for (const auto& l : refused_links(static_cast<unsigned>(state.range(0)))) text += l + "\n";
  for (auto _ : state) benchmark::DoNotOptimize(_collect_import(text));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
  // The text and the log directory are set up and removed outside the loop, so just the import and
  // its logging are timed.
  std::filesystem::remove_all(dir, ec);
  set_data_dir(std::filesystem::temp_directory_path() / "korvi-bench-links");
}
BENCHMARK(BM_CollectImport_RefusedLogged)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CollectImport_Singbox5000(benchmark::State& state) {
  // Built once outside the loop, so the time is that of reading the config and not of making it.
  std::string text = singbox_config(5000);
  for (auto _ : state) benchmark::DoNotOptimize(_collect_import(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CollectImport_Singbox5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
