#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace korvi::cores {

// Texts of the configuration errors; the connect workflows show them as the attempt's failure.
inline constexpr const char* ERR_NO_ADDRESS = "Не задан адрес сервера";
inline constexpr const char* ERR_BAD_PORT = "Некорректный порт сервера";
inline constexpr const char* ERR_HYSTERIA2_PROXY_MODE =
    "Hysteria2 работает только в режиме VPN (TUN) — включите его в «Защите»";
inline constexpr const char* ERR_REALITY_NO_SERVER_NAME = "REALITY: не задан serverName (sni)";
inline constexpr const char* ERR_REALITY_NO_PUBLIC_KEY = "REALITY: не задан publicKey (pbk)";
inline constexpr const char* ERR_XRAY_BAD_UUID = "Некорректный UUID пользователя (id)";
inline constexpr const char* ERR_SINGBOX_BAD_UUID = "Некорректный UUID пользователя";
inline constexpr const char* ERR_TROJAN_NO_PASSWORD = "TROJAN: не задан пароль";
inline constexpr const char* ERR_SS_NO_PASSWORD = "SHADOWSOCKS: не задан пароль";
inline constexpr const char* ERR_HYSTERIA2_NO_PASSWORD = "HYSTERIA2: не задан пароль";
inline constexpr const char* ERR_TCP_HTTP_HEADER_TUN_MODE =
    "Маскировка TCP под HTTP (headerType=http) не поддерживается в режиме VPN (TUN) — включите режим прокси";
inline constexpr const char* ERR_KCP_TUN_MODE =
    "Транспорт mKCP не поддерживается в режиме VPN (TUN) — включите режим прокси";

// "Плагин {name} не поддерживается в режиме прокси — включите VPN (TUN)"
inline std::string plugin_in_proxy_mode_error(std::string_view plugin) {
  return "Плагин " + std::string(plugin) + " не поддерживается в режиме прокси — включите VPN (TUN)";
}
// A plugin sing-box does not have.
inline std::string plugin_unknown_error(std::string_view plugin) {
  return "Плагин " + std::string(plugin) + " не поддерживается: VPN (TUN) знает obfs-local и v2ray-plugin";
}

// Why a node cannot be turned into a core configuration.
struct ConfigError {
  std::string message;
  bool operator==(const ConfigError&) const = default;
};

// Either the built value or the error that stopped the build; never both.
template <class T>
class ConfigResult {
 public:
  ConfigResult(T value) : v_(std::move(value)) {}  // NOLINT: implicit on purpose
  ConfigResult(ConfigError error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }

  // The error text; empty when ok().
  std::string error() const { return ok() ? std::string() : std::get<1>(v_).message; }

 private:
  std::variant<T, ConfigError> v_;
};

}  // namespace korvi::cores
