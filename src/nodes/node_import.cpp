#include "nodes/node_import.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/format.h"
#include "app/text.h"

namespace korvi {

std::string import_identity(const ServerNode& node) {
  // A separator that cannot occur in a cleaned field keeps "a:b" + "c" apart from "a" + "b:c".
  return field(node, "ip") + '\n' + port_text(node) + '\n' + field(node, "id");
}

ImportOutcome merge_import(std::vector<ServerNode>& stored, ImportResult read) {
  ImportOutcome out;
  out.found = static_cast<int>(read.nodes.size());
  out.broken = read.broken;
  out.skipped = static_cast<int>(read.skipped.size());
  std::set<std::string> kinds(read.skipped.begin(), read.skipped.end());
  out.skipped_kinds.assign(kinds.begin(), kinds.end());

  std::set<std::string> seen;
  for (const auto& node : stored) seen.insert(import_identity(node));
  for (auto& node : read.nodes) {
    if (!seen.insert(import_identity(node)).second) {
      ++out.duplicates;
      continue;
    }
    stored.push_back(std::move(node));
    ++out.added;
  }
  return out;
}

namespace {

std::string joined_kinds(const ImportOutcome& outcome, std::size_t max_chars) {
  std::string text;
  for (const auto& kind : outcome.skipped_kinds) {
    if (!text.empty()) text += ", ";
    text += kind;
  }
  return utf8_prefix(text, max_chars);
}

}  // namespace

Toast import_toast(const ImportOutcome& outcome) {
  if (outcome.found == 0) {
    if (!outcome.skipped_kinds.empty())
      return {"Нечего импортировать: " + joined_kinds(outcome, 40), "yellow", 2600};
    return {"Вставьте ссылки или JSON-конфиг sing-box", "yellow", 2400};
  }
  if (outcome.added == 0) return {"Уже добавлено", "yellow", 2400};
  std::vector<std::string> details;
  if (outcome.duplicates > 0) details.push_back("дубликатов: " + std::to_string(outcome.duplicates));
  if (outcome.broken > 0) details.push_back("ошибок: " + std::to_string(outcome.broken));
  if (outcome.skipped > 0) details.push_back("пропущено: " + std::to_string(outcome.skipped));
  std::string text = "Импортировано " + std::to_string(outcome.added) + " " +
                     plural_ru(outcome.added, "узел", "узла", "узлов");
  if (!details.empty()) {
    text += " (";
    for (std::size_t i = 0; i < details.size(); ++i) text += (i ? ", " : "") + details[i];
    text += ")";
  }
  return {text, "green", 2800};
}

}  // namespace korvi
