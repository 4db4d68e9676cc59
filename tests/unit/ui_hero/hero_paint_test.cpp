/*
 * Paints the hero area off screen and checks single pixels of the result. A HeroModel holds the
 * phase, colours and effects, and HeroPainter draws it without changing it; after a change of
 * phase the tests call paint_colors() so that the model's colours match before painting. The last
 * test sends mouse clicks to a real HeroCanvas widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <stdexcept>

#include "app/environment.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "ui/hero/hero_canvas.h"
#include "ui/hero/hero_painter.h"

namespace korvi::ui::hero {

using app::set_data_dir;
namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Both variables must be set before QApplication is created, since Qt reads them at startup.
    // They let the tests run without a display and keep one image pixel per logical pixel.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    // Static because QApplication keeps references to argc and argv, which must stay valid as long
    // as it lives.
    static int argc = 1;
    static char name[] = "test_ui_hero_paint";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so it must not be deleted here.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QImage render(const HeroPainter& painter, const HeroModel& model) {
  QImage img(HERO_W, HERO_H, QImage::Format_RGB32);
  // White is a marker: a pixel still white after painting was not covered.
  img.fill(Qt::white);
  QPainter p(&img);
  painter.paint(p, model);
  return img;
}

QString hex(QRgb c) {
  return QColor(c).name(QColor::HexRgb).toUpper();
}

TEST(HeroPainter, FaceShowsTheLookAndCoversSparksBehindIt) {
  HeroPainter painter(QFont("Sans", 11, QFont::Bold));
  ASSERT_FALSE(painter.uses_cells());
  HeroModel m;
  EXPECT_EQ(hex(render(painter, m).pixel(int(CX), int(CY))), "#121216");
  // A fresh burst sits at the centre, behind the face.
  m.celebrate(CONNECTED_BURST, 1);
  EXPECT_EQ(hex(render(painter, m).pixel(int(CX), int(CY))), "#121216");

  m.set_phase(Phase::connected);
  m.paint_colors(m.state_color());
  const QImage on = render(painter, m);
  EXPECT_EQ(hex(on.pixel(int(CX), int(CY))), "#2A0A12");
  // Segment 54, a quarter turn from the highlight, in its bright colour; a dim one at rest.
  const double a = 272.5 * M_PI / 180;
  // The sine is subtracted because image rows grow downwards. At 272.5 degrees it is close to -1,
  // so the point lies near the bottom of the ring.
  const QPoint on_ring(int(std::lround(CX + RING_R * std::cos(a))),
                       int(std::lround(CY - RING_R * std::sin(a))));
  // Accepts a difference of up to 11 in each colour channel, as the drawn pixel need not match the
  // segment colour exactly.
  auto near = [](QColor got, const std::string& want) {
    const QColor w(QString::fromStdString(want));
    return std::abs(got.red() - w.red()) < 12 && std::abs(got.green() - w.green()) < 12 &&
           std::abs(got.blue() - w.blue()) < 12;
  };
  EXPECT_TRUE(near(on.pixel(on_ring), m.seg_bright()[54])) << hex(on.pixel(on_ring)).toStdString();
  m.set_phase(Phase::rest);
  m.paint_colors(m.state_color());
  EXPECT_TRUE(near(render(painter, m).pixel(on_ring), m.seg_dim()[54]));
}

TEST(HeroPainter, ProgressArcShowsOnlyWhileConnecting) {
  HeroPainter painter(QFont("Sans", 11));
  HeroModel m;
  m.set_phase(Phase::connecting);
  m.paint_colors(m.state_color());
  for (int f = 0; f < 40; ++f) m.animate(true);  // extent 280 from start 354
  // Straight down on the ring, in a one-degree gap between segments so only the progress arc shows.
  const int x = int(CX + RING_R * std::cos(270.0 * M_PI / 180)), y = int(CY + RING_R);
  EXPECT_EQ(hex(render(painter, m).pixel(x, y)), "#A78BFA");
  m.set_phase(Phase::connected);
  m.paint_colors(m.state_color());
  EXPECT_NE(hex(render(painter, m).pixel(x, y)), "#A78BFA");
}

TEST(HeroPainter, FailedImageRendererFallsBackToCellsWithALogLine) {
  test::TempDir dir;
  set_data_dir(dir.path());
  // The injected renderer throws, which has to be caught inside the constructor and turned into
  // the cell mode.
  HeroPainter painter(QFont("Sans", 11), [](int, int) -> QImage { throw std::runtime_error("нет памяти"); });
  EXPECT_TRUE(painter.uses_cells());
  EXPECT_NE(test::read_file(dir.path() / "app.log").find("Градиент картинкой не построился: нет памяти"),
            std::string::npos);
  const QImage img = render(painter, HeroModel());
  // Cells cover the whole canvas, right to the last pixel.
  EXPECT_NE(hex(img.pixel(HERO_W - 1, HERO_H - 1)), "#FFFFFF");
  EXPECT_NE(hex(img.pixel(0, 0)), "#FFFFFF");
}

TEST(HeroCanvas, ClickFarFromTheButtonRipplesAndToggles) {
  HeroCanvas canvas(nullptr, QFont("Sans", 11));
  int toggles = 0;
  canvas.set_on_click([&] { ++toggles; });
  canvas.show();
  // The point is near a corner, so the whole canvas acts as the button. The right click near the
  // middle afterwards must not toggle.
  QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(8, 290));
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(canvas.model().ripples().size(), 1u);
  QTest::mouseClick(&canvas, Qt::RightButton, {}, QPoint(300, 165));
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(canvas.size(), QSize(HERO_W, HERO_H));
}

}  // namespace
}  // namespace korvi::ui::hero
