/*
 * Turns the text of the import box into the preview's lines and its button. Three cases are tried
 * in order: a blank box gives a hint, a subscription address gives an offer to fetch it, and other
 * text goes to the import reader, whose nodes and counts fill the rows and warnings. The first two
 * return early, so the reader does not run for them.
 */
#include "ui/servers_model/import_preview.h"

#include <set>

#include "app/format.h"
#include "app/text.h"
#include "nodes/bulk_import.h"
#include "nodes/protocol_label.h"
#include "nodes/server_node.h"
#include "nodes/subscription_url.h"

namespace korvi::ui {

using app::is_unicode_space, app::plural_ru, app::to_upper_unicode, app::trim_ws, app::utf8_decode,
    app::utf8_prefix;
using nodes::ImportResult, nodes::ServerNode, nodes::_collect_import, nodes::field, nodes::import_file_path,
    nodes::protocol_label, nodes::subscription_url;

namespace {

std::string joined(const std::set<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// Takes the first filled field of country, name and ip. If all three are empty, the row shows only
// the check mark.
std::string row_title(const ServerNode& node) {
  std::string text = field(node, "country");
  if (text.empty()) text = field(node, "name");
  if (text.empty()) text = field(node, "ip");
  return "✓  " + utf8_prefix(text, 28);
}

}  // namespace

ButtonState idle_import_button() {
  return {false, "ИМПОРТИРОВАТЬ", "surface2", "surface2", "muted2", "border"};
}

std::string preview_source(std::string_view box_text) {
  // The same test the reader makes, so the word never names a file the import would not read.
  if (auto path = import_file_path(box_text)) {
    // The UTF-8 form keeps a Cyrillic file name intact whatever the system's narrow encoding is.
    // Its char8_t characters have to be copied into a plain string.
    std::u8string name = path->filename().u8string();
    return "файл " + utf8_prefix(std::string(name.begin(), name.end()), 22);
  }
  std::size_t first = 0;
  while (first < box_text.size()) {
    // Steps over leading white space by whole characters, Unicode spaces included. A length of
    // zero must end the loop, since it would not advance.
    char32_t cp = 0;
    std::size_t len = utf8_decode(box_text, first, cp);
    if (len == 0 || !is_unicode_space(cp)) break;
    first += len;
  }
  // Only the first character decides, so text that opens like JSON but cannot be parsed still gets
  // this word.
  if (first < box_text.size() && (box_text[first] == '{' || box_text[first] == '[')) return "sing-box";
  return "ссылок";
}

ImportPreview build_import_preview(std::string_view box_text, bool fetching) {
  ImportPreview view;
  if (trim_ws(box_text).empty()) {
    view.hint =
        "Вставьте JSON sing-box, ссылки (vless / vmess / trojan / ss) или путь к файлу — либо нажмите "
        "«КОНФИГ»";
    view.button = idle_import_button();
    return view;
  }

  if (auto address = subscription_url(box_text)) {
    view.summary = "Подписка: " + utf8_prefix(address->host, 40);
    view.summary_color = "pink";
    view.subscription = address->url;
    // The button is disabled during a fetch so that it cannot start a second one.
    if (fetching) {
      view.button = {false, "ЗАГРУЗКА ПОДПИСКИ…", "surface2", "surface2", "muted2", "border"};
    } else {
      view.button = {true, "ЗАГРУЗИТЬ ПОДПИСКУ", "accent", "accent2", "#FFFFFF", "accent"};
    }
    return view;
  }

  ImportResult read = _collect_import(box_text);
  const long long n = static_cast<long long>(read.nodes.size());
  const std::string word = plural_ru(n, "узел", "узла", "узлов");
  const std::string count = std::to_string(n);

  std::string source = preview_source(box_text);
  // preview_source looks only at the path and the first character, so it takes a blob for links;
  // the reader's flag corrects the word. A file or JSON keeps its own.
  if (read.from_blob && source == "ссылок") source = "подписки";
  // Both figures are the number of nodes read. Broken and skipped entries are left to the warnings
  // below.
  view.summary = "Найдено " + source + ": " + count + "  ·  готово: " + count + " " + word;
  view.summary_color = n > 0 ? "success_pink" : "red";
  for (std::size_t i = 0; i < read.nodes.size() && i < kPreviewRows; ++i) {
    view.rows.push_back({row_title(read.nodes[i]), protocol_label(read.nodes[i])});
  }
  // Five nodes give three rows and "… и ещё 2".
  if (n > kPreviewRows) view.more = "… и ещё " + std::to_string(n - kPreviewRows);
  if (read.broken > 0) {
    view.broken_warning = "⚠  " + std::to_string(read.broken) + " " +
                          plural_ru(read.broken, "ссылка", "ссылки", "ссылок") + " не распознано";
  }
  if (!read.skipped.empty()) {
    // The set drops repeats and sorts, so a kind skipped ten times is named once.
    std::set<std::string> kinds(read.skipped.begin(), read.skipped.end());
    view.skipped_warning = "⚠  пропущено (нет в Xray): " + utf8_prefix(joined(kinds), 60);
  }

  if (n > 0) {
    view.button = {true,      "ИМПОРТИРОВАТЬ " + count + " " + to_upper_unicode(word),
                   "accent",  "accent2",
                   "#FFFFFF", "accent"};
  } else {
    view.button = {false, "НЕТ КОРРЕКТНЫХ УЗЛОВ", "surface2", "surface2", "muted2", "border"};
  }
  return view;
}

}  // namespace korvi::ui
