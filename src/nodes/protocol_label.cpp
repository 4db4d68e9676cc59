#include "nodes/protocol_label.h"

#include "app/text.h"

namespace korvi::nodes {

using app::to_lower_unicode, app::to_upper_unicode;

namespace {

std::string transport_suffix(const std::string& network) {
  if (network == "tcp" || network == "raw") return "";
  if (network == "ws") return " WS";
  if (network == "grpc") return " gRPC";
  if (network == "xhttp" || network == "splithttp") return " XHTTP";
  if (network == "httpupgrade") return " UP";
  if (network == "h2") return " H2";
  // An unlisted transport stays visible: "quic" gives " QUIC".
  return " " + to_upper_unicode(network);
}

}  // namespace

std::string protocol_label(const ServerNode& node) {
  std::string proto = node_proto(node);
  if (proto == "hysteria2") return "HYSTERIA2 UDP";
  if (proto == "shadowsocks") {
    std::string method = field(node, "method");
    return "SS " + (method.empty() ? std::string("AEAD") : to_upper_unicode(method));
  }
  std::string security = to_lower_unicode(field(node, "security"));
  // Without a stated security, a filled pbk is what marks the node as reality.
  if (security.empty()) security = field(node, "pbk").empty() ? "none" : "reality";
  std::string network = to_lower_unicode(field(node, "type"));
  if (network.empty()) network = "tcp";
  // A security word other than these two is shown as NONE.
  std::string word = security == "reality" ? "REALITY" : security == "tls" ? "TLS" : "NONE";
  std::string head = proto == "vmess" ? "VMESS" : proto == "trojan" ? "TROJAN" : "VLESS";
  // For example, a vless node with a pbk, no security and type "grpc" gives "VLESS REALITY gRPC".
  return head + " " + word + transport_suffix(network);
}

}  // namespace korvi::nodes
