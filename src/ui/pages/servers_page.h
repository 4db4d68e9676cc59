#pragma once
#include <QPoint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "nodes/node_display.h"
#include "service/ui_timers.h"
#include "ui/pages/node_card.h"
#include "ui/shell/display_router.h"
#include "ui/shell/page.h"

class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QVBoxLayout;

namespace korvi::engine {
class Application;
struct SubscriptionOutcome;
}  // namespace korvi::engine

namespace korvi::ui {

class FlatButton;
class ImportPanel;
class NodeList;

// The "servers" page: the import panel above, the search row, the list title and the node list
// below. It owns the node display area of the engine.
class ServersPage final : public Page,
                          public nodes::NodeDisplay,
                          public PingLabelsDisplay,
                          private NodeCardHost {
 public:
  static constexpr int PREVIEW_DELAY_MS = 220;
  static constexpr int SEARCH_DELAY_MS = 200;

  explicit ServersPage(PageContext& ctx);
  ~ServersPage() override;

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
  bool preview_pending() const { return _import_job.has_value(); }
  bool search_pending() const { return _search_job.has_value(); }
  int ctx_index() const { return _ctx_index; }

 private:
  // NodeCardHost
  void select_node(int index) override;
  void delete_node(int index) override;
  void open_card_menu(int index, const QPoint& global_pos) override;

  void build_tools_row(QVBoxLayout* page);
  void build_title_row(QVBoxLayout* page);
  void update_subscriptions_button();
  void build_unreadable_row(QVBoxLayout* page);
  void update_unreadable_row();
  void show_subscription_outcome(const engine::SubscriptionOutcome& outcome);
  void build_card_menu();
  void set_box_text(const QString& text);
  engine::Application* app();  // absent under a test engine without one
  bool busy();

  ImportPanel* panel_ = nullptr;
  NodeList* list_ = nullptr;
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
  QAction* menu_select_ = nullptr;
  QAction* menu_copy_ = nullptr;
  QAction* menu_delete_ = nullptr;
  QAction* menu_check_ = nullptr;
  std::set<std::string> real_delay_pending_;  // keys being measured

  std::optional<service::UiTimers::TimerId> _import_job;
  std::optional<service::UiTimers::TimerId> _search_job;
  std::optional<service::UiTimers::TimerId> ping_after_import_;
  bool setting_box_ = false;
  int _ctx_index = -1;
};

}  // namespace korvi::ui
