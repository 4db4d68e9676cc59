#include "ui/pages/account_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "service/cloud_client.h"
#include "ui/shell/engine_port.h"
#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "ui/style/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/card.h"
#include "ui/widgets/label_style.h"

namespace korvi::ui {

namespace {

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

QLineEdit* make_entry(QWidget* parent, const QString& placeholder, const char* name) {
  auto* entry = new QLineEdit(parent);
  entry->setObjectName(QString::fromLatin1(name));
  entry->setPlaceholderText(placeholder);
  entry->setFixedHeight(40);
  entry->setFont(sans(13));
  entry->setStyleSheet(
      QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 11px;"
                     " padding: 0px 12px; }")
          .arg(qstr(P.surface), qstr(P.text), qstr(P.border)) +
      focus_border_rule(QStringLiteral("QLineEdit")));
  QPalette pal = entry->palette();
  pal.setColor(QPalette::PlaceholderText, col(P.muted2));
  entry->setPalette(pal);
  return entry;
}

QLabel* wrapped(QWidget* parent, const QString& text, const QFont& font, std::string_view colour, int width) {
  auto* label = make_label(parent, text, font, col(colour));
  label->setWordWrap(true);
  label->setMaximumWidth(width);
  return label;
}

// A wrapped label beside a stretch gets squeezed to the layout's guess; it takes the width its
// text needs, up to the wrap width, so lines break only there.
void fit_wrap(QLabel* label, int width) {
  // The height of 100000 only gives the text room to wrap, so the width alone decides the result.
  // One spare pixel keeps text from breaking at its exact width: with a limit of 320, text 150
  // wide gets a minimum of 151, and text 320 wide stays at 320.
  const QRect need =
      label->fontMetrics().boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, label->text());
  label->setMinimumWidth(std::min(width, need.width() + 1));
}

}  // namespace

void copy_device_id(PageContext& ctx) {
  try {
    auto& clipboard = *ctx.seams().clipboard;
    clipboard.set_text(QString());
    clipboard.set_text(q(ctx.engine().device_id()));
    ctx.toast(QStringLiteral("ID устройства скопирован — вставьте его в кабинете"), app::Tone::success, 2200);
  } catch (...) {
    // No clipboard: nothing to confirm.
  }
}

AccountPage::AccountPage(PageContext& ctx) : Page(ctx, "account") {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  ScrollPage scroll = make_scroll_page(this);
  outer->addWidget(scroll.area);
  column_ = scroll.column;

  auto* title = make_label(scroll.body, QStringLiteral("АККАУНТ"), sans(20, Weight::bold), col(P.text));
  column_->addWidget(title);
  build_login_card();
  build_account_card();
  build_how_to_card();
  column_->addStretch(1);

  ctx_.displays().account = this;
  ctx_.displays().focus_login = [this] { _focus_login(); };
  _refresh_account_ui(ctx_.engine().account_card());
}

AccountPage::~AccountPage() {
  if (ctx_.displays().account == this) {
    ctx_.displays().account = nullptr;
    ctx_.displays().focus_login = nullptr;
  }
}

void AccountPage::build_login_card() {
  const QString host = q(service::site_host());
  Card card = make_card(column_->parentWidget());
  _login_box = card.frame;
  _login_box->setObjectName(QStringLiteral("_login_box"));
  auto* c = card.column;
  c->addWidget(make_label(card.frame, QStringLiteral("Вход в аккаунт"), sans(15, Weight::bold), col(P.text)));
  c->addWidget(
      wrapped(card.frame,
              QStringLiteral("Логин и пароль от ") + host + QStringLiteral(". Без входа VPN не включается."),
              sans(10), P.muted2, 10000));
  _login_entry = make_entry(card.frame, QStringLiteral("логин"), "_login_entry");
  _pass_entry = make_entry(card.frame, QStringLiteral("пароль"), "_pass_entry");
  _pass_entry->setEchoMode(QLineEdit::Password);
  // Every character shows as the same dot, whatever the style's own choice.
  _pass_entry->setStyleSheet(_pass_entry->styleSheet() +
                             QStringLiteral(" QLineEdit { lineedit-password-character: 8226; }"));
  QObject::connect(_login_entry, &QLineEdit::returnPressed, this, [this] {
    if (_pass_entry) _pass_entry->setFocus();
  });
  QObject::connect(_pass_entry, &QLineEdit::returnPressed, this, [this] { sign_in(); });
  c->addWidget(_login_entry);
  c->addWidget(_pass_entry);

  _login_err = wrapped(card.frame, QString(), sans(10), P.card, 430);
  _login_err->setObjectName(QStringLiteral("_login_err"));
  // The label keeps its line even when empty, so the form does not jump when an error appears.
  _login_err->setMinimumHeight(QFontMetrics(_login_err->font()).height());
  c->addWidget(_login_err);

  _login_btn = make_button(card.frame, QStringLiteral("ВОЙТИ"),
                           {"accent", "accent2", "#FFFFFF", "", 13, 42, 0, sans(12, Weight::bold)},
                           [this] { sign_in(); });
  _login_btn->setObjectName(QStringLiteral("_login_btn"));
  c->addWidget(_login_btn);
  auto* reg = make_button(card.frame, QStringLiteral("Создать аккаунт на ") + host,
                          {"surface2", "#2A0A12", "pink", "accent2", 12, 36, 0, sans(11, Weight::bold)},
                          [this] { ctx_.engine().open_register_page(); });
  reg->setObjectName(QStringLiteral("register_btn"));
  c->addWidget(reg);
  column_->addWidget(_login_box);
}

void AccountPage::build_account_card() {
  Card card = make_card(column_->parentWidget());
  _acc_box = card.frame;
  _acc_box->setObjectName(QStringLiteral("_acc_box"));
  auto* c = card.column;

  auto* head = new QHBoxLayout();
  head->setSpacing(12);
  auto* badge = new RoundedFrame(card.frame, col(P.accent), 15);
  badge->setFixedSize(46, 46);
  auto* badge_box = new QVBoxLayout(badge);
  badge_box->setContentsMargins(0, 0, 0, 0);
  _acc_avatar = make_label(badge, QStringLiteral("?"), sans(18, Weight::bold), col("#FFFFFF"));
  _acc_avatar->setObjectName(QStringLiteral("_acc_avatar"));
  _acc_avatar->setAlignment(Qt::AlignCenter);
  badge_box->addWidget(_acc_avatar);
  head->addWidget(badge, 0, Qt::AlignLeft | Qt::AlignTop);
  auto* names = new QVBoxLayout();
  names->setSpacing(2);
  _acc_login_lbl = make_label(card.frame, QStringLiteral("—"), sans(16, Weight::bold), col(P.text));
  _acc_login_lbl->setObjectName(QStringLiteral("_acc_login_lbl"));
  _acc_vip_lbl = wrapped(card.frame, QStringLiteral("—"), sans(10), P.muted2, 320);
  _acc_vip_lbl->setObjectName(QStringLiteral("_acc_vip_lbl"));
  names->addWidget(_acc_login_lbl);
  names->addWidget(_acc_vip_lbl);
  head->addLayout(names);
  head->addStretch(1);
  c->addLayout(head);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(4);
  auto* refresh = make_button(card.frame, QStringLiteral("🔄 ОБНОВИТЬ СТАТУС"),
                              {"surface2", "surface", "pink", "accent2", 11, 36, 0, sans(10, Weight::bold)},
                              [this] { ctx_.engine().refresh_account(); });
  refresh->setObjectName(QStringLiteral("acc_refresh_btn"));
  auto* cabinet = make_button(card.frame, QStringLiteral("🌐 КАБИНЕТ"),
                              {"surface2", "surface", "muted", "border", 11, 36, 0, sans(10, Weight::bold)},
                              [this] { ctx_.engine().open_account_page(); });
  cabinet->setObjectName(QStringLiteral("acc_cabinet_btn"));
  auto* logout = make_button(card.frame, QStringLiteral("ВЫЙТИ"),
                             {"transparent", "#2A0A12", "red", "#3A1A22", 11, 36, 86, sans(10, Weight::bold)},
                             [this] { ctx_.engine().sign_out(); });
  logout->setObjectName(QStringLiteral("acc_logout_btn"));
  buttons->addWidget(refresh, 1);
  buttons->addWidget(cabinet, 1);
  buttons->addWidget(logout, 0);
  c->addLayout(buttons);

  auto* device = new QHBoxLayout();
  device->setSpacing(6);
  device->addWidget(make_label(card.frame, QStringLiteral("ID устройства:"), sans(10), col(P.muted2)));
  _acc_device_lbl =
      make_label(card.frame, q(ctx_.engine().device_id()), mono(11, Weight::bold), col(P.accent));
  _acc_device_lbl->setObjectName(QStringLiteral("_acc_device_lbl"));
  _acc_device_lbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
  device->addWidget(_acc_device_lbl);
  device->addStretch(1);
  auto* copy = make_button(card.frame, QStringLiteral("📋"),
                           {"surface2", "surface", "muted", "", 8, 26, 30, emoji_font(12)},
                           [this] { copy_device_id(); });
  copy->setObjectName(QStringLiteral("acc_copy_btn"));
  device->addWidget(copy);
  c->addLayout(device);
  _acc_box->hide();  // placed by _refresh_account_ui
}

void AccountPage::build_how_to_card() {
  const QString host = q(service::site_host());
  Card card = make_card(column_->parentWidget());
  _acc_how_box = card.frame;
  _acc_how_box->setObjectName(QStringLiteral("_acc_how_box"));
  auto* heading =
      make_label(card.frame, QStringLiteral("КАК ПОЛУЧИТЬ VIP"), sans(13, Weight::bold), col(P.text));
  heading->setAlignment(Qt::AlignCenter);
  card.column->addWidget(heading);
  card.column->addWidget(
      make_label(card.frame,
                 QStringLiteral("1. Войдите в аккаунт (или создайте его на ") + host +
                     QStringLiteral(").\n2. В кабинете нажмите «Запросить VIP».\n"
                                    "3. Администратор выдаст доступ — статус появится здесь."),
                 sans(10), col(P.muted2)));
  auto* ask = make_button(card.frame, QStringLiteral("✨ ЗАПРОСИТЬ VIP В КАБИНЕТЕ"),
                          {"surface2", "#2A0A12", "pink", "accent2", 12, 38, 0, sans(11, Weight::bold)},
                          [this] { ctx_.engine().open_account_page(); });
  ask->setObjectName(QStringLiteral("how_vip_btn"));
  card.column->addWidget(ask);
  column_->addWidget(_acc_how_box);
}

void AccountPage::copy_device_id() {
  ui::copy_device_id(ctx_);
}

// Membership in the column is the test, not visibility, because a card on a page that is not on
// screen also reports itself as not visible.
bool AccountPage::account_card_shown() const {
  return _acc_box && column_->indexOf(_acc_box) >= 0;
}

void AccountPage::_refresh_account_ui(const service::AccountCard& card) {
  try {
    // The chosen card goes directly above the how-to card; the other one leaves the page.
    RoundedFrame* show = card.signed_in ? _acc_box.data() : _login_box.data();
    RoundedFrame* hide = card.signed_in ? _login_box.data() : _acc_box.data();
    if (hide && column_->indexOf(hide) >= 0) {
      column_->removeWidget(hide);
      hide->hide();
    }
    if (show && column_->indexOf(show) < 0) {
      column_->insertWidget(column_->indexOf(_acc_how_box), show);
      show->show();
    }
  } catch (...) {
  }
  if (_acc_avatar) _acc_avatar->setText(q(card.badge));
  if (_acc_login_lbl) _acc_login_lbl->setText(q(card.login));
  if (_acc_vip_lbl) {
    _acc_vip_lbl->setText(q(card.status));
    fit_wrap(_acc_vip_lbl, 320);
    set_text_color(_acc_vip_lbl, tone_color(card.tone));
  }
}

void AccountPage::sign_in() {
  // Without the form there is nothing to send.
  if (!_login_entry || !_pass_entry) return;
  ctx_.engine().sign_in(_login_entry->text().toStdString(), _pass_entry->text().toStdString());
}

void AccountPage::clear_password_field() {
  if (_pass_entry) _pass_entry->clear();
}

void AccountPage::set_login_error(const std::string& text, app::Tone tone) {
  if (!_login_err) return;
  _login_err->setText(q(text));
  set_text_color(_login_err, tone_color(tone));
}

void AccountPage::set_login_button(bool enabled, const std::string& text) {
  if (!_login_btn) return;
  _login_btn->setEnabled(enabled);
  _login_btn->setText(q(text));
}

void AccountPage::set_vip_line(const std::string& text, app::Tone tone) {
  if (vip_line_) vip_line_(text, tone);
}

void AccountPage::_focus_login() {
  if (_login_entry) _login_entry->setFocus();
}

}  // namespace korvi::ui
