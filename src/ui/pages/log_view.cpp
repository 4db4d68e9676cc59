#include "ui/pages/log_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/shell/engine_port.h"
#include "ui/shell/page_context.h"
#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "ui/widgets/button.h"
#include "ui/widgets/label_style.h"

namespace korvi::ui {

namespace {

QString path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(text.data()), static_cast<qsizetype>(text.size()));
}

QPlainTextEdit* make_pane(QWidget* parent, const char* name) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setReadOnly(true);
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit->setMaximumBlockCount(static_cast<int>(service::LOG_VIEW_LINES));
  edit->setFont(mono(10));
  edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; "
                                     "border-radius: 6px; padding: 4px; }")
                          .arg(QString::fromLatin1(P.surface.data(), static_cast<int>(P.surface.size())),
                               QString::fromLatin1(P.text.data(), static_cast<int>(P.text.size())),
                               QString::fromLatin1(P.border.data(), static_cast<int>(P.border.size()))));
  return edit;
}

const ButtonLook kOutline{"surface2", "#2A0A12", "pink", "accent2", 12, 34, 0, {}};

}  // namespace

LogView::LogView(QWidget* parent, PageContext& ctx) : QDialog(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("log_view"));
  setWindowTitle(QStringLiteral("Журнал — VPN KORVI"));
  setModal(false);
  resize(900, 620);
  setStyleSheet(QStringLiteral("QDialog#log_view { background: %1; }")
                    .arg(QString::fromLatin1(P.bg.data(), static_cast<int>(P.bg.size()))));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 16, 18, 16);
  column->setSpacing(8);
  column->addWidget(make_label(this, QStringLiteral("📜 ЖУРНАЛ"), sans(13, Weight::bold), col(P.text)));
  column->addWidget(make_label(this, QStringLiteral("app.log"), mono(10, Weight::bold), col(P.muted)));
  app_pane_ = make_pane(this, "log_app");
  column->addWidget(app_pane_, 3);
  core_title_ = make_label(this, QStringLiteral("—"), mono(10, Weight::bold), col(P.muted));
  core_title_->setObjectName(QStringLiteral("log_core_title"));
  column->addWidget(core_title_);
  core_pane_ = make_pane(this, "log_core");
  column->addWidget(core_pane_, 2);
  column->addWidget(make_label(this, QStringLiteral("Токен, адреса подписок, пароли и id узлов скрыты."),
                               sans(10), col(P.muted2)));

  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  auto* copy = make_button(this, QStringLiteral("Копировать"), kOutline, [this] { copy_all(); });
  copy->setObjectName(QStringLiteral("log_copy_btn"));
  auto* open = make_button(this, QStringLiteral("Открыть папку"), kOutline, [this] { open_folder(); });
  open->setObjectName(QStringLiteral("log_folder_btn"));
  row->addWidget(copy);
  row->addWidget(open);
  row->addStretch(1);
  column->addLayout(row);
  app_.edit = app_pane_;
  core_.edit = core_pane_;

  // Hooks live as long as the window; this view may go first.
  ctx_.on_tick([self = QPointer<LogView>(this)] {
    if (self && self->isVisible()) self->poll();
  });
}

LogView::~LogView() = default;

void LogView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  poll();
}

void LogView::follow(Pane& pane, const std::filesystem::path& path, const service::LogRedactor& redact) {
  if (!pane.edit) return;
  if (!pane.follower || pane.follower->path() != path) {
    // Another file (the mode changed its core): start over from its last lines.
    pane.follower = std::make_unique<service::LogFollower>(path);
    pane.edit->clear();
  }
  const auto lines = pane.follower->read_new();
  if (lines.empty()) return;
  QScrollBar* bar = pane.edit->verticalScrollBar();
  const bool at_end = bar->value() >= bar->maximum();
  QString text;
  for (const auto& line : lines) {
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += QString::fromStdString(redact(line));
  }
  pane.edit->appendPlainText(text);
  // Reading older lines is not interrupted; at the end, the view follows.
  if (at_end) bar->setValue(bar->maximum());
}

void LogView::poll() {
  service::LogSources sources;
  try {
    sources = ctx_.engine().log_sources();
  } catch (...) {
    return;
  }
  folder_ = sources.folder;
  const service::LogRedactor redact(std::move(sources.secrets));
  follow(app_, sources.app_log, redact);
  if (core_title_) core_title_->setText(path_text(sources.core_log.filename()));
  follow(core_, sources.core_log, redact);
}

QString LogView::shown_text() const {
  QString out = QStringLiteral("app.log\n") + (app_pane_ ? app_pane_->toPlainText() : QString());
  out += QStringLiteral("\n\n") + (core_title_ ? core_title_->text() : QString()) + QStringLiteral("\n") +
         (core_pane_ ? core_pane_->toPlainText() : QString());
  return out;
}

void LogView::copy_all() {
  if (ctx_.seams().clipboard) ctx_.seams().clipboard->set_text(shown_text());
  ctx_.toast(QStringLiteral("Журнал скопирован"), app::Tone::success, 1800);
}

void LogView::open_folder() {
  if (folder_.empty() || !ctx_.seams().url_opener) return;
  const QString url = QUrl::fromLocalFile(path_text(folder_)).toString();
  if (!ctx_.seams().url_opener->open(url))
    ctx_.toast(QStringLiteral("Папка не открылась"), app::Tone::error, 2600);
}

}  // namespace korvi::ui
