/*
 * Turns a short description of a node into a v2ray configuration, runs v2ray on it and waits until
 * its log shows that it is up. A TLS node needs a TestAuthority whose make() has already
 * succeeded, because the configuration names the certificate and key by path. Both classes work in
 * temporary folders of their own, return false on failure and keep the reason for error().
 */
#pragma once
// The remote end of the node matrix: a test certificate authority and a real v2ray playing one
// node of a given kind, transport and security on a loopback port.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/json.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "test_support/v2ray_node.h"

namespace korvi::test {

// Shared by both ends: the server configuration below and the links and sing-box outbounds in
// matrix_test.cpp use the same values, so a change here stays consistent.
inline constexpr const char* kMatrixUuid = "7c2d9e41-3b5a-4c8d-9e0f-a1b2c3d4e5f6";
inline constexpr const char* kMatrixPassword = "korvi-matrix-secret";
inline constexpr const char* kMatrixServerName = "korvi.test";
inline constexpr const char* kMatrixPath = "/korvi";
// Must be a header type v2ray itself knows, since it is passed on as the mKCP header.
inline constexpr const char* kMatrixKcpHeader = "wechat-video";
inline constexpr const char* kMatrixKcpSeed = "korvi-seed";

enum class Proto { vmess, vless, trojan, shadowsocks };

// The result is written as the protocol in v2ray's configuration and as the type in a sing-box
// outbound, so the spelling has to be theirs.
inline const char* proto_name(Proto p) {
  switch (p) {
    case Proto::vmess:
      return "vmess";
    case Proto::vless:
      return "vless";
    case Proto::trojan:
      return "trojan";
    case Proto::shadowsocks:
      return "shadowsocks";
  }
  // Reached only by a value outside the enumerators.
  return "vless";
}

// A certificate authority made for the run and a server certificate for kMatrixServerName it
// signed. The client core trusts the authority through SSL_CERT_FILE; nothing turns checks off.
class TestAuthority {
 public:
  // Makes a self-signed authority, then a server key with a signing request, then the certificate
  // signed by that authority. Each step reads files the previous ones wrote, so the first failure
  // ends the run with the openssl log as the error.
  bool make() {
    if (std::string(KORVI_OPENSSL_EXECUTABLE).empty()) return fail("openssl не установлен");
    const std::string openssl = KORVI_OPENSSL_EXECUTABLE;
    const auto p = [&](const char* name) { return (dir_.path() / name).string(); };
    { std::ofstream(p("ext.cnf")) << "subjectAltName=DNS:" << kMatrixServerName << "\n"; }
    // -nodes leaves the keys without a passphrase, so signing and v2ray can read them unattended.
    // The host name must be in subjectAltName for clients to match it, and x509 -req does not take
    // it from the request by default, hence the extension file at signing.
    const std::vector<std::vector<std::string>> steps = {
        {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2", "-subj", "/CN=Korvi Test CA"},
        {openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         p("server.key"), "-out", p("server.csr"), "-subj", std::string("/CN=") + kMatrixServerName},
        {openssl, "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
         "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile", p("ext.cnf")},
    };
    for (const auto& step : steps) {
      if (run_program(step, p("openssl.log")) != 0) return fail("openssl: " + read_file(p("openssl.log")));
    }
    return true;
  }
  // Only builds a path, as do the two below; the files exist once make() has returned true.
  std::filesystem::path ca() const { return dir_.path() / "ca.pem"; }
  std::filesystem::path cert() const { return dir_.path() / "server.pem"; }
  std::filesystem::path key() const { return dir_.path() / "server.key"; }
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string text) {
    error_ = std::move(text);
    return false;
  }
  TempDir dir_;
  std::string error_;
};

struct ServerSpec {
  Proto proto = Proto::vless;
  // "tcp", "tcp-http" (tcp with the HTTP header), "ws", "h2" or "kcp".
  std::string network = "tcp";
  bool tls = false;
  // Read only when proto is shadowsocks.
  std::string method = "aes-256-gcm";  // Shadowsocks
  // The kcp seed the server expects; empty for none.
  std::string kcp_seed;
  std::string redirect;  // every connection through the node goes here
};

// A v2ray process on a free loopback port playing one remote node.
class MatrixServer {
 public:
  // Fills in the protocol's users first, then the transport and its security, writes the file and
  // starts the core. ca is used only when wanted.tls is set.
  bool start(const ServerSpec& wanted, const TestAuthority& ca) {
    port_ = free_loopback_port();
    if (port_ == 0) return fail("нет свободного порта");
    app::json settings;
    switch (wanted.proto) {
      case Proto::vmess:
        // alterId 0 agrees with the zero that the test's links and sing-box outbounds carry.
        settings = {{"clients", app::json::array({{{"id", kMatrixUuid}, {"alterId", 0}}})}};
        break;
      case Proto::vless:
        // v2ray requires a vless inbound to state its decryption, and "none" is the value for it.
        settings = {{"clients", app::json::array({{{"id", kMatrixUuid}}})}, {"decryption", "none"}};
        break;
      case Proto::trojan:
        settings = {{"clients", app::json::array({{{"password", kMatrixPassword}}})}};
        break;
      case Proto::shadowsocks:
        settings = {{"method", wanted.method}, {"password", kMatrixPassword}, {"network", "tcp,udp"}};
        break;
    }
    // Maps the names of ServerSpec to v2ray's: "tcp-http" becomes "tcp", "h2" becomes "http", and
    // "tcp", "ws" and "kcp" stay. The branches below test the original name, because "tcp-http"
    // can no longer be told from "tcp" here.
    const std::string network = wanted.network == "tcp-http" ? "tcp"
                                : wanted.network == "h2"     ? "http"
                                                             : wanted.network;
    app::json stream = {{"network", network}, {"security", wanted.tls ? "tls" : "none"}};
    if (wanted.tls) {
      stream["tlsSettings"] = {
          {"serverName", kMatrixServerName},
          {"certificates",
           app::json::array({{{"certificateFile", ca.cert().string()}, {"keyFile", ca.key().string()}}})}};
    }
    if (wanted.network == "tcp-http") {
      // The server answers only requests that look like the disguise.
      stream["tcpSettings"] = {{"header",
                                {{"type", "http"},
                                 {"request",
                                  {{"path", app::json::array({kMatrixPath})},
                                   {"headers", {{"Host", app::json::array({kMatrixServerName})}}}}}}}};
    } else if (wanted.network == "ws") {
      stream["wsSettings"] = {{"path", kMatrixPath}};
    } else if (wanted.network == "h2") {
      stream["httpSettings"] = {{"path", kMatrixPath}, {"host", app::json::array({kMatrixServerName})}};
    } else if (wanted.network == "kcp") {
      // The disguise header is always set for kcp, while the seed is added only when given; both
      // ends must agree on it.
      stream["kcpSettings"] = {{"header", {{"type", kMatrixKcpHeader}}}};
      if (!wanted.kcp_seed.empty()) stream["kcpSettings"]["seed"] = wanted.kcp_seed;
    }
    // redirect replaces the destination the client asked for, so a request for a name that does
    // not resolve still arrives.
    app::json freedom = {{"protocol", "freedom"}, {"settings", {{"redirect", wanted.redirect}}}};
    app::json config = {{"log", {{"loglevel", "warning"}}},
                        {"inbounds", app::json::array({{{"listen", "127.0.0.1"},
                                                        {"port", port_},
                                                        {"protocol", proto_name(wanted.proto)},
                                                        {"settings", settings},
                                                        {"streamSettings", stream}}})},
                        {"outbounds", app::json::array({freedom})}};
    // The braces around the stream close it, so the file is complete before v2ray reads it.
    const auto config_path = dir_.path() / "server.json";
    { std::ofstream(config_path) << config.dump(2); }
    log_ = dir_.path() / "server.log";
    if (!process_.start({KORVI_V2RAY_EXECUTABLE, "-config", config_path.string()}, log_))
      return fail("v2ray не запустился");
    // mKCP listens on UDP, so the core's own start line is what tells that it is up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The log is read before the process is checked, and a core that has exited ends the wait at
    // once instead of using up the 15 seconds.
    while (std::chrono::steady_clock::now() < until) {
      // v2ray logs this line at warning level, so a stricter loglevel in the configuration above
      // would hide it.
      if (read_file(log_).find("started") != std::string::npos) return true;
      if (!process_.running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return fail("узел v2ray не запустился: " + read_file(log_));
  }
  int port() const { return port_; }
  const std::string& error() const { return error_; }
  std::string log() const { return read_file(log_); }

 private:
  // Also stops the core, so a failed start leaves none running. The log text passed in is read
  // before that. It can be called before process_ was ever started.
  bool fail(std::string text) {
    error_ = std::move(text);
    process_.stop();
    return false;
  }
  // Declared before process_ and so destroyed after it: the folder with the configuration and log
  // outlasts the process object.
  TempDir dir_;
  ChildProcess process_;
  std::filesystem::path log_;
  int port_ = 0;
  std::string error_;
};

}  // namespace korvi::test
