#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/json.h"

namespace korvi::service {

inline constexpr const char* UPDATE_PATH = "/api/v1/version";
inline constexpr const char* STAT_PATH = "/api/v1/stat";
inline constexpr const char* LOGIN_PATH = "/api/v1/auth/login";
inline constexpr const char* AUTH_ME_PATH = "/api/v1/auth/me";
inline constexpr const char* DEVICE_ME_PATH = "/api/v1/me";
inline constexpr const char* LOGOUT_PATH = "/api/v1/auth/logout";
inline constexpr const char* ACCOUNT_PAGE_PATH = "/account";
inline constexpr const char* REGISTER_PAGE_PATH = "/register";
inline constexpr const char* DOWNLOAD_PAGE_PATH = "/download";

inline constexpr std::size_t CLOUD_MAX_BODY = 8192;

// The service base URL: the settings record's `web_base` (trimmed) or the build default, without
// trailing slashes. `settings` may be null or not an object.
std::string web_base_url(const app::json* settings);
// The host part of a URL ("korvi.example.net" for "https://korvi.example.net:8443/x").
std::string url_host(const std::string& url);
// Host of the build-time base URL: the name the pages show for the service site.
std::string site_host();

// One JSON exchange with the service: GET without payload, POST with it. Always direct. Absent on
// any failure; failures other than a non-object answer leave one line in app.log.
std::optional<app::json> cloud_json(const std::string& url, const std::optional<app::json>& payload,
                                    double timeout = 6.0);

std::array<std::uint64_t, 3> versions_tuple(const app::json& value);
// Strictly newer than APP_VERSION.
bool version_is_newer(const app::json& value);

// The text form of an answer value: strings as they are, null or absent as "", others as JSON.
std::string value_text(const app::json& value);
// A flag field of an answer (true, a non-zero number, non-empty text/array/object).
bool answer_flag(const app::json& answer, const char* key);

}  // namespace korvi::service
