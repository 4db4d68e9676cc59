/*
 * Picks the key of the first page from an optional environment value and the sign-in state, and
 * checks keys against PAGE_ORDER.
 */
#include "ui/shell/start_page.h"

#include <QString>
#include <algorithm>
#include <cstdlib>

namespace korvi::ui {

bool is_page_key(std::string_view key) {
  return std::find(PAGE_ORDER.begin(), PAGE_ORDER.end(), key) != PAGE_ORDER.end();
}

std::string choose_start_page(const std::optional<std::string>& env_value, bool signed_in) {
  std::string choice = "home";
  if (env_value && !env_value->empty())
    choice = QString::fromStdString(*env_value).trimmed().toLower().toStdString();
  // This precedes the key check, so an unknown value while signed out ends as "home", not
  // "account".
  if (!signed_in && choice == "home") choice = "account";
  if (!is_page_key(choice)) choice = "home";
  return choice;
}

std::optional<std::string> start_page_env() {
  const char* value = std::getenv("ZERODODO_START_PAGE");
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace korvi::ui
