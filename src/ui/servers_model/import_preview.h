#pragma once
// What the preview under the import box shows for a text, worked out without any widget so the
// page only lays it out. Colours are palette keys.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvi::ui {

struct ButtonState {
  bool enabled = false;
  std::string text;
  std::string fill;
  std::string hover;
  std::string text_color;  // a palette key or "#RRGGBB"
  std::string border;      // empty: no border
};

struct PreviewRow {
  std::string title;  // "✓  " and the node's display text
  std::string label;  // protocol caption
};

struct ImportPreview {
  std::optional<std::string> hint;  // set only for a blank box; then nothing else is shown
  std::string summary;
  std::string summary_color;
  std::vector<PreviewRow> rows;  // at most three
  std::optional<std::string> more;
  std::optional<std::string> broken_warning;
  std::optional<std::string> skipped_warning;
  std::optional<std::string> subscription;  // the address the button fetches instead of importing
  ButtonState button;
};

inline constexpr int kPreviewRows = 3;

// "файл …", "sing-box" or "ссылок": where the nodes of the box text come from.
std::string preview_source(std::string_view box_text);

// Reads the box text as the import would and describes the preview and the import button. A box
// holding one subscription address offers to fetch it; fetching: one fetch is under way already.
ImportPreview build_import_preview(std::string_view box_text, bool fetching = false);

// The import button of an empty box.
ButtonState idle_import_button();

}  // namespace korvi::ui
