#include "nodes/bulk_import.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/log.h"
#include "app/text.h"
#include "nodes/link_blob.h"
#include "nodes/link_parser.h"

namespace korvi {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view drop_leading_boms(std::string_view text) {
  while (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  return text;
}

std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
  return trim_view(text);
}

bool ends_with_import_extension(const std::string& path) {
  std::string lower = to_lower_unicode(path);
  for (std::string_view ext : {".json", ".txt", ".conf", ".yaml", ".yml"}) {
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) {
      return true;
    }
  }
  return false;
}

std::filesystem::path utf8_path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

std::optional<std::filesystem::path> import_file_path(std::string_view raw) {
  // Views until the text looks like a path: a large paste is not copied for this test.
  const std::string_view view = strip_quotes(trim_view(drop_leading_boms(raw)));
  if (view.empty() || view.find('\n') != std::string_view::npos || view.find('\r') != std::string_view::npos)
    return std::nullopt;
  if (utf8_length(view) >= 260) return std::nullopt;
  const std::string candidate(view);
  if (!ends_with_import_extension(candidate)) return std::nullopt;
  std::error_code ec;
  std::filesystem::path path = utf8_path(candidate);
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  return path;
}

std::optional<std::string> read_import_file(const std::filesystem::path& path, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error = "это папка, а не файл";
    return std::nullopt;
  }
  // A pipe or a device could block the window for good.
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "это не обычный файл";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes = buf.str();
  std::string_view view = bytes;
  if (view.substr(0, kBom.size()) == kBom) view.remove_prefix(kBom.size());
  return utf8_drop_invalid(view);
}

namespace {

ImportResult broken_one() {
  ImportResult r;
  r.broken = 1;
  return r;
}

}  // namespace

NodeList::NodeList(std::vector<ServerNode> nodes) {
  slots_.reserve(nodes.size());
  for (auto& node : nodes) slots_.emplace_back(std::move(node));
}

ServerNode NodeList::operator[](std::size_t i) const {
  const Slot& slot = slots_[i];
  if (const auto* record = std::get_if<LinkRecord>(&slot)) return record->node();
  return std::get<ServerNode>(slot);
}

ServerNode& NodeList::operator[](std::size_t i) {
  Slot& slot = slots_[i];
  if (const auto* record = std::get_if<LinkRecord>(&slot)) slot = record->node();
  return std::get<ServerNode>(slot);
}

std::vector<ServerNode> NodeList::to_vector() const {
  std::vector<ServerNode> out;
  out.reserve(slots_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) out.push_back((*this)[i]);
  return out;
}

namespace {

// What both forms of _collect_import share; links go to on_record as plain records, nodes of a
// sing-box configuration to on_node. found, when given, is told how many links or outbounds there
// are before the first is handed over.
template <class OnRecord, class OnNode>
ImportResult collect(std::string_view raw, std::size_t* found, OnRecord&& on_record, OnNode&& on_node) {
  // Broken links of a large paste log line after line; all of them are in the file on return.
  LogBatch log_batch;
  ImportResult result;
  // A view while the text is the pasted one, so a large paste is not copied.
  std::string_view text = trim_view(drop_leading_boms(raw));
  if (text.empty()) return result;

  std::optional<std::string> content;
  if (auto path = import_file_path(text)) {
    std::string error;
    content = read_import_file(*path, error);
    if (!content) {
      log_line("Конфиг по пути не прочитан: " + error);
      return broken_one();
    }
    text = trim_view(drop_leading_boms(*content));
  }

  if (!text.empty() && (text.front() == '{' || text.front() == '[')) {
    SingboxImport config = parse_singbox_config(text);
    if (config.error) {
      log_line("sing-box конфиг не разобран: " + *config.error);
      return broken_one();
    }
    if (found) *found = config.nodes.size();
    for (auto& node : config.nodes) on_node(std::move(node));
    result.skipped = std::move(config.skipped);
    return result;
  }

  std::vector<std::string_view> links = unique_link_views(text);
  std::optional<std::string> blob;
  if (links.empty() && (blob = decode_link_blob(text))) {
    result.from_blob = true;
    links = unique_link_views(*blob);
  }
  if (found) *found = links.size();
  for (std::string_view link : links) {
    if (auto record = read_link_record(link)) {
      on_record(std::move(*record), result);
    } else {
      ++result.broken;
    }
  }
  return result;
}

}  // namespace

ImportResult _collect_import(std::string_view raw, const NodeSink& sink) {
  return collect(
      raw, nullptr, [&sink](LinkRecord&& record, ImportResult&) { sink(record.node()); },
      [&sink](ServerNode&& node) { sink(std::move(node)); });
}

ImportResult _collect_import(std::string_view raw) {
  NodeList nodes;
  std::size_t found = 0;
  bool reserved = false;
  ImportResult result = collect(
      raw, &found,
      [&](LinkRecord&& record, ImportResult&) {
        if (!reserved) {
          nodes.reserve(found);
          reserved = true;
        }
        nodes.push_back(std::move(record));
      },
      [&](ServerNode&& node) {
        if (!reserved) {
          nodes.reserve(found);
          reserved = true;
        }
        nodes.push_back(std::move(node));
      });
  result.nodes = std::move(nodes);
  return result;
}

}  // namespace korvi
