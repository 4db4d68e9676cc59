/*
 * Runs the splash as chains of one-shot timers in which each step queues the next. fade_in raises
 * the opacity while tick samples the age and asks for a repaint; at full progress tick stops and,
 * after a short hold, hands over to fade_out. All endings meet in finish(): the completed fade, a
 * close from outside, or an exception in tick or fade_out. paintEvent reads only the stored age,
 * so a repaint between ticks shows the same frame.
 */
#include "ui/hero/splash_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

#include "ui/hero/splash_model.h"
#include "ui/style/fonts.h"
#include "ui/style/logo.h"
#include "ui/style/palette.h"

namespace korvi::ui {

namespace {

bool platform_has_opacity() {
  return QGuiApplication::platformName() != QLatin1String("offscreen");
}

}  // namespace

// start_ is read through the member now_ms_, since the parameter has been moved from by then. That
// relies on now_ms_ being declared before start_ in the class.
SplashWindow::SplashWindow(QWidget* master, service::UiTimers& timers, std::function<double()> now_ms,
                           std::function<void()> on_done)
    : QWidget(master, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      timers_(timers),
      now_ms_(std::move(now_ms)),
      on_done_(std::move(on_done)),
      start_(now_ms_()) {
  setObjectName(QStringLiteral("SplashWindow"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(SplashModel::W, SplashModel::H);
  QSize screen(SplashModel::W, SplashModel::H);
  if (const QScreen* s = QGuiApplication::primaryScreen()) screen = s->geometry().size();
  const auto at = SplashModel::place(screen.width(), screen.height());
  move(at[0], at[1]);
  logo_svg_ = load_logo_svg();
  if (auto logo = load_logo_image(88)) logo_ = std::move(*logo);
  // Opacity 0 is applied before show(), so the window does not flash at full strength before the
  // fade.
  apply_opacity();
  show();
  fade_in();
  pending_.push_back(timers_.after(30, [this] { tick(); }));
}

// The callbacks capture this, so none may outlive the window, and timers_ must still exist here.
// pending_ also keeps ids of timers that have already run, so cancel() has to accept those.
// on_done_ is not called from here.
SplashWindow::~SplashWindow() {
  for (auto id : pending_) timers_.cancel(id);
}

double SplashWindow::age_ms() const {
  return now_ms_() - start_;
}

QString SplashWindow::caption() const {
  if (final_) return qstr(SplashModel::FINAL_CAPTION);
  return qstr(SplashModel::caption(SplashModel::progress(shown_age_)));
}

void SplashWindow::apply_opacity() {
  if (platform_has_opacity()) setWindowOpacity(opacity_);
}

void SplashWindow::fade_in() {
  if (finished_) return;
  // The constructor's call gives 0.16 and the seventh call reaches 1.0, about 84 ms later.
  opacity_ = std::min(1.0, opacity_ + 0.16);
  apply_opacity();
  if (opacity_ < 1.0) pending_.push_back(timers_.after(14, [this] { fade_in(); }));
}

void SplashWindow::tick() {
  if (finished_) return;
  try {
    shown_age_ = age_ms();
    ticked_ = true;
    update();
    if (SplashModel::progress(shown_age_) >= 1.0) {
      final_ = true;
      update();
      // Holds the final caption for 120 ms. The opacity is set to full first, so the fade-out
      // starts from 1.0 even if the fade-in ran late.
      pending_.push_back(timers_.after(120, [this] {
        opacity_ = 1.0;
        fade_out();
      }));
      return;
    }
    pending_.push_back(timers_.after(33, [this] { tick(); }));
  } catch (...) {
    finish();
  }
}

void SplashWindow::fade_out() {
  if (finished_) return;
  try {
    // From 1.0, eight steps leave 0.04 and the ninth ends the splash.
    opacity_ -= 0.12;
    if (opacity_ <= 0.0) {
      opacity_ = 0.0;
      finish();
      return;
    }
    apply_opacity();
    pending_.push_back(timers_.after(14, [this] { fade_out(); }));
  } catch (...) {
    finish();
  }
}

void SplashWindow::finish() {
  if (finished_) return;
  // Set before hide() and on_done_(), so a nested call from either returns at once. Exceptions
  // from hide() are swallowed so that on_done_ still runs.
  finished_ = true;
  for (auto id : pending_) timers_.cancel(id);
  pending_.clear();
  try {
    hide();
  } catch (...) {
  }
  if (on_done_) {
    try {
      on_done_();
    } catch (...) {
    }
  }
}

void SplashWindow::closeEvent(QCloseEvent* event) {
  // Closed from outside: the splash ends as it would have, so the main window still comes up.
  event->accept();
  finish();
}

void SplashWindow::paintEvent(QPaintEvent*) {
  using M = SplashModel;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), col(P.bg));
  p.setPen(QPen(col(P.accent2), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));

  const QRectF ring(M::cx - M::radius, M::cy - M::radius, 2 * M::radius, 2 * M::radius);
  for (int i = 0; i < M::count; ++i) {
    // The whole ring starts dimmed; the bright head appears with the first tick.
    const double k = ticked_ ? M::brightness(i, shown_age_) : 0.38;
    p.setPen(QPen(col(M::color(i, k)), 4, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(ring, static_cast<int>(M::start_angle(i) * 16), static_cast<int>(M::span() * 16));
  }

  if (logo_svg_) {
    logo_svg_->render(&p, QRectF(M::cx - 44, M::cy - 44, 88, 88));  // sharp at any screen scale
  } else if (logo_) {
    p.drawPixmap(QPointF(M::cx - 44, M::cy - 44), *logo_);
  } else {
    p.setPen(col(P.accent));
    p.setFont(sans(34));
    p.drawText(QRectF(M::cx - 60, M::cy - 40, 120, 80), Qt::AlignCenter, QStringLiteral("⛨"));
  }

  const auto centred = [&](int y, const QString& text, const QFont& font, std::string_view colour) {
    p.setFont(font);
    p.setPen(col(colour));
    p.drawText(QRectF(0, y - 15, M::W, 30), Qt::AlignCenter, text);
  };
  centred(190, QStringLiteral("VPN KORVI"), sans(20, Weight::bold), P.text);
  centred(212, QStringLiteral("P R E M I U M   E D I T I O N"), sans(8, Weight::bold), P.muted2);
  centred(240, caption(), sans(10), final_ ? P.accent : P.muted);

  // Before the first tick the age is 0 and the bar has its 3-px minimum, so the tip is at 103.
  const double tip = M::tip(shown_age_);
  p.setPen(QPen(col(P.surface2), 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(M::bar_left, M::bar_y), QPointF(M::bar_left + M::bar_w, M::bar_y));
  p.setPen(QPen(col(P.accent), 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(M::bar_left, M::bar_y), QPointF(tip, M::bar_y));
  p.setPen(Qt::NoPen);
  p.setBrush(col(P.pink));
  p.drawEllipse(QRectF(tip - 3, M::bar_y - 3, 6, 6));
}

}  // namespace korvi::ui
