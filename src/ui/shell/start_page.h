#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace korvi::ui {

inline constexpr std::array<std::string_view, 5> PAGE_ORDER = {"home", "servers", "account", "stats",
                                                               "profile"};

bool is_page_key(std::string_view key);

// The page shown first: ZERODODO_START_PAGE trimmed and lower-cased ("home" when unset or
// empty); "home" becomes "account" while nobody is signed in; an unknown value gives "home".
std::string choose_start_page(const std::optional<std::string>& env_value, bool signed_in);

// Reads ZERODODO_START_PAGE.
std::optional<std::string> start_page_env();

}  // namespace korvi::ui
