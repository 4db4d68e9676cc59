#include "cli/data_as_it_stands.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "app/constants.h"
#include "app/environment.h"
#include "app/json_read.h"
#include "nodes/json_error.h"
#include "platform/path_text.h"

namespace korvi::cli {

using app::SERVERS_FILE, app::data_file, app::json, app::parse_json, app::read_file_bytes;
using nodes::json_error_text;

std::optional<json> read_data_as_it_stands() {
  const auto file = data_file(SERVERS_FILE);
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    std::cerr << "servers.json не найден: " << path_text(file) << '\n';
    return std::nullopt;
  }
  std::string error;
  json data;
  if (auto text = read_file_bytes(file, error)) {
    try {
      data = parse_json(*text);
    } catch (const std::exception& e) {
      error = json_error_text(e);
    }
  }
  if (!error.empty()) {
    std::cerr << "servers.json не прочитан: " << error << '\n';
    return std::nullopt;
  }
  return data;
}

json servers_of(const json& data) {
  json servers = data.is_object() ? data.value("servers", json::array()) : data;
  return servers.is_array() ? servers : json::array();
}

}  // namespace korvi::cli
