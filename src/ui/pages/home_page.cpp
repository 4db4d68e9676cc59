#include "ui/pages/home_page.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/hero/hero_canvas.h"
#include "ui/pages/right_panel.h"
#include "ui/pages/status_presenter.h"
#include "ui/shell/engine_port.h"
#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "ui/style/theme.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/hover.h"
#include "ui/widgets/info_tile.h"
#include "ui/widgets/label_style.h"
#include "ui/widgets/rounded_frame.h"
#include "ui/widgets/sparkline.h"
#include "ui/widgets/split_row.h"

namespace korvi::ui {

namespace {

// Returns the same label, so naming can wrap make_label() inside an assignment or an addWidget()
// call.
QLabel* named(QLabel* label, const char* name) {
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

// A chip: one mono label on a card-coloured rounded frame.
QLabel* chip(QWidget* parent, QHBoxLayout* row, const QString& text, std::string_view color,
             const char* name) {
  // The frame belongs to the parent widget and only the label is returned, so a caller can change
  // the chip's text and text colour but has no handle on its background.
  auto* frame = new RoundedFrame(parent, col(P.card), 12);
  auto* box = new QHBoxLayout(frame);
  box->setContentsMargins(14, 7, 14, 7);
  auto* label = named(make_label(frame, text, mono(10, Weight::bold), col(color)), name);
  box->addWidget(label);
  row->addWidget(frame);
  return label;
}

QPushButton* small_button(QWidget* parent, const QString& glyph, const char* name) {
  auto* b = new QPushButton(glyph, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setFixedSize(26, 24);
  b->setFont(emoji_font(12));
  b->setCursor(Qt::PointingHandCursor);
  b->setFocusPolicy(Qt::TabFocus);
  b->setStyleSheet(
      QStringLiteral(
          "QPushButton { background: %1; color: %2; border: none; border-radius: 8px; padding: 0px; }"
          "QPushButton:hover { background: %3; }"
          "QPushButton:pressed { background: %4; }")
          .arg(qstr(P.card), qstr(P.muted), qstr(P.surface), qstr(P.surface2)) +
      focus_border_rule(QStringLiteral("QPushButton")));
  return b;
}

// Sizes the hero to the centre area: whatever the timer, the title and the rows under it leave.
class HeroFitter : public QObject {
 public:
  HeroFitter(QWidget* area, QWidget* block, hero::HeroCanvas* canvas)
      : QObject(area), area_(area), block_(block), canvas_(canvas) {
    area->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      const int rest = block_->sizeHint().height() - canvas_->height();
      canvas_->fit(QSize(area_->width(), area_->height() - rest));
    }
    return false;
  }

 private:
  QWidget* area_;
  QWidget* block_;
  hero::HeroCanvas* canvas_;
};

}  // namespace

HomePage::HomePage(PageContext& ctx) : Page(ctx, "home"), source_(ctx.engine().connection_source()) {
  build();
  panel_ = std::make_unique<RightPanel>(ctx.right_panel());
  status_ = std::make_unique<StatusPresenter>(ctx, source_, w_, *panel_);
}

// Defined here because the header only forward-declares the types held by unique_ptr, and deleting
// them needs the full definitions.
HomePage::~HomePage() = default;

void HomePage::build() {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(build_top_row());
  page->addSpacing(6);
  // The only band with a stretch factor, so it takes the spare height while the top row and the
  // bottom card stay at their natural size.
  page->addWidget(build_centre(), 1);
  page->addWidget(build_bottom_card());
}

QWidget* HomePage::build_top_row() {
  auto* pill = new RoundedFrame(this, col(P.card), 20, col(P.border));
  pill->setObjectName(QStringLiteral("status_pill"));
  auto* pill_box = new QHBoxLayout(pill);
  pill_box->setContentsMargins(14, 8, 16, 8);
  pill_box->setSpacing(6);
  w_.pill_dot = named(make_label(pill, QStringLiteral("●"), icon_font(12), col(P.muted2)), "pill_dot");
  w_.pill_lbl =
      named(make_label(pill, QStringLiteral("Соединение выключено"), sans(12, Weight::bold), col(P.muted)),
            "pill_lbl");
  pill_box->addWidget(w_.pill_dot);
  pill_box->addWidget(w_.pill_lbl);

  auto* chips = new QWidget(this);
  auto* row = new QHBoxLayout(chips);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  w_.chip_proto = chip(chips, row, QStringLiteral("VLESS"), P.muted, "chip_proto");
  w_.chip_mode = chip(chips, row, QStringLiteral("KILL SWITCH"), P.accent, "chip_mode");
  // Too narrow for the whole pill beside the chips, the chips go under it.
  auto* top = new SplitRow(this, pill, chips, 6);
  top->setObjectName(QStringLiteral("home_top_row"));
  return top;
}

QWidget* HomePage::build_centre() {
  auto* area = new QWidget(this);
  auto* outer = new QVBoxLayout(area);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addStretch(1);

  auto* block = new QWidget(area);
  auto* col_box = new QVBoxLayout(block);
  col_box->setContentsMargins(0, 0, 0, 0);
  col_box->setSpacing(0);
  w_.power_canvas = new hero::HeroCanvas(block, sans(11, Weight::bold));
  col_box->addWidget(w_.power_canvas, 0, Qt::AlignHCenter);
  col_box->addSpacing(2);
  w_.timer_lbl =
      named(make_label(block, QStringLiteral("00:00:00"), mono(38, Weight::bold), col(P.text)), "timer_lbl");
  col_box->addWidget(w_.timer_lbl, 0, Qt::AlignHCenter);
  w_.title_lbl = named(make_label(block, QStringLiteral("НЕ ЗАЩИЩЕНО"), sans(14, Weight::bold), col(P.muted)),
                       "title_lbl");
  col_box->addWidget(w_.title_lbl, 0, Qt::AlignHCenter);
  col_box->addSpacing(4);

  auto* location = new QWidget(block);
  auto* loc_row = new QHBoxLayout(location);
  loc_row->setContentsMargins(0, 0, 0, 0);
  loc_row->setSpacing(0);
  QFont geo_font = sans(12);  // the globe from the colour fallback, the country in the text font
  w_.my_geo_val_lbl =
      named(make_label(location, QStringLiteral("🌍 —"), geo_font, col(P.muted)), "my_geo_val_lbl");
  w_.my_ip_val_lbl =
      named(make_label(location, QStringLiteral("—"), mono(12), col(P.accent)), "my_ip_val_lbl");
  w_.my_ip_val_lbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
  w_.btn_refresh = small_button(location, QStringLiteral("🔄"), "btn_refresh");
  w_.btn_copy = small_button(location, QStringLiteral("📋"), "btn_copy");
  loc_row->addWidget(w_.my_geo_val_lbl);
  loc_row->addSpacing(8);
  loc_row->addWidget(w_.my_ip_val_lbl);
  loc_row->addSpacing(8);
  loc_row->addWidget(w_.btn_refresh);
  loc_row->addSpacing(2);
  loc_row->addWidget(w_.btn_copy);
  col_box->addWidget(location, 0, Qt::AlignHCenter);

  col_box->addSpacing(6);
  w_.sub_lbl = named(make_label(block, QStringLiteral("Нажмите на кнопку питания"), sans(11), col(P.muted2)),
                     "sub_lbl");
  col_box->addWidget(w_.sub_lbl, 0, Qt::AlignHCenter);
  col_box->addSpacing(6);

  outer->addWidget(block, 0, Qt::AlignHCenter);
  outer->addStretch(1);
  new HeroFitter(area, block, w_.power_canvas);
  return area;
}

QWidget* HomePage::build_bottom_card() {
  auto* card = new RoundedFrame(this, col(P.card), 16, col(P.border));
  card->setObjectName(QStringLiteral("home_rates_card"));
  auto* grid = new QGridLayout(card);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);

  auto rate_column = [&](int column, std::string_view color, const QString& head, QMargins margins,
                         QPointer<QLabel>& value, QPointer<Sparkline>& spark, const char* value_name,
                         const char* spark_name) {
    auto* holder = new QWidget(card);
    // The two rate columns share the width by halves, whatever their values' widths.
    holder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(margins);
    box->setSpacing(0);
    auto* head_row = new QHBoxLayout();
    head_row->setSpacing(5);
    head_row->addWidget(make_label(holder, QStringLiteral("●"), icon_font(10), col(color)));
    head_row->addWidget(make_label(holder, head, sans(10), col(P.muted)));
    head_row->addStretch(1);
    box->addLayout(head_row);
    box->addSpacing(2);
    value = named(new FitLabel(holder, QStringLiteral("0.0 KB/s"), mono(19, Weight::bold), col(P.text)),
                  value_name);
    box->addWidget(value);
    box->addSpacing(4);
    spark = new Sparkline(holder, 250, 44, color);
    spark->setObjectName(QString::fromLatin1(spark_name));
    box->addWidget(spark, 0, Qt::AlignLeft);
    grid->addWidget(holder, 0, column);
    grid->setColumnStretch(column, 1);
  };
  rate_column(0, P.accent, QStringLiteral("Скачивание"), QMargins(16, 12, 10, 12), w_.dl_val, w_.dl_spark,
              "dl_val", "dl_spark");
  rate_column(1, P.purple, QStringLiteral("Загрузка"), QMargins(10, 12, 10, 12), w_.up_val, w_.up_spark,
              "up_val", "up_spark");

  auto* ping_holder = new QWidget(card);
  auto* ping_box = new QVBoxLayout(ping_holder);
  ping_box->setContentsMargins(10, 12, 18, 12);
  w_.st_ping = new InfoTile(ping_holder, QStringLiteral("ПИНГ"));
  w_.st_ping->setObjectName(QStringLiteral("st_ping"));
  // As wide as the widest latency, so a new value never moves the rate columns.
  w_.st_ping->setFixedWidth(
      QFontMetrics(w_.st_ping->value_label()->font()).horizontalAdvance(QStringLiteral("9999 ms")));
  ping_box->addWidget(w_.st_ping, 0, Qt::AlignRight | Qt::AlignVCenter);
  grid->addWidget(ping_holder, 0, 2, Qt::AlignRight);
  return card;
}

}  // namespace korvi::ui
