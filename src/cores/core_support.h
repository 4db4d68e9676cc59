#pragma once
#include <optional>
#include <string>

namespace korvi::cores {

// Debian ships v2ray 4.x, whose configuration format Xray's grew out of. It starts on most Xray
// configurations but lacks some of their features; a few of them (REALITY, the XTLS flows) it
// even accepts and silently ignores, which would send the node's traffic without them.

// The first feature of an Xray configuration that v2ray of this version does not carry, named
// for the user ("REALITY", "XHTTP", "поток xtls-rprx-vision"), or absent. version is what the
// core reports ("4.34.0"); empty when unknown, read as the oldest 4.x.
std::optional<std::string> v2ray_missing_feature(const std::string& xray_config, const std::string& version);

// "{feature} не поддерживается ядром v2ray {version} — установите Xray".
std::string v2ray_refusal_text(const std::string& feature, const std::string& version);

// The configuration with what v2ray only names differently renamed (Xray's "raw" is v2ray's
// "tcp"); the text as it was when nothing needs it or it does not parse.
std::string adapt_config_for_v2ray(const std::string& xray_config);

// The leading number of a version text ("4.34.0" gives 4); 0 when there is none.
int version_major(const std::string& version);

}  // namespace korvi::cores

namespace korvi::cores {

// The version in a core's answer to its version command: the first word of its first line that
// starts with a digit ("Xray 25.1.30 (Xray, Penetrates Everything.)" gives "25.1.30"); empty when
// there is none.
std::string parse_core_version(const std::string& output);

}  // namespace korvi::cores
