#include "ui/pages/servers_page.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>

#include "app/format.h"
#include "app/log.h"
#include "app/text.h"
#include "engine/application.h"
#include "nodes/bulk_import.h"
#include "nodes/link_writer.h"
#include "nodes/node_import.h"
#include "nodes/settings.h"
#include "nodes/subscription_url.h"
#include "ui/pages/import_panel.h"
#include "ui/pages/node_list.h"
#include "ui/servers_model/import_preview.h"
#include "ui/servers_model/node_list_view.h"
#include "ui/shell/engine_port.h"
#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "ui/style/theme.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/label_style.h"

namespace korvi::ui {

using app::latency_color, app::log_line, app::trim_ws, app::utf8_prefix;
using nodes::AppState, nodes::ImportOutcome, nodes::ServerNode, nodes::UnreadableRemoval,
    nodes::UnreadableSubscription, nodes::_server_key, nodes::build_vless_uri, nodes::import_toast,
    nodes::read_import_file, nodes::subscription_url;

namespace {

std::string utf8(const QString& text) {
  return text.toStdString();
}

std::filesystem::path to_path(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::filesystem::path(std::u8string(bytes.begin(), bytes.end()));
}

QString folder_text(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(s.data()), static_cast<qsizetype>(s.size()));
}

}  // namespace

ServersPage::ServersPage(PageContext& ctx) : Page(ctx, "servers") {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  panel_ = new ImportPanel(this);
  auto* panel_row = new QHBoxLayout;
  panel_row->setContentsMargins(22, 6, 22, 8);
  panel_row->addWidget(panel_);
  page->addLayout(panel_row);

  QPlainTextEdit* box = panel_->box();
  QObject::connect(box, &QPlainTextEdit::textChanged, this, [this] {
    if (!setting_box_) _on_import_text_change();
  });
  QObject::connect(box, &QWidget::customContextMenuRequested, this,
                   [this, box](const QPoint& at) { panel_->box_menu()->popup(box->mapToGlobal(at)); });
  QObject::connect(panel_->menu_paste(), &QAction::triggered, this, [this] { _paste_to_import(); });
  QObject::connect(panel_->menu_clear(), &QAction::triggered, this, [this] { _clear_import(); });
  QObject::connect(panel_->paste_button(), &QAbstractButton::clicked, this, [this] { _paste_to_import(); });
  QObject::connect(panel_->config_button(), &QAbstractButton::clicked, this, [this] { _pick_config_file(); });
  QObject::connect(panel_->clear_button(), &QAbstractButton::clicked, this, [this] { _clear_import(); });
  QObject::connect(panel_->import_button(), &QAbstractButton::clicked, this, [this] { _import_servers(); });

  build_tools_row(page);

  build_title_row(page);
  build_unreadable_row(page);

  list_ = new NodeList(this, *this, [this] {
    if (auto* a = app()) a->set_auto_node(true);
  });
  auto* list_row = new QHBoxLayout;
  list_row->setContentsMargins(16, 0, 16, 4);
  list_row->addWidget(list_);
  page->addLayout(list_row, 1);

  build_card_menu();
  ctx_.displays().nodes = this;
  ctx_.displays().ping_labels = this;

  _refresh_import_preview();
}

ServersPage::~ServersPage() {
  if (ctx_.displays().nodes == this) ctx_.displays().nodes = nullptr;
  if (ctx_.displays().ping_labels == this) ctx_.displays().ping_labels = nullptr;
  for (auto* job : {&_import_job, &_search_job, &ping_after_import_}) {
    if (*job) ctx_.timers().cancel(**job);
  }
}

void ServersPage::build_tools_row(QVBoxLayout* page) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(22, 0, 22, 6);
  row->setSpacing(6);

  _search_entry = new QLineEdit(this);
  _search_entry->setObjectName("search_entry");
  _search_entry->setPlaceholderText(QStringLiteral("🔍  поиск узла..."));
  _search_entry->setFont(sans(12));
  _search_entry->setFixedHeight(34);
  _search_entry->setContextMenuPolicy(Qt::CustomContextMenu);
  _search_entry->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                                              " border-radius: 10px; padding: 0 10px; }")
                                   .arg(qstr(P.surface), qstr(P.text), qstr(P.border)) +
                               focus_border_rule(QStringLiteral("QLineEdit")));
  QObject::connect(_search_entry, &QLineEdit::textEdited, this, [this] { _on_search_change(); });

  search_menu_ = make_popup_menu(this);
  search_menu_->setObjectName("search_menu");
  QAction* paste = search_menu_->addAction(QStringLiteral("📋 Вставить"));
  search_menu_->addSeparator();
  QAction* clear = search_menu_->addAction(QStringLiteral("🗑 Очистить"));
  QObject::connect(paste, &QAction::triggered, this, [this] {
    const QString text = ctx_.seams().clipboard->text();
    if (!text.isEmpty()) _search_entry->insert(text);
    _on_search_change();
  });
  QObject::connect(clear, &QAction::triggered, this, [this] {
    _search_entry->clear();
    _on_search_change();
  });
  QObject::connect(_search_entry, &QWidget::customContextMenuRequested, this,
                   [this](const QPoint& at) { search_menu_->popup(_search_entry->mapToGlobal(at)); });

  ping_all_btn_ = new FlatButton(this, QStringLiteral("⚡  ПИНГ ВСЕ"), 116, 34, 11, sans(11, Weight::bold));
  ping_all_btn_->setObjectName("ping_all_btn");
  ping_all_btn_->set_colors("surface", "surface2", "pink", "accent2");
  QObject::connect(ping_all_btn_, &QAbstractButton::clicked, this, [this] {
    if (auto* a = app()) a->ping_all();
  });

  row->addWidget(_search_entry, 1);
  row->addWidget(ping_all_btn_);
  page->addLayout(row);
}

void ServersPage::build_title_row(QVBoxLayout* page) {
  _list_title =
      make_label(this, QStringLiteral("СОХРАНЁННЫЕ УЗЛЫ"), sans(11, Weight::bold), resolve_color("muted2"));
  _list_title->setObjectName("list_title");
  refresh_subs_btn_ =
      new FlatButton(this, QStringLiteral("⟳  ОБНОВИТЬ ПОДПИСКИ"), 170, 24, 9, sans(9, Weight::bold));
  refresh_subs_btn_->setObjectName("refresh_subscriptions_btn");
  refresh_subs_btn_->set_colors("transparent", "surface2", "pink", "border");
  refresh_subs_btn_->hide();
  QObject::connect(refresh_subs_btn_, &QAbstractButton::clicked, this, [this] { _refresh_subscriptions(); });
  real_delay_btn_ =
      new FlatButton(this, QStringLiteral("⚡  ПРОВЕРИТЬ ВСЕ ЧЕРЕЗ УЗЛЫ"), 214, 24, 9, sans(9, Weight::bold));
  real_delay_btn_->setObjectName("real_delay_btn");
  real_delay_btn_->set_colors("transparent", "surface2", "pink", "border");
  QObject::connect(real_delay_btn_, &QAbstractButton::clicked, this, [this] {
    engine::Application* a = app();
    if (!a) return;
    std::vector<int> all;
    {
      std::lock_guard lock(a->state()._state_lock);
      for (int i = 0; i < static_cast<int>(a->state().servers.size()); ++i) all.push_back(i);
    }
    _check_through_nodes(all);
  });

  auto* title_row = new QHBoxLayout;
  title_row->setContentsMargins(26, 4, 22, 2);
  title_row->addWidget(_list_title);
  title_row->addStretch(1);
  title_row->addWidget(refresh_subs_btn_);
  title_row->addSpacing(6);
  title_row->addWidget(real_delay_btn_);
  page->addLayout(title_row);
}

void ServersPage::build_unreadable_row(QVBoxLayout* page) {
  unreadable_row_ = new QWidget(this);
  unreadable_row_->setObjectName("unreadable_subscriptions_row");
  auto* row = new QHBoxLayout(unreadable_row_);
  row->setContentsMargins(26, 2, 22, 4);
  row->setSpacing(6);
  unreadable_note_ = make_label(unreadable_row_, QString(), sans(10), resolve_color("progress_violet"));
  unreadable_note_->setObjectName("unreadable_subscriptions_note");
  unreadable_note_->setWordWrap(true);
  remove_unreadable_btn_ =
      new FlatButton(unreadable_row_, QStringLiteral("УДАЛИТЬ ИХ УЗЛЫ"), 150, 24, 9, sans(9, Weight::bold));
  remove_unreadable_btn_->setObjectName("remove_unreadable_btn");
  remove_unreadable_btn_->set_colors("transparent", "surface2", "red", "border");
  cancel_unreadable_btn_ =
      new FlatButton(unreadable_row_, QStringLiteral("ОТМЕНА"), 80, 24, 9, sans(9, Weight::bold));
  cancel_unreadable_btn_->setObjectName("cancel_unreadable_btn");
  cancel_unreadable_btn_->set_colors("transparent", "surface2", "muted", "border");
  QObject::connect(remove_unreadable_btn_, &QAbstractButton::clicked, this,
                   [this] { _remove_unreadable_subscriptions(); });
  QObject::connect(cancel_unreadable_btn_, &QAbstractButton::clicked, this, [this] {
    confirming_removal_ = false;
    update_unreadable_row();
  });
  row->addWidget(unreadable_note_, 1);
  row->addWidget(remove_unreadable_btn_);
  row->addWidget(cancel_unreadable_btn_);
  unreadable_row_->hide();
  page->addWidget(unreadable_row_);
}

void ServersPage::build_card_menu() {
  _card_menu = make_popup_menu(this);
  _card_menu->setObjectName("card_menu");
  menu_select_ = _card_menu->addAction(QStringLiteral("Выбрать узел"));
  menu_copy_ = _card_menu->addAction(QStringLiteral("Копировать ссылку"));
  menu_check_ = _card_menu->addAction(QStringLiteral("Проверить через узел"));
  _card_menu->addSeparator();
  menu_delete_ = _card_menu->addAction(QStringLiteral("Удалить узел"));
  QObject::connect(menu_select_, &QAction::triggered, this, [this] { _ctx_select(); });
  QObject::connect(menu_copy_, &QAction::triggered, this, [this] { _ctx_copy(); });
  QObject::connect(menu_check_, &QAction::triggered, this, [this] { _ctx_check_through_node(); });
  QObject::connect(menu_delete_, &QAction::triggered, this, [this] { _ctx_delete(); });
}

// ---- Import panel ----

void ServersPage::set_box_text(const QString& text) {
  setting_box_ = true;
  panel_->box()->setPlainText(text);
  panel_->box()->moveCursor(QTextCursor::End);
  setting_box_ = false;
}

void ServersPage::_on_import_text_change() {
  if (_import_job) ctx_.timers().cancel(*_import_job);
  _import_job = ctx_.timers().after(PREVIEW_DELAY_MS, [this] {
    _import_job.reset();
    _refresh_import_preview();
  });
}

void ServersPage::_refresh_import_preview() {
  if (_import_job) {
    ctx_.timers().cancel(*_import_job);
    _import_job.reset();
  }
  engine::Application* a = app();
  const ImportPreview view =
      build_import_preview(utf8(panel_->box()->toPlainText()), a && a->subscriptions_running());
  preview_fetching_ = view.subscription && !view.button.enabled;
  panel_->show_preview(view);
}

void ServersPage::_paste_to_import() {
  const QString text = ctx_.seams().clipboard->text().trimmed();
  if (text.isEmpty()) {
    ctx_.toast(QStringLiteral("Буфер обмена пуст"), app::Tone::warning, 1800);
    return;
  }
  const QString current = panel_->box()->toPlainText();
  set_box_text(current.trimmed().isEmpty() ? text : current + "\n" + text);
  _refresh_import_preview();
}

void ServersPage::_clear_import() {
  set_box_text(QString());
  _refresh_import_preview();
}

void ServersPage::_pick_config_file() {
  engine::Application* a = app();
  if (!a) return;
  QString start;
  std::optional<std::string> stored = a->settings().import_dir();
  if (stored && !stored->empty() && QFileInfo(qstr(*stored)).isDir()) {
    start = qstr(*stored);
  } else {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    start = !desktop.isEmpty() && QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
  }

  std::optional<QString> chosen;
  try {
    chosen = ctx_.seams().file_dialog->open_file(
        window(), QStringLiteral("Выберите конфиг sing-box"), start,
        QStringLiteral(
            "Конфиг sing-box (*.json);;Текст и подписки (*.txt *.conf *.yaml *.yml);;Все файлы (*.*)"));
  } catch (const std::exception& e) {
    log_line(std::string("Диалог файла не открылся: ") + e.what());
    return;
  }
  if (!chosen || chosen->isEmpty()) return;

  const std::filesystem::path path = to_path(*chosen);
  std::string error;
  std::optional<std::string> content = read_import_file(path, error);
  if (!content) {
    ctx_.toast(qstr("Файл не прочитан: " + utf8_prefix(error, 30)), app::Tone::error, 2600);
    return;
  }
  if (trim_ws(*content).empty()) {
    ctx_.toast(QStringLiteral("Файл пустой"), app::Tone::warning, 2000);
    return;
  }

  // Remembering the folder is a convenience: a failed save says nothing.
  auto& settings = a->settings();
  settings.set_import_dir(utf8(folder_text(path.parent_path())));
  (void)settings.save();

  set_box_text(qstr(*content));
  _refresh_import_preview();
  const QString name = QFileInfo(*chosen).fileName();
  ctx_.toast(QStringLiteral("Загружен: ") + qstr(utf8_prefix(utf8(name), 26)), app::Tone::accent, 2200);
}

void ServersPage::_import_servers() {
  engine::Application* a = app();
  if (!a) return;
  const std::string text = utf8(panel_->box()->toPlainText());
  if (auto address = subscription_url(text)) {
    _load_subscription(address->url);
    return;
  }
  // The engine saves, refreshes the active node's display and redraws the list when it added any.
  ImportOutcome outcome = a->import_text(text, false);
  nodes::Toast message = import_toast(outcome);
  if (outcome.added == 0) {
    ctx_.toast(qstr(message.text), message.tone, message.duration_ms);
    return;
  }
  _clear_import();
  ctx_.toast(qstr(message.text), message.tone, message.duration_ms);
  // The measurement announces itself with a toast of its own; it starts once the summary has
  // been on screen for its whole time, so the summary stays readable.
  if (ping_after_import_) ctx_.timers().cancel(*ping_after_import_);
  ping_after_import_ = ctx_.timers().after(message.duration_ms, [this] {
    ping_after_import_.reset();
    if (auto* later = app()) later->ping_all();
  });
}

// ---- Subscriptions ----

void ServersPage::_load_subscription(const std::string& url) {
  engine::Application* a = app();
  if (!a) return;
  // The outcome may come after the page is gone (the program closing while the fetch runs).
  QPointer<ServersPage> self(this);
  const bool started = a->subscribe(url, [self, url](const engine::SubscriptionOutcome& outcome) {
    if (!self) return;
    // A loaded subscription leaves the box; a failed one stays there to be tried again, and
    // whatever was typed meanwhile stays too.
    const auto in_box = subscription_url(utf8(self->panel_->box()->toPlainText()));
    if (!outcome.failed() && in_box && in_box->url == url) self->set_box_text(QString());
    self->show_subscription_outcome(outcome);
  });
  if (!started) {
    ctx_.toast(QStringLiteral("Подписки уже загружаются"), app::Tone::warning, 2000);
    return;
  }
  _refresh_import_preview();
  update_subscriptions_button();
}

void ServersPage::_refresh_subscriptions() {
  engine::Application* a = app();
  if (!a) return;
  QPointer<ServersPage> self(this);
  const bool started = a->refresh_subscriptions([self](const engine::SubscriptionOutcome& outcome) {
    if (self) self->show_subscription_outcome(outcome);
  });
  if (!started) {
    if (a->subscriptions_running())
      ctx_.toast(QStringLiteral("Подписки уже загружаются"), app::Tone::warning, 2000);
    return;
  }
  _refresh_import_preview();
  update_subscriptions_button();
}

void ServersPage::show_subscription_outcome(const engine::SubscriptionOutcome& outcome) {
  ctx_.toast(qstr(outcome.toast.text), outcome.toast.tone, outcome.toast.duration_ms);
  _refresh_import_preview();
  update_subscriptions_button();
}

void ServersPage::update_unreadable_row() {
  engine::Application* a = app();
  if (!unreadable_row_) return;
  const auto lost = a ? a->unreadable_subscriptions() : std::vector<UnreadableSubscription>{};
  if (lost.empty()) confirming_removal_ = false;
  unreadable_row_->setVisible(!lost.empty());
  if (lost.empty()) return;
  int nodes = 0;
  std::string text;
  for (const auto& one : lost) {
    nodes += one.nodes;
    text += (text.empty() ? "" : "\n") + engine::unreadable_subscription_text(one);
  }
  if (confirming_removal_) {
    text =
        std::string(lost.size() == 1 ? "Удалить эту подписку и её узлы" : "Удалить эти подписки и их узлы") +
        " (" + std::to_string(nodes) + ")? Остальные узлы останутся";
  }
  unreadable_note_->setText(qstr(text));
  remove_unreadable_btn_->setText(confirming_removal_ ? QStringLiteral("ДА, УДАЛИТЬ")
                                                      : QStringLiteral("УДАЛИТЬ ИХ УЗЛЫ"));
  cancel_unreadable_btn_->setVisible(confirming_removal_);
}

void ServersPage::_remove_unreadable_subscriptions() {
  engine::Application* a = app();
  if (!a) return;
  if (!confirming_removal_) {
    confirming_removal_ = true;
    update_unreadable_row();
    return;
  }
  confirming_removal_ = false;
  const UnreadableRemoval removed = a->remove_unreadable_subscriptions();
  if (removed.refused) {
    ctx_.toast(QStringLiteral("Нельзя удалить активный узел"), app::Tone::warning, 1800);
  } else if (!removed.save_error.empty()) {
    ctx_.toast(qstr("Не удалось сохранить servers.json: " + removed.save_error), app::Tone::error, 3200);
  } else if (removed.subscriptions > 0) {
    ctx_.toast(qstr("Удалено нечитаемых подписок: " + std::to_string(removed.subscriptions) +
                    ", их узлов: " + std::to_string(removed.nodes)),
               app::Tone::success, 2400);
  }
  update_unreadable_row();
}

void ServersPage::update_subscriptions_button() {
  engine::Application* a = app();
  update_unreadable_row();
  if (!refresh_subs_btn_) return;
  const bool any = a && !a->subscriptions().empty();
  const bool running = a && a->subscriptions_running();
  refresh_subs_btn_->setVisible(any);
  refresh_subs_btn_->setEnabled(any && !running);
  if (preview_fetching_ && !running) _refresh_import_preview();
  if (running) {
    refresh_subs_btn_->set_colors("transparent", "transparent", "muted2", "border");
  } else {
    refresh_subs_btn_->set_colors("transparent", "surface2", "pink", "border");
  }
}

// ---- Node list ----

engine::Application* ServersPage::app() {
  return ctx_.engine().application();
}

bool ServersPage::busy() {
  engine::Application* a = app();
  if (!a) return false;
  AppState& state = a->state();
  return state.is_connected.load() || state._connecting.load();
}

void ServersPage::_render_server_list() {
  if (_search_job) {
    ctx_.timers().cancel(*_search_job);
    _search_job.reset();
  }
  engine::Application* a = app();
  if (!list_ || !a) return;
  AppState& state = a->state();
  std::vector<ServerNode> servers;
  std::map<std::string, std::optional<int>> pings;
  std::set<std::string> failed;
  {
    std::lock_guard lock(state._state_lock);
    servers = state.servers;
    pings = state._pings;
    failed = state._failed_nodes;
  }
  const std::string query = utf8(_search_entry->text());
  NodeListInput in;
  in.servers = &servers;
  in.active = state.active_server_idx.load();
  in.pings = &pings;
  in.failed = &failed;
  std::map<std::string, RealDelayMark> real_delays;
  for (const auto& [key, r] : a->real_delays()) real_delays[key] = RealDelayMark{false, true, r.ms};
  for (const auto& key : real_delay_pending_) real_delays[key].measuring = true;
  in.real_delays = &real_delays;
  in.busy = busy();
  in.auto_node = state.auto_node_mode.load();
  in.query = query;
  NodeListView view = build_node_list(in);
  if (view.active != in.active) state.active_server_idx = view.active;

  _list_title->setText(qstr(view.title));
  list_->rebuild(view);
  update_subscriptions_button();
}

void ServersPage::_on_search_change() {
  if (_search_job) ctx_.timers().cancel(*_search_job);
  _search_job = ctx_.timers().after(SEARCH_DELAY_MS, [this] {
    _search_job.reset();
    _render_server_list();
  });
}

void ServersPage::_refresh_ping_labels() {
  engine::Application* a = app();
  if (!list_ || !a || list_->ping_labels().empty()) return;
  const auto pings = a->state().pings_copy();
  for (const auto& [key, card] : list_->ping_labels()) {
    if (!card) continue;
    auto it = pings.find(key);
    const std::optional<int> ms = it == pings.end() ? std::nullopt : it->second;
    card->set_ping(qstr(ping_text(ms)),
                   resolve_color(latency_color(ms ? std::optional<long long>(*ms) : std::nullopt)));
  }
}

void ServersPage::select_node(int index) {
  if (auto* a = app()) a->select_node(index);
}

void ServersPage::delete_node(int index) {
  if (auto* a = app()) a->delete_node(index);
}

void ServersPage::open_card_menu(int index, const QPoint& global_pos) {
  _show_card_menu(index, global_pos);
}

void ServersPage::_show_card_menu(int index, const QPoint& global_pos) {
  engine::Application* a = app();
  if (!a) return;
  AppState& state = a->state();
  int count = 0;
  {
    std::lock_guard lock(state._state_lock);
    count = static_cast<int>(state.servers.size());
  }
  _ctx_index = index;
  CardMenuState menu = card_menu_state(index, count, state.active_server_idx.load(), busy());
  menu_select_->setEnabled(menu.select_enabled);
  menu_copy_->setEnabled(menu.copy_enabled);
  menu_delete_->setEnabled(menu.delete_enabled);
  menu_check_->setEnabled(!a->real_delay_running());
  _card_menu->popup(global_pos);
}

void ServersPage::_ctx_select() {
  select_node(_ctx_index);
}

void ServersPage::_ctx_delete() {
  delete_node(_ctx_index);
}

void ServersPage::_ctx_check_through_node() {
  _check_through_nodes({_ctx_index});
}

void ServersPage::_check_through_nodes(const std::vector<int>& indices) {
  engine::Application* a = app();
  if (!a || a->real_delay_running()) return;
  std::set<std::string> keys;
  {
    std::lock_guard lock(a->state()._state_lock);
    for (int i : indices)
      if (i >= 0 && i < static_cast<int>(a->state().servers.size()))
        keys.insert(_server_key(a->state().servers[static_cast<std::size_t>(i)]));
  }
  // Each result reaches the card showing that node as it comes; the page may be rebuilt meanwhile.
  QPointer<ServersPage> self(this);
  auto show = [self](const std::string& key, const RealDelayMark& mark) {
    if (!self || !self->list_) return;
    auto [from, to] = self->list_->ping_labels().equal_range(key);
    for (auto it = from; it != to; ++it)
      if (it->second)
        it->second->set_real_delay(qstr(real_delay_text(mark)), resolve_color(real_delay_color(mark)));
  };
  const bool started = a->measure_real_delay(
      indices,
      [self, show](const std::string& key, const engine::RealDelayResult& r) {
        if (!self) return;
        self->real_delay_pending_.erase(key);
        show(key, RealDelayMark{false, true, r.ms});
      },
      [self] {
        if (!self) return;
        self->real_delay_pending_.clear();
        self->real_delay_btn_->setEnabled(true);
      });
  if (!started) return;
  real_delay_pending_.insert(keys.begin(), keys.end());
  real_delay_btn_->setEnabled(false);
  for (const auto& key : keys) show(key, RealDelayMark{true, false, std::nullopt});
}

void ServersPage::_ctx_copy() {
  engine::Application* a = app();
  if (!a) return;
  AppState& state = a->state();
  std::optional<ServerNode> node;
  {
    std::lock_guard lock(state._state_lock);
    if (_ctx_index >= 0 && _ctx_index < static_cast<int>(state.servers.size()))
      node = state.servers[_ctx_index];
  }
  if (!node) return;
  ctx_.seams().clipboard->set_text(qstr(build_vless_uri(*node)));
  ctx_.toast(QStringLiteral("Ссылка скопирована в буфер"), app::Tone::success, 1800);
}

// ---- NodeDisplay ----

void ServersPage::_refresh_active_server_info() {
  if (engine::ConnectionView* status = ctx_.displays().connect) status->_refresh_active_server_info();
}

void ServersPage::_render_visible_server_list() {
  if (ctx_.active_page() == key()) _render_server_list();
}

}  // namespace korvi::ui
