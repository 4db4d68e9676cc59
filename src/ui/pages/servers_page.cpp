/*
 * Runs the import box, the search and the list of stored nodes, and shows what the engine reports
 * back. Typed, pasted or loaded text lands in the box, is previewed, and goes to the engine as a
 * subscription address or as node text. box_edits_ counts the box's changes, and a kept copy of
 * its text is current while its recorded count still matches. Large texts are inserted, read and
 * cleared in slices or on a worker, so the window keeps responding. The list works on positions
 * from shown_positions(), which cards() turns into card views.
 */
#include "ui/pages/servers_page.h"

#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <utility>

#include "app/format.h"
#include "app/log.h"
#include "app/text.h"
#include "nodes/bulk_import.h"
#include "nodes/node_import.h"
#include "nodes/settings.h"
#include "nodes/subscription_url.h"
#include "ui/pages/import_panel.h"
#include "ui/servers_model/import_preview.h"
#include "ui/servers_model/node_list_view.h"
#include "ui/shell/engine_port.h"
#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "ui/style/theme.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/label_style.h"

namespace korvi::ui {

using app::log_line, app::trim_ws, app::utf8_prefix;
using nodes::ImportOutcome, nodes::ServerNode, nodes::UnreadableRemoval, nodes::UnreadableSubscription,
    nodes::_server_key, nodes::import_toast, nodes::read_import_file, nodes::subscription_url;

namespace {

std::string utf8(const QString& text) {
  return text.toStdString();
}

// Goes through char8_t so that the path is read as UTF-8. Built from a plain char string, a
// Cyrillic folder name could be taken for the system's narrow encoding on Windows.
std::filesystem::path to_path(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::filesystem::path(std::u8string(bytes.begin(), bytes.end()));
}

QString folder_text(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(s.data()), static_cast<qsizetype>(s.size()));
}

}  // namespace

// The order matters at the end: the page enters itself in the displays after the list and its
// model exist, since calls that arrive that way reach for both. The closing preview sets the panel
// up for the empty box.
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

  ImportBox* box = panel_->box();
  QObject::connect(box, &QPlainTextEdit::textChanged, this, [this] {
    // Counts changes made by the program too; setting_box_ holds back the delayed preview but not
    // the count. The kept copies of the text rely on that to notice that they are out of date.
    ++box_edits_;
    if (!setting_box_) _on_import_text_change();
  });
  box->set_large_paste(static_cast<qsizetype>(BACKGROUND_IMPORT_BYTES), [this](const QString& text) {
    paste_large(text);
    return true;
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

  model_ = new NodeListModel(*this, this);
  list_ = new NodeList(this, *model_, *this);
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
  // Gives the slot back if it still points here, so a page that has taken it over since is not
  // unhooked.
  if (ctx_.displays().nodes == this) ctx_.displays().nodes = nullptr;
  if (ctx_.displays().ping_labels == this) ctx_.displays().ping_labels = nullptr;
  // The callbacks of these four timers hold a bare this, so they have to be cancelled before the
  // page goes. Callbacks that are not kept in a member check a QPointer instead.
  for (auto* job : {&_import_job, &_search_job, &ping_after_import_, &box_fill_job_}) {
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
  _search_entry->setClearButtonEnabled(true);
  // Deleting the last character by hand fires this handler and the one below; the second call
  // merely restarts the delay.
  QObject::connect(_search_entry, &QLineEdit::textEdited, this, [this] { _on_search_change(); });
  // The clear button empties the field without an edit of the user's.
  QObject::connect(_search_entry, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text.isEmpty()) _on_search_change();
  });

  search_menu_ = make_popup_menu(this);
  search_menu_->setObjectName("search_menu");
  search_paste_ = search_menu_->addAction(QStringLiteral("📋 Вставить"));
  search_menu_->addSeparator();
  search_clear_ = search_menu_->addAction(QStringLiteral("🗑 Очистить"));
  search_menu_->addSeparator();
  // An action group is exclusive by default, so checking one order unchecks the other.
  auto* order = new QActionGroup(search_menu_);
  stored_order_ = search_menu_->addAction(QStringLiteral("≡ Порядок списка"));
  ping_order_ = search_menu_->addAction(QStringLiteral("⚡ Сначала быстрые"));
  for (QAction* a : {stored_order_, ping_order_}) {
    a->setCheckable(true);
    order->addAction(a);
  }
  stored_order_->setChecked(true);
  QObject::connect(stored_order_, &QAction::triggered, this, [this] { set_sort_by_ping(false); });
  QObject::connect(ping_order_, &QAction::triggered, this, [this] { set_sort_by_ping(true); });
  // insert() puts the clipboard text at the cursor in place of the selection, so the rest of the
  // query stays.
  QObject::connect(search_paste_, &QAction::triggered, this, [this] {
    const QString text = ctx_.seams().clipboard->text();
    if (!text.isEmpty()) _search_entry->insert(text);
    _on_search_change();
  });
  QObject::connect(search_clear_, &QAction::triggered, this, [this] {
    _search_entry->clear();
    _on_search_change();
  });
  QObject::connect(_search_entry, &QWidget::customContextMenuRequested, this,
                   [this](const QPoint& at) { search_menu_->popup(_search_entry->mapToGlobal(at)); });

  ping_all_btn_ = new FlatButton(this, QStringLiteral("⚡  ПИНГ ВСЕ"), 116, 34, 11, sans(11, Weight::bold));
  ping_all_btn_->setObjectName("ping_all_btn");
  ping_all_btn_->set_colors("surface", "surface2", "pink", "accent2");
  QObject::connect(ping_all_btn_, &QAbstractButton::clicked, this, [this] { ctx_.engine().ping_all(); });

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
  // Stays hidden until update_subscriptions_button() finds that the engine has subscriptions.
  refresh_subs_btn_->hide();
  QObject::connect(refresh_subs_btn_, &QAbstractButton::clicked, this, [this] { _refresh_subscriptions(); });
  real_delay_btn_ =
      new FlatButton(this, QStringLiteral("⚡  ПРОВЕРИТЬ ВСЕ ЧЕРЕЗ УЗЛЫ"), 214, 24, 9, sans(9, Weight::bold));
  real_delay_btn_->setObjectName("real_delay_btn");
  real_delay_btn_->set_colors("transparent", "surface2", "pink", "border");
  QObject::connect(real_delay_btn_, &QAbstractButton::clicked, this, [this] {
    // Takes the count from the engine and not the shown rows, so nodes filtered out by the search
    // are checked as well. A count of 3 gives positions 0, 1 and 2.
    std::vector<int> all(static_cast<std::size_t>(ctx_.engine().node_view_state().count));
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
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
  // Takes back the first press of the removal button; the row returns to its list of unreadable
  // subscriptions.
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

// The actions carry no index of their own: they work on _ctx_index, which _show_card_menu() sets
// before the menu opens.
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
  // A fill still under way would go on adding its slices behind the new text.
  stop_box_fill();
  setting_box_ = true;
  panel_->box()->setPlainText(text);
  panel_->box()->moveCursor(QTextCursor::End);
  setting_box_ = false;
  // Comes last because setPlainText() has just raised box_edits_; recorded any earlier, the copy
  // would already look outdated.
  keep_box_source(text);
}

// Hands large buffers to a worker so that their release does not hold up the window. Both
// arguments come by value: the caller gives up its reference, and the memory goes back when the
// last holder lets go. Small ones are simply released on return.
void ServersPage::free_in_background(QString text, std::shared_ptr<const std::string> bytes) {
  // Tens of megabytes take milliseconds to hand back.
  const auto large = static_cast<qsizetype>(BACKGROUND_IMPORT_BYTES);
  if (text.size() < large && (!bytes || bytes->size() < BACKGROUND_IMPORT_BYTES)) return;
  ctx_.engine().run_in_background(
      [text = std::move(text), bytes = std::move(bytes)]() mutable {
        text = QString();
        bytes.reset();
      },
      [] {});
}

// Records the text that the box is known to hold, which spares a toPlainText() later. Call it
// after the box has changed: with box_edits_ at 7 the copy counts as current until a keystroke
// makes it 8. The old UTF-8 form is moved out and left null, so box_utf8() makes a new one.
void ServersPage::keep_box_source(const QString& text) {
  free_in_background(std::move(box_source_), std::move(box_utf8_));
  box_source_ = text;
  box_source_in_utf8_ = false;
  box_source_edits_ = box_edits_;
}

QString ServersPage::box_qtext() const {
  // During a fill the document holds just the slices put in so far, so the answer is the whole
  // text on its way in.
  if (box_fill_) return *box_fill_;
  // The box was changed after the copy was recorded, so the document is the source that counts.
  if (box_source_edits_ != box_edits_) return panel_->box()->toPlainText();
  // box_utf8() has dropped the UTF-16 copy of a large text; it is rebuilt here from the bytes, at
  // the cost of a conversion.
  if (box_source_in_utf8_)
    return QString::fromUtf8(box_utf8_->data(), static_cast<qsizetype>(box_utf8_->size()));
  return box_source_;
}

// Gives the box's text as UTF-8 and converts again only when box_edits_ has moved. The shared
// pointer lets a worker go on reading its bytes after the box has changed and the member has been
// replaced.
std::shared_ptr<const std::string> ServersPage::box_utf8() {
  if (!box_utf8_ || box_utf8_edits_ != box_edits_) {
    auto fresh = std::make_shared<const std::string>(utf8(box_qtext()));
    free_in_background(QString(), std::exchange(box_utf8_, std::move(fresh)));
    box_utf8_edits_ = box_edits_;
    // A large text is kept once: as the bytes every reading takes.
    if (box_source_edits_ == box_edits_ &&
        box_source_.size() >= static_cast<qsizetype>(BACKGROUND_IMPORT_BYTES)) {
      // Dropped only while the copy matches the box, since box_qtext() will then answer from the
      // bytes just made.
      free_in_background(std::move(box_source_), nullptr);
      box_source_ = QString();
      box_source_in_utf8_ = true;
    }
  }
  return box_utf8_;
}

void ServersPage::paste_large(const QString& text) {
  // The pasted text replaces the selection, as a paste does; the whole goes in a slice at a time.
  const QTextCursor cursor = panel_->box()->textCursor();
  const QString current = box_qtext();
  // Clamped because the cursor's positions belong to the document while current may be the longer
  // text of a running fill. With "abcdef", a selection from 2 to 4 and "XY" pasted, the result is
  // "abXYef".
  const auto from = std::clamp<qsizetype>(cursor.selectionStart(), 0, current.size());
  const auto to = std::clamp<qsizetype>(cursor.selectionEnd(), from, current.size());
  fill_box(current.left(from) + text + current.mid(to));
}

void ServersPage::_on_import_text_change() {
  // Each edit restarts the wait, so a burst of typing leads to one preview after the last key.
  if (_import_job) ctx_.timers().cancel(*_import_job);
  _import_job = ctx_.timers().after(PREVIEW_DELAY_MS, [this] {
    _import_job.reset();
    _refresh_import_preview();
  });
}

// Previews what the box holds now. A waiting preview is cancelled first, as it would repeat the
// same work a moment later.
void ServersPage::_refresh_import_preview() {
  if (_import_job) {
    ctx_.timers().cancel(*_import_job);
    _import_job.reset();
  }
  const std::shared_ptr<const std::string> text = box_utf8();
  const bool fetching = ctx_.engine().subscriptions_running();
  // Raised for small texts too: if a large paste is still being read when the box is cleared, the
  // worker's late preview carries an older number and is dropped.
  const int generation = ++preview_generation_;
  if (text->size() < BACKGROUND_IMPORT_BYTES) {
    show_import_preview(build_import_preview(*text, fetching));
    return;
  }
  // A large paste is read for its preview on a worker; only the latest text's preview is shown.
  auto view = std::make_shared<ImportPreview>();
  QPointer<ServersPage> self(this);
  // The worker writes to the shared view alone. The second function touches widgets, so it has to
  // be called on the UI thread, and it checks self because the page may have gone by then.
  ctx_.engine().run_in_background([view, text, fetching] { *view = build_import_preview(*text, fetching); },
                                  [self, view, generation] {
                                    if (self && generation == self->preview_generation_)
                                      self->show_import_preview(*view);
                                  });
}

void ServersPage::show_import_preview(const ImportPreview& view) {
  // Remembers that the preview shows a subscription whose button is off, so that
  // update_subscriptions_button() can redo it once loading has ended.
  preview_fetching_ = view.subscription && !view.button.enabled;
  panel_->show_preview(view);
}

void ServersPage::_paste_to_import() {
  const QString text = ctx_.seams().clipboard->text().trimmed();
  if (text.isEmpty()) {
    ctx_.toast(QStringLiteral("Буфер обмена пуст"), app::Tone::warning, 1800);
    return;
  }
  // A paste while a long one still goes in adds to all of it, not to the part already there.
  const QString current = box_qtext();
  // A box with nothing but whitespace is replaced; otherwise the paste starts on a line of its
  // own, so "a" and a pasted "b" become "a\nb".
  fill_box(current.trimmed().isEmpty() ? text : current + "\n" + text);
}

// Replaces the whole text of the box; callers that want to add must pass the old text along. The
// limit counts UTF-16 units here and UTF-8 bytes in the preview and the import, so a mostly
// Cyrillic text can be short enough to go in at once and still be read on a worker.
void ServersPage::fill_box(QString text) {
  stop_box_fill();
  if (text.size() < static_cast<qsizetype>(BACKGROUND_IMPORT_BYTES)) {
    set_box_text(text);
    _refresh_import_preview();
    return;
  }
  // A large text goes into the box a slice per turn of the event loop: the document builds its
  // blocks at about 75 ms per megabyte, which at once would freeze the window.
  QPlainTextEdit* box = panel_->box();
  // Has to come before box_fill_ is set: set_box_text() stops the running fill and would throw the
  // new one away.
  set_box_text(QString());
  // Without this the slices would pile up in the undo history. The box is also read-only
  // meanwhile, so nothing can be typed between two slices; stop_box_fill() restores both.
  box->setUndoRedoEnabled(false);
  box->setReadOnly(true);
  box_fill_ = std::make_shared<QString>(std::move(text));
  box_fill_at_ = 0;
  box_fill_job_ = ctx_.timers().after(0, [this] { fill_box_slice(); });
}

void ServersPage::fill_box_slice() {
  // This timer has fired, so its handle is dropped before anything could try to cancel it.
  box_fill_job_.reset();
  QPlainTextEdit* box = panel_->box();
  const qsizetype left = box_fill_->size() - box_fill_at_;
  const qsizetype take = std::min<qsizetype>(left, BOX_FILL_SLICE_CHARS);
  setting_box_ = true;
  // Writes through a cursor of its own: read-only stops the user's typing but not a QTextCursor. A
  // text of two and a half slices takes three turns, the last with the remaining half.
  QTextCursor end(box->document());
  end.movePosition(QTextCursor::End);
  end.insertText(box_fill_->mid(box_fill_at_, take));
  setting_box_ = false;
  box_fill_at_ += take;
  if (box_fill_at_ < box_fill_->size()) {
    box_fill_job_ = ctx_.timers().after(0, [this] { fill_box_slice(); });
    return;
  }
  // Taken before stop_box_fill() lets go of the text. QString shares its data, so this copies no
  // characters.
  const QString filled = *box_fill_;
  stop_box_fill();
  box->moveCursor(QTextCursor::End);
  keep_box_source(filled);
  // Its own turn of the event loop: the preview makes the text's UTF-8 form first.
  _import_job = ctx_.timers().after(0, [this] {
    _import_job.reset();
    _refresh_import_preview();
  });
}

// Ends a fill and leaves the slices already inserted in the box, so callers set the text
// afterwards. It may be called when nothing is being filled: the read-only and undo settings are
// touched only if a fill was under way.
void ServersPage::stop_box_fill() {
  if (box_fill_job_) ctx_.timers().cancel(*box_fill_job_);
  box_fill_job_.reset();
  if (!box_fill_) return;
  box_fill_.reset();
  panel_->box()->setReadOnly(false);
  panel_->box()->setUndoRedoEnabled(true);
}

void ServersPage::_clear_import() {
  if (panel_->box()->document()->characterCount() >= static_cast<int>(BACKGROUND_IMPORT_BYTES)) {
    drop_large_document();
    // The document swap goes round set_box_text(), so the empty text is recorded here; otherwise
    // box_qtext() could go on answering with the old one.
    keep_box_source(QString());
  } else {
    set_box_text(QString());
  }
  _refresh_import_preview();
}

void ServersPage::drop_large_document() {
  // Clearing a 10 MB document takes half a frame, and the window's repaint lands in the same turn:
  // an empty document takes its place at once, and the old one is emptied a slice per turn.
  stop_box_fill();
  ImportBox* box = panel_->box();
  QTextDocument* old = box->document();
  auto* fresh = new QTextDocument(box);
  // QPlainTextEdit works only with a document that has this layout, so it must be set before
  // setDocument(). The font, text option and margin are carried over to keep the box looking the
  // same.
  fresh->setDocumentLayout(new QPlainTextDocumentLayout(fresh));
  fresh->setDefaultFont(old->defaultFont());
  fresh->setDefaultTextOption(old->defaultTextOption());
  fresh->setDocumentMargin(old->documentMargin());
  // Taken from the editor first: it deletes a document of its own that it lets go.
  old->setParent(this);
  setting_box_ = true;
  box->setDocument(fresh);
  setting_box_ = false;
  // With undo on, the removed text would be kept in the history and the memory would not shrink.
  old->setUndoRedoEnabled(false);
  drop_document_slice(old);
}

// Shortens the old document by one slice and books the next turn until it is empty, then deletes
// it. The timer is not kept in a member, so the destructor cannot cancel it; the two QPointers end
// the chain if the page or the document goes first.
void ServersPage::drop_document_slice(QPointer<QTextDocument> old) {
  ctx_.timers().after(0, [self = QPointer<ServersPage>(this), old] {
    if (!self || !old) return;
    if (old->isEmpty()) {
      delete old.data();
      return;
    }
    QTextCursor cursor(old.data());
    cursor.movePosition(QTextCursor::End);
    // Selects backwards from the end, and the lower bound of 0 makes the last, shorter slice work:
    // with 100 characters left the selection runs from 100 to 0.
    cursor.setPosition(std::max(0, cursor.position() - static_cast<int>(BOX_FILL_SLICE_CHARS)),
                       QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    self->drop_document_slice(old);
  });
}

void ServersPage::_pick_config_file() {
  QString start;
  std::optional<std::string> stored = ctx_.engine().import_dir();
  // The remembered folder may have been removed or renamed since; then the dialog starts on the
  // desktop, or in the home folder if there is no desktop.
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
  // Closing the dialog without a choice ends here, without a toast and with the box unchanged.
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
  ctx_.engine().remember_import_dir(utf8(folder_text(path.parent_path())));

  // The file replaces what was in the box, unlike a paste from the button, which adds to it.
  fill_box(qstr(*content));
  const QString name = QFileInfo(*chosen).fileName();
  ctx_.toast(QStringLiteral("Загружен: ") + qstr(utf8_prefix(utf8(name), 26)), app::Tone::accent, 2200);
}

void ServersPage::_import_servers() {
  // While slices go in, box_edits_ keeps rising, so the count noted below would not match at the
  // end and the imported text would stay in the box.
  if (box_fill_) {
    ctx_.toast(QStringLiteral("Текст ещё вставляется"), app::Tone::warning, 1800);
    return;
  }
  const std::shared_ptr<const std::string> text = box_utf8();
  // Asked first, because an address has to be fetched; the rest is read as node text.
  if (auto address = subscription_url(*text)) {
    _load_subscription(address->url);
    return;
  }
  if (text->size() < BACKGROUND_IMPORT_BYTES) {
    // The engine saves, refreshes the active node's display and redraws the list when it added any.
    show_import_outcome(ctx_.engine().import_text(*text), true);
    return;
  }
  // A large paste is read off the UI thread; the box is emptied after only if it still holds it.
  QPointer<ServersPage> self(this);
  // Noted before the worker starts. If the user edits the box meanwhile, the counts differ and
  // show_import_outcome() leaves the new text alone.
  const std::uint64_t edits = box_edits_;
  const bool started =
      ctx_.engine().import_text_in_background(*text, [self, edits](const ImportOutcome& outcome) {
        if (self) self->show_import_outcome(outcome, self->box_edits_ == edits);
      });
  if (!started) ctx_.toast(QStringLiteral("Импорт уже идёт"), app::Tone::warning, 1800);
}

void ServersPage::show_import_outcome(const ImportOutcome& outcome, bool clear_box) {
  nodes::Toast message = import_toast(outcome);
  // Nothing was added, so the text stays in the box to be corrected and no measurement is started.
  if (outcome.added == 0) {
    ctx_.toast(qstr(message.text), message.tone, message.duration_ms);
    return;
  }
  ctx_.toast(qstr(message.text), message.tone, message.duration_ms);
  // Emptying a large box costs as much as a frame: it waits for a turn of the event loop of its own,
  // away from the list's redraw.
  if (clear_box) {
    QPointer<ServersPage> self(this);
    // The count is compared once more when the timer fires, so a key pressed between the toast and
    // the clearing saves the text.
    ctx_.timers().after(0, [self, edits = box_edits_] {
      if (self && self->box_edits_ == edits) self->_clear_import();
    });
  }
  // The measurement announces itself with a toast of its own; it starts once the summary has
  // been on screen for its whole time, so the summary stays readable.
  if (ping_after_import_) ctx_.timers().cancel(*ping_after_import_);
  ping_after_import_ = ctx_.timers().after(message.duration_ms, [this] {
    ping_after_import_.reset();
    ctx_.engine().ping_all();
  });
}

// ---- Subscriptions ----

void ServersPage::_load_subscription(const std::string& url) {
  // The outcome may come after the page is gone (the program closing while the fetch runs).
  QPointer<ServersPage> self(this);
  const bool started = ctx_.engine().subscribe(url, [self, url](const engine::SubscriptionOutcome& outcome) {
    if (!self) return;
    // A loaded subscription leaves the box; a failed one stays there to be tried again, and
    // whatever was typed meanwhile stays too.
    const auto in_box = subscription_url(utf8(self->panel_->box()->toPlainText()));
    // If the box holds another address by now, or the load failed, its text stays.
    if (!outcome.failed() && in_box && in_box->url == url) self->set_box_text(QString());
    self->show_subscription_outcome(outcome);
  });
  if (!started) {
    ctx_.toast(QStringLiteral("Подписки уже загружаются"), app::Tone::warning, 2000);
    return;
  }
  // Follows the successful start on purpose: the preview and the button both ask
  // subscriptions_running(), which should already tell of this load.
  _refresh_import_preview();
  update_subscriptions_button();
}

void ServersPage::_refresh_subscriptions() {
  QPointer<ServersPage> self(this);
  const bool started =
      ctx_.engine().refresh_subscriptions([self](const engine::SubscriptionOutcome& outcome) {
        if (self) self->show_subscription_outcome(outcome);
      });
  if (!started) {
    // A refusal while nothing is loading gets no toast, since the message would be untrue.
    if (ctx_.engine().subscriptions_running())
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

// Shows the unreadable subscriptions, one per line, or the question before their removal. It reads
// the engine's list anew at each call, so it can be called after any change.
void ServersPage::update_unreadable_row() {
  if (!unreadable_row_) return;
  const auto lost = ctx_.engine().unreadable_subscriptions();
  // With the list empty the question is withdrawn, so the next unreadable subscription does not
  // open at the confirming step.
  if (lost.empty()) confirming_removal_ = false;
  unreadable_row_->setVisible(!lost.empty());
  if (lost.empty()) return;
  int nodes = 0;
  std::string text;
  for (const auto& one : lost) {
    nodes += one.nodes;
    text += (text.empty() ? "" : "\n") + engine::unreadable_subscription_text(one);
  }
  // The question takes the place of the list and names the total: two subscriptions with 3 and 5
  // nodes ask about 8.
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

// Works in two presses: the first turns the row into a question, the second removes. The question
// is withdrawn before the removal, so a refused or failed attempt begins again at the first press.
void ServersPage::_remove_unreadable_subscriptions() {
  if (!confirming_removal_) {
    confirming_removal_ = true;
    update_unreadable_row();
    return;
  }
  confirming_removal_ = false;
  const UnreadableRemoval removed = ctx_.engine().remove_unreadable_subscriptions();
  // The first reason that applies is shown. If nothing was removed and no error came back, no
  // toast appears.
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
  update_unreadable_row();
  if (!refresh_subs_btn_) return;
  const bool any = ctx_.engine().has_subscriptions();
  const bool running = ctx_.engine().subscriptions_running();
  refresh_subs_btn_->setVisible(any);
  refresh_subs_btn_->setEnabled(any && !running);
  // The preview was drawn with its button off because of a load that is over now; redoing it lets
  // the button follow the new state.
  if (preview_fetching_ && !running) _refresh_import_preview();
  if (running) {
    refresh_subs_btn_->set_colors("transparent", "transparent", "muted2", "border");
  } else {
    refresh_subs_btn_->set_colors("transparent", "surface2", "pink", "border");
  }
}

// ---- Node list ----

std::vector<int> ServersPage::shown_positions(int count) {
  const std::string query = search_query(utf8(_search_entry->text()));
  std::vector<int> rows;
  std::vector<std::string> keys;
  if (query.empty() && !sort_by_ping_) {
    rows.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
    return rows;
  }
  rows.reserve(static_cast<std::size_t>(count));
  ctx_.engine().read_nodes([&](int i, const ServerNode& node) {
    if (!node_matches(node, query)) return;
    // rows and keys grow together, so the figure at index 1 belongs to the node in rows[1]: with
    // rows 2 and 5 that is node 5. A change that skips one of the two would give nodes the wrong
    // pings.
    rows.push_back(i);
    if (sort_by_ping_) keys.push_back(_server_key(node));
  });
  if (sort_by_ping_) {
    const std::vector<engine::NodeLive> figures = ctx_.engine().node_live(keys);
    std::vector<std::optional<int>> pings(figures.size());
    for (std::size_t i = 0; i < figures.size(); ++i) pings[i] = figures[i].ping;
    order_by_ping(rows, pings);
  }
  return rows;
}

void ServersPage::_render_server_list() {
  // This redraw already covers the waiting search, which would otherwise draw the list a second
  // time.
  if (_search_job) {
    ctx_.timers().cancel(*_search_job);
    _search_job.reset();
  }
  if (!list_) return;
  // Kept as a member because cards() builds its views from the same count, active node and busy
  // state.
  view_ = ctx_.engine().node_view_state();
  std::vector<int> rows = shown_positions(view_.count);
  _list_title->setText(qstr(korvi::ui::list_title(rows.size(), static_cast<std::size_t>(view_.count))));
  list_->show_auto_card(auto_card_view(view_.auto_node));
  list_->set_nothing_found(rows.empty());
  // The positions are moved into the model last; the title and the nothing-found note still need
  // them above.
  model_->reset(std::move(rows));
  update_subscriptions_button();
}

// Builds the views for the positions asked for. Nodes are copied out first, and their live figures
// are fetched in one call after the reading has ended. nodes, keys and figures share the index k,
// while the node's own position travels with it in the pair.
std::vector<NodeCardView> ServersPage::cards(const std::vector<int>& positions) {
  std::vector<std::pair<int, ServerNode>> nodes;
  nodes.reserve(positions.size());
  ctx_.engine().read_nodes(positions, [&](int i, const ServerNode& node) { nodes.emplace_back(i, node); });
  std::vector<std::string> keys;
  keys.reserve(nodes.size());
  for (const auto& [i, node] : nodes) keys.push_back(_server_key(node));
  const std::vector<engine::NodeLive> figures = ctx_.engine().node_live(keys);
  std::vector<NodeCardView> out;
  out.reserve(nodes.size());
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    NodeCardInput in;
    in.count = view_.count;
    in.active = view_.active;
    in.busy = view_.busy;
    in.auto_node = view_.auto_node;
    in.ping = figures[k].ping;
    in.failed = figures[k].failed;
    in.real_delay = real_delay_mark(keys[k], figures[k]);
    out.push_back(node_card_view(nodes[k].second, nodes[k].first, in));
  }
  return out;
}

std::vector<engine::NodeLive> ServersPage::live(const std::vector<std::string>& keys) {
  return ctx_.engine().node_live(keys);
}

std::optional<RealDelayMark> ServersPage::real_delay_mark(const std::string& key,
                                                          const engine::NodeLive& live) const {
  // A running check hides an earlier result, so a node measured before shows as being checked
  // again.
  if (real_delay_pending_.count(key)) return RealDelayMark{true, false, std::nullopt};
  if (live.real_delay) return RealDelayMark{false, true, live.real_delay->ms};
  return std::nullopt;
}

void ServersPage::_on_search_change() {
  // Starts the delay anew at each change, so the list is redrawn once typing pauses.
  if (_search_job) ctx_.timers().cancel(*_search_job);
  _search_job = ctx_.timers().after(SEARCH_DELAY_MS, [this] {
    _search_job.reset();
    _render_server_list();
  });
}

void ServersPage::focus_search() {
  if (ctx_.active_page() != key()) ctx_.switch_page(key());
  _search_entry->setFocus(Qt::ShortcutFocusReason);
  // With the old query selected, the next key replaces it.
  _search_entry->selectAll();
}

// Also ticks the matching menu entry, for callers other than the menu. setChecked() does not emit
// triggered, so this does not call itself again; asking for the order already in use skips the
// redraw.
void ServersPage::set_sort_by_ping(bool on) {
  (on ? ping_order_ : stored_order_)->setChecked(true);
  if (on == sort_by_ping_) return;
  sort_by_ping_ = on;
  _render_server_list();
}

// Goes to the model and not through _render_server_list(), so the positions are not worked out
// again here, even when sorting by ping.
void ServersPage::_refresh_ping_labels() {
  if (model_) model_->refresh_pings();
}

void ServersPage::select_node(int index) {
  ctx_.engine().select_node(index);
}

void ServersPage::delete_node(int index) {
  ctx_.engine().delete_node(index);
}

void ServersPage::enable_auto_node() {
  ctx_.engine().set_auto_node(true);
}

void ServersPage::open_card_menu(int index, const QPoint& global_pos) {
  _show_card_menu(index, global_pos);
}

void ServersPage::_show_card_menu(int index, const QPoint& global_pos) {
  // Read afresh instead of taken from view_, since the active node or the busy state may have
  // changed after the last redraw.
  const engine::NodeViewState now = ctx_.engine().node_view_state();
  // popup() returns before a choice is made, so the index has to outlive this call for the _ctx_
  // methods.
  _ctx_index = index;
  CardMenuState menu = card_menu_state(index, now.count, now.active, now.busy);
  menu_select_->setEnabled(menu.select_enabled);
  menu_copy_->setEnabled(menu.copy_enabled);
  menu_delete_->setEnabled(menu.delete_enabled);
  menu_check_->setEnabled(!ctx_.engine().real_delay_running());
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

// Starts a check of the given nodes and marks them as pending. One check runs at a time: a call
// during a running one does nothing.
void ServersPage::_check_through_nodes(const std::vector<int>& indices) {
  EnginePort& engine = ctx_.engine();
  if (engine.real_delay_running()) return;
  std::set<std::string> keys;
  // Results come back by key and not by position, so they still find their cards after sorting or
  // deleting. The set folds nodes with the same key into one.
  engine.read_nodes(indices, [&](int, const ServerNode& node) { keys.insert(_server_key(node)); });
  // Each result reaches the cards showing that node as it comes; the list may be redrawn meanwhile.
  QPointer<ServersPage> self(this);
  const bool started = engine.measure_real_delay(
      indices,
      [self](const std::string& key, const engine::RealDelayResult& r) {
        if (!self) return;
        self->real_delay_pending_.erase(key);
        self->model_->set_real_delay(key, RealDelayMark{false, true, r.ms});
      },
      [self] {
        if (!self) return;
        // Clears what is left, so a node that got no result does not stay marked as pending.
        self->real_delay_pending_.clear();
        self->real_delay_btn_->setEnabled(true);
      });
  if (!started) return;
  // The marks are set only for a check that has started. This order needs the results to arrive
  // after measure_real_delay() has returned, or the pending mark would cover them.
  real_delay_pending_.insert(keys.begin(), keys.end());
  real_delay_btn_->setEnabled(false);
  model_->set_real_delay(keys, RealDelayMark{true, false, std::nullopt});
}

void ServersPage::_ctx_copy() {
  const std::optional<std::string> link = ctx_.engine().node_share_link(_ctx_index);
  // Without a link the clipboard keeps its content and no toast appears.
  if (!link) return;
  ctx_.seams().clipboard->set_text(qstr(*link));
  ctx_.toast(QStringLiteral("Ссылка скопирована в буфер"), app::Tone::success, 1800);
}

// ---- NodeDisplay ----

void ServersPage::_refresh_active_server_info() {
  // The active node is shown by the connection display, so the request is passed on there; with
  // none registered nothing happens.
  if (engine::ConnectionView* status = ctx_.displays().connect) status->_refresh_active_server_info();
}

void ServersPage::_render_visible_server_list() {
  // Spares the work of a redraw while another page is open.
  if (ctx_.active_page() == key()) _render_server_list();
}

}  // namespace korvi::ui
