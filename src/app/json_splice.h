#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/json.h"

namespace korvi::app {

// Writes the text record.dump(4) would give with the top-level member key set to items, piece by
// piece to sink, without copying items into the record. record must hold key as an empty array.
// Invalid UTF-8 is replaced, as the settings file has always been written. An item that is not
// JSON is turned into it one at a time.
template <class Item>
void dump_with_list(const json& record, std::string_view key, const std::vector<Item>& items,
                    const std::function<void(std::string_view)>& sink) {
  constexpr auto replace = json::error_handler_t::replace;
  const std::string text = record.dump(4, ' ', false, replace);
  // A pretty text holds no raw line break inside a string, and only top-level members sit at
  // four spaces: the placeholder is found exactly once.
  const std::string marker = "\n    " + json(std::string(key)).dump(-1, ' ', false, replace) + ": ";
  const std::size_t at = items.empty() ? std::string::npos : text.find(marker + "[]");
  if (at == std::string::npos) {
    sink(text);
    return;
  }
  const std::size_t value_at = at + marker.size();
  sink(std::string_view(text).substr(0, value_at));
  sink("[\n");
  std::string piece;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string item;
    if constexpr (std::is_same_v<Item, json>) {
      item = items[i].dump(4, ' ', false, replace);
    } else {
      item = json(items[i]).dump(4, ' ', false, replace);
    }
    piece.assign("        ");
    for (char c : item) {
      piece.push_back(c);
      if (c == '\n') piece.append("        ");
    }
    piece.append(i + 1 < items.size() ? ",\n" : "\n");
    sink(piece);
  }
  sink("    ]");
  sink(std::string_view(text).substr(value_at + 2));
}

}  // namespace korvi::app
