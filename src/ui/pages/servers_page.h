#pragma once
#include <QPoint>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "nodes/node_display.h"
#include "nodes/node_import.h"
#include "service/ui_timers.h"
#include "ui/node_view/node_list.h"
#include "ui/node_view/node_list_model.h"
#include "ui/servers_model/import_preview.h"
#include "ui/shell/display_router.h"
#include "ui/shell/page.h"

class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QActionGroup;
class QVBoxLayout;

namespace korvi::engine {
struct SubscriptionOutcome;
}  // namespace korvi::engine

namespace korvi::ui {

class FlatButton;
class ImportPanel;
class NodeList;

// The "servers" page: the import panel above, the search row, the list title and the node list
// below. It owns the node display area of the engine and reads the nodes through the engine port
// only, a screenful at a time.
class ServersPage final : public Page,
                          public nodes::NodeDisplay,
                          public PingLabelsDisplay,
                          private NodeCardHost,
                          private NodeRowSource {
 public:
  static constexpr int PREVIEW_DELAY_MS = 220;
  static constexpr int SEARCH_DELAY_MS = 200;
  // Texts from this size on are read on a worker: about two thousand links, a frame's worth.
  static constexpr std::size_t BACKGROUND_IMPORT_BYTES = 128 * 1024;
  // A large text goes into the import box this many characters per turn of the event loop.
  static constexpr int BOX_FILL_SLICE_CHARS = 192 * 1024;

  explicit ServersPage(PageContext& ctx);
  ~ServersPage() override;

  // Redraws on showing, so node changes made while another page was open appear at once.
  void on_shown() override { _render_server_list(); }

  // Import panel.
  void _on_import_text_change();
  void _refresh_import_preview();
  void _paste_to_import();
  void _clear_import();
  void _pick_config_file();
  void _import_servers();
  void _load_subscription(const std::string& url);
  void _refresh_subscriptions();
  // Subscriptions whose address no longer decrypts: the first press asks, the second removes them
  // and their nodes.
  void _remove_unreadable_subscriptions();

  // Node list.
  void _render_server_list() override;
  void _on_search_change();
  // Ctrl+F: the search field focused with its text selected.
  void focus_search();
  // The view order of the list: stored, or fastest first (servers.json keeps its order).
  void set_sort_by_ping(bool on);
  bool sort_by_ping() const { return sort_by_ping_; }
  void _refresh_ping_labels() override;
  void _show_card_menu(int index, const QPoint& global_pos);
  void _ctx_select();
  void _ctx_copy();
  void _ctx_delete();
  // Real delay of the given nodes (indices into the stored list), each through its own core.
  void _check_through_nodes(const std::vector<int>& indices);
  void _ctx_check_through_node();

  // NodeDisplay
  void _refresh_active_server_info() override;
  void _render_visible_server_list() override;

  ImportPanel* import_panel() const { return panel_; }
  NodeList* node_list() const { return list_; }
  NodeListModel* node_model() const { return model_; }
  QLineEdit* search_entry() const { return _search_entry; }
  QLabel* list_title() const { return _list_title; }
  FlatButton* refresh_subscriptions_button() const { return refresh_subs_btn_; }
  QLabel* unreadable_note() const { return unreadable_note_; }
  FlatButton* remove_unreadable_button() const { return remove_unreadable_btn_; }
  FlatButton* cancel_unreadable_button() const { return cancel_unreadable_btn_; }
  FlatButton* real_delay_button() const { return real_delay_btn_; }
  QAction* check_through_node_action() const { return menu_check_; }
  QMenu* card_menu() const { return _card_menu; }
  QMenu* search_menu() const { return search_menu_; }
  QAction* search_paste_action() const { return search_paste_; }
  QAction* search_clear_action() const { return search_clear_; }
  QAction* stored_order_action() const { return stored_order_; }
  QAction* ping_order_action() const { return ping_order_; }
  bool preview_pending() const { return _import_job.has_value(); }
  bool box_filling() const { return box_fill_ != nullptr; }
  bool search_pending() const { return _search_job.has_value(); }
  int ctx_index() const { return _ctx_index; }

 private:
  // NodeCardHost
  void select_node(int index) override;
  void delete_node(int index) override;
  void open_card_menu(int index, const QPoint& global_pos) override;
  void enable_auto_node() override;
  // NodeRowSource
  std::vector<NodeCardView> cards(const std::vector<int>& positions) override;
  std::vector<engine::NodeLive> live(const std::vector<std::string>& keys) override;
  std::optional<RealDelayMark> real_delay_mark(const std::string& key, const engine::NodeLive& live) const;

  void build_tools_row(QVBoxLayout* page);
  void build_title_row(QVBoxLayout* page);
  void update_subscriptions_button();
  void build_unreadable_row(QVBoxLayout* page);
  void update_unreadable_row();
  void show_subscription_outcome(const engine::SubscriptionOutcome& outcome);
  void show_import_outcome(const nodes::ImportOutcome& outcome, bool clear_box);
  void show_import_preview(const ImportPreview& view);
  // The box's text replaced: at once when short, a slice at a time when long.
  void fill_box(QString text);
  void fill_box_slice();
  void stop_box_fill();
  void build_card_menu();
  void set_box_text(const QString& text);
  // The box's text, without reading a large one back from the document (30 ms at 13 MB): the text
  // it was last set or filled with while no edit came since, else what it holds.
  QString box_qtext() const;
  std::shared_ptr<const std::string> box_utf8();  // the same as UTF-8, made once per edit
  void keep_box_source(const QString& text);
  void paste_large(const QString& text);
  std::vector<int> shown_positions(int count);

  ImportPanel* panel_ = nullptr;
  NodeListModel* model_ = nullptr;
  NodeList* list_ = nullptr;
  engine::NodeViewState view_;  // as of the last redraw: what the cards were built for
  bool sort_by_ping_ = false;
  QLineEdit* _search_entry = nullptr;
  FlatButton* ping_all_btn_ = nullptr;
  FlatButton* real_delay_btn_ = nullptr;
  QLabel* _list_title = nullptr;
  FlatButton* refresh_subs_btn_ = nullptr;
  bool preview_fetching_ = false;  // the preview shows a subscription as being fetched
  QWidget* unreadable_row_ = nullptr;
  QLabel* unreadable_note_ = nullptr;
  FlatButton* remove_unreadable_btn_ = nullptr;
  FlatButton* cancel_unreadable_btn_ = nullptr;
  bool confirming_removal_ = false;
  QMenu* _card_menu = nullptr;
  QMenu* search_menu_ = nullptr;
  QAction* search_paste_ = nullptr;
  QAction* search_clear_ = nullptr;
  QAction* stored_order_ = nullptr;
  QAction* ping_order_ = nullptr;
  QAction* menu_select_ = nullptr;
  QAction* menu_copy_ = nullptr;
  QAction* menu_delete_ = nullptr;
  QAction* menu_check_ = nullptr;
  std::set<std::string> real_delay_pending_;  // keys being measured

  std::optional<service::UiTimers::TimerId> _import_job;
  std::optional<service::UiTimers::TimerId> _search_job;
  std::optional<service::UiTimers::TimerId> ping_after_import_;
  bool setting_box_ = false;
  int preview_generation_ = 0;         // the latest preview asked for
  std::shared_ptr<QString> box_fill_;  // the text going into the box, while it does
  std::uint64_t box_edits_ = 0;        // changes of the box's text so far
  QString box_source_;                 // what the box was set or filled with, at box_source_edits_
  std::uint64_t box_source_edits_ = ~0ULL;
  std::shared_ptr<const std::string> box_utf8_;
  std::uint64_t box_utf8_edits_ = 0;
  qsizetype box_fill_at_ = 0;
  std::optional<service::UiTimers::TimerId> box_fill_job_;
  // Stays -1 until a card menu is first opened; _ctx_copy ignores a negative index.
  int _ctx_index = -1;
};

}  // namespace korvi::ui
