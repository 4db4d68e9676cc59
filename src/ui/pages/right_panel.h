#pragma once
// The right column: the current node card with its ping and bar, the three quick protection
// switches and the quick list of the first nodes. Widgets only; the connection display fills them.
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/widgets/thin_progress_bar.h"

namespace korvi::ui {

class RoundedFrame;
class ToggleSwitch;

// One row of the quick list.
struct QuickRow {
  std::string title;      // already cut to 20 characters
  std::optional<int> ms;  // the last measurement
  bool active = false;
};

class RightPanel {
 public:
  static constexpr int kQuickRows = 8;
  static constexpr std::size_t kNameChars = 20;

  // The three quick switches by setting key, in their order.
  struct SwitchSpec {
    const char* key;
    const char* title;
  };
  static constexpr SwitchSpec kSwitches[] = {
      {"kill", "Kill Switch"}, {"dns", "DNS-защита"}, {"failover", "Автоподбор"}};

  // Builds into the window's right column (nothing happens without one).
  explicit RightPanel(RoundedFrame* frame);
  ~RightPanel();

  void set_node(const QString& country, const QString& city);
  void set_ping(const QString& text, const QColor& color, double bar);
  // Destroys every row and adds one per entry (the caller passes at most kQuickRows).
  void render_quick_list(const std::vector<QuickRow>& rows);

  void set_on_select(std::function<void(int)> cb) { on_select_ = std::move(cb); }
  const std::map<std::string, QPointer<ToggleSwitch>>& quick_switches() const { return _quick_switches; }

  QLabel* rp_country() const { return _rp_country; }
  QLabel* rp_city() const { return _rp_city; }
  QLabel* rp_ping() const { return _rp_ping; }
  ThinProgressBar* rp_bar() const { return _rp_bar; }
  // The live rows, top to bottom.
  std::vector<RoundedFrame*> quick_rows() const;

 private:
  QPointer<QLabel> _rp_country, _rp_city, _rp_ping;
  QPointer<ThinProgressBar> _rp_bar;
  std::map<std::string, QPointer<ToggleSwitch>> _quick_switches;
  QPointer<QWidget> _quick_list;
  std::vector<QPointer<RoundedFrame>> rows_;
  std::function<void(int)> on_select_;
};

}  // namespace korvi::ui
