#include "nodes/node_import.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>

#include "app/format.h"
#include "app/text.h"

namespace korvi::nodes {

using app::plural_ru, app::utf8_prefix;

std::string import_identity(const ServerNode& node) {
  // A separator that cannot occur in a cleaned field keeps "a:b" + "c" apart from "a" + "b:c".
  return field(node, "ip") + '\n' + port_text(node) + '\n' + field(node, "id");
}

namespace {

// The identities of the stored nodes, as hashes with the node's place: a set of the identity
// texts held a string for every node, a good share of a large import's memory. Equal hashes are
// told apart by the identity text, made again.
class IdentityTable {
 public:
  IdentityTable(const std::vector<ServerNode>& stored, std::size_t most) : stored_(stored) {
    std::size_t size = 16;
    while (size < most * 2) size *= 2;
    slots_.assign(size, Slot{});
  }

  // Whether a stored node has this identity.
  bool contains(const std::string& identity, std::uint32_t hash) const {
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[i];
      if (slot.place == 0) return false;
      if (slot.hash == hash && import_identity(stored_[slot.place - 1]) == identity) return true;
    }
  }
  // Takes in the stored node at index.
  void add(std::size_t index, std::uint32_t hash) {
    std::size_t i = hash & (slots_.size() - 1);
    while (slots_[i].place != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = Slot{hash, static_cast<std::uint32_t>(index + 1)};
  }
  static std::uint32_t hash_of(const std::string& identity) {
    return static_cast<std::uint32_t>(std::hash<std::string>{}(identity));
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t place = 0;  // index + 1; 0 is free
  };
  const std::vector<ServerNode>& stored_;
  std::vector<Slot> slots_;
};

}  // namespace

ImportOutcome merge_import(std::vector<ServerNode>& stored, ImportResult read) {
  ImportOutcome out;
  out.found = static_cast<int>(read.nodes.size());
  out.broken = read.broken;
  out.skipped = static_cast<int>(read.skipped.size());
  std::set<std::string> kinds(read.skipped.begin(), read.skipped.end());
  out.skipped_kinds.assign(kinds.begin(), kinds.end());

  IdentityTable seen(stored, stored.size() + read.nodes.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const std::string identity = import_identity(stored[i]);
    // Stored duplicates stay; the first one answers for them.
    const std::uint32_t hash = IdentityTable::hash_of(identity);
    if (!seen.contains(identity, hash)) seen.add(i, hash);
  }
  for (auto& node : read.nodes) {
    const std::string identity = import_identity(node);
    const std::uint32_t hash = IdentityTable::hash_of(identity);
    if (seen.contains(identity, hash)) {
      ++out.duplicates;
      continue;
    }
    stored.push_back(std::move(node));
    seen.add(stored.size() - 1, hash);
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
  if (!outcome.save_error.empty())
    return {"Не удалось сохранить servers.json: " + outcome.save_error, app::Tone::error, 3200};
  if (outcome.found == 0) {
    if (!outcome.skipped_kinds.empty())
      return {"Нечего импортировать: " + joined_kinds(outcome, 40), app::Tone::warning, 2600};
    return {"Вставьте ссылки или JSON-конфиг sing-box", app::Tone::warning, 2400};
  }
  if (outcome.added == 0) return {"Уже добавлено", app::Tone::warning, 2400};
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
  return {text, app::Tone::success, 2800};
}

}  // namespace korvi::nodes
