// How the controls look in each state, driven by real key and mouse events: the keyboard focus
// in the accent, a pressed look, unavailable buttons muted with a tooltip saying why; and the
// glyphs: colour emoji, equal switch rows, the power label inside its face, a sharp logo.
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTest>
#include <QTextLayout>
#include <QToolTip>
#include <cmath>
#include <set>

#include "ui/hero/hero_canvas.h"
#include "ui/layout/layout_checks.h"
#include "ui/layout/window_at.h"
#include "ui/node_view/node_list.h"
#include "ui/pages/home_page.h"
#include "ui/pages/import_panel.h"
#include "ui/pages/profile_page.h"
#include "ui/style/fonts.h"
#include "ui/style/logo.h"
#include "ui/style/palette.h"
#include "ui/widgets/toggle_switch.h"

namespace korvi::ui::testing {
namespace {

// Colours within a little of each other: antialiased edges blend.
bool near(const QColor& a, const QColor& b, int tolerance = 24) {
  // The three channel differences are added up, so the tolerance is for the sum: (10, 10, 10) and
  // (18, 18, 18) differ by 24 and still count as near. Alpha is not compared.
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <=
         tolerance;
}

std::string hex(const QColor& c) {
  return c.name().toStdString();
}

// The colour along a widget's top edge, halfway across, on its first three pixel rows.
bool top_edge_has(QWidget* w, const QColor& wanted) {
  // The middle of the edge is sampled because the corners may be rounded. The grabbed image is in
  // device pixels, so the three rows become six at scale 2.
  const QImage image = w->grab().toImage();
  const int x = image.width() / 2;
  for (int y = 0; y < 3 * qRound(w->devicePixelRatioF()); ++y)
    if (near(image.pixelColor(x, y), wanted)) return true;
  return false;
}

QColor centre_of(QWidget* w, QPoint at = {}) {
  // Without a point it samples 4 px in from the left at half height, where a button shows its fill
  // and not its text. A point is given in logical pixels and scaled: (4, 10) reads pixel (8, 20)
  // at scale 2. QPoint(0, 0) counts as no point.
  const QImage image = w->grab().toImage();
  const double dpr = w->devicePixelRatioF();
  const QPoint p = at.isNull() ? QPoint(4, w->height() / 2) : at;
  return image.pixelColor(qRound(p.x() * dpr), qRound(p.y() * dpr));
}

// Adds lookups by name and by type to the window fixture, and a wait that drives the fixture's
// timers together with real time.
class States : public WindowAtTest {
 protected:
  template <class T>
  T* find(const char* name) {
    // Gives null both when nothing has this name and when the widget is of another type, so
    // callers assert the result before using it.
    return dynamic_cast<T*>(window->findChild<QWidget*>(QString::fromLatin1(name)));
  }
  // The window's classes have no meta-object of their own: findChild<T> would take any QWidget.
  template <class T>
  T* first() {
    for (QWidget* w : window->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<T*>(w)) return t;
    return nullptr;
  }
  // Qt reports a focus widget only in an active window, so tests that check the focus ring or send
  // keys call this first.
  void activate() {
    window->activateWindow();
    QApplication::setActiveWindow(window);
    settle();
  }
  // A failed assertion leaves only this helper, not the test that called it.
  void connect() {
    app().toggle();
    ASSERT_TRUE(run_until([&] { return app().connected(); }));
    settle();
  }
  template <class Pred>
  bool run_until(Pred pred) {
    // Up to 1000 rounds, each moving the timers by 10 ms and then really waiting 5 ms. That is ten
    // seconds of timer time, with real pauses in which work outside the timers can go on.
    for (int i = 0; i < 1000; ++i) {
      timers->advance(10);
      QCoreApplication::processEvents();
      if (pred()) return true;
      QTest::qWait(5);
    }
    return false;
  }
};

TEST_F(States, EveryTabStopOfTheSignInFormShowsTheAccentAndOnlyWhileFocused) {
  open_at(1160, 760, 1, /*signed_in=*/false);
  show_page("account");
  activate();
  const QColor accent = col(P.accent);
  QWidget* login = find<QLineEdit>("_login_entry");
  QWidget* password = find<QLineEdit>("_pass_entry");
  QWidget* enter = find<QPushButton>("_login_btn");
  QWidget* create = find<QPushButton>("register_btn");
  ASSERT_TRUE(login && password && enter && create);
  // The click puts the focus on the first stop; from there only the Tab key moves it.
  QTest::mouseClick(login, Qt::LeftButton);
  settle();
  // On the accent-filled sign-in button the ring is white: an accent ring would not show.
  auto ring_of = [&](QWidget* w) { return w == enter ? col(P.text) : accent; };
  const std::vector<QWidget*> stops = {login, password, enter, create};
  // Before any Tab the other three must show no ring. Otherwise the later checks could pass on a
  // border that always has this colour.
  for (QWidget* w : stops) EXPECT_FALSE(w != login && top_edge_has(w, ring_of(w))) << describe(w);
  for (std::size_t i = 0; i < stops.size(); ++i) {
    QWidget* w = stops[i];
    ASSERT_EQ(QApplication::focusWidget(), w) << "stop " << i;
    EXPECT_TRUE(top_edge_has(w, ring_of(w))) << "stop " << i << " shows no ring in " << hex(ring_of(w));
    if (i > 0) {
      // The ring has to leave the previous stop, so only one widget at a time looks focused.
      EXPECT_FALSE(top_edge_has(stops[i - 1], ring_of(stops[i - 1]))) << "stop " << i - 1 << " kept its ring";
    }
    // The key goes to whatever has the focus at that moment, and the next round then checks that
    // the focus arrived at the expected stop.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
  }
}

TEST_F(States, AClickPressesAButtonWithoutLeavingAFocusRing) {
  open_at(1160, 760, 1);
  show_page("servers");
  activate();
  ImportPanel* panel = first<ImportPanel>();
  ASSERT_NE(panel, nullptr);
  FlatButton* paste = panel->paste_button();
  // Sampled before the pointer reaches the button, so it is the resting colour and not the hover
  // colour.
  const QColor at_rest = centre_of(paste);
  QTest::mouseMove(paste);
  QTest::mousePress(paste, Qt::LeftButton);
  settle();
  const QColor held = centre_of(paste);
  EXPECT_TRUE(near(held, paste->colors().pressed_fill(), 6)) << hex(held);
  EXPECT_FALSE(near(held, at_rest, 6));
  QTest::mouseRelease(paste, Qt::LeftButton);
  settle();
  // After the release the pointer is still over the button, so it returns to the hover fill and
  // not to the resting one.
  EXPECT_TRUE(near(centre_of(paste), paste->colors().hover, 6)) << hex(centre_of(paste));
  EXPECT_FALSE(paste->hasFocus());

  // The same for a button drawn by the style sheet: the security page's check button.
  show_page("profile");
  auto* check = find<QPushButton>("_check_btn");
  ASSERT_NE(check, nullptr);
  QTest::mouseMove(check);
  const QColor hovered = centre_of(check, QPoint(6, check->height() / 2));
  QTest::mousePress(check, Qt::LeftButton);
  settle();
  const QColor pressed = centre_of(check, QPoint(6, check->height() / 2));
  // darker(130) divides the colour's brightness by 1.3; the pressed look is derived from the
  // accent and has no palette entry of its own.
  EXPECT_TRUE(near(pressed, col(P.accent2).darker(130), 6)) << hex(pressed) << " hovered " << hex(hovered);
  // Let go beside it: no click, no check started.
  QTest::mouseRelease(check, Qt::LeftButton, {}, QPoint(-20, -20));
  settle();
  ASSERT_TRUE(check->isEnabled());

  // Unavailable (as while a check runs): muted, and the pointer over it changes nothing.
  check->setEnabled(false);
  QTest::mouseMove(check, QPoint(check->width() / 2, 3));
  settle();
  const QColor off = centre_of(check, QPoint(6, check->height() / 2));
  EXPECT_TRUE(near(off, col(P.surface2), 6)) << hex(off);
  // Moving the pointer away must not change the colour either, which shows that the sample above
  // held no hover effect.
  QTest::mouseMove(window, QPoint(2, 2));
  settle();
  EXPECT_EQ(hex(centre_of(check, QPoint(6, check->height() / 2))), hex(off));
}

TEST_F(States, UnavailableNodeButtonsAreMutedAndSayWhy) {
  open_at(1160, 760, 1);
  // Connected first, because the limits on selecting and deleting checked here apply only during a
  // connection.
  connect();
  show_page("servers");
  NodeList* list = first<NodeList>();
  ASSERT_NE(list, nullptr);
  using Part = NodeCardPainter::Part;
  // Position is the node's place in the node data and row its place in the list, so the rows are
  // looked up and not assumed to be 0 and 1.
  const int active = list->model().row_of_position(0);
  const int other = list->model().row_of_position(1);
  ASSERT_TRUE(active >= 0 && other >= 0);
  EXPECT_FALSE(list->model().look(other).view.select.enabled);
  EXPECT_EQ(list->tooltip_for(other, Part::select), QStringLiteral("Недоступно во время подключения"));
  EXPECT_EQ(list->tooltip_for(active, Part::remove), QStringLiteral("Недоступно во время подключения"));
  EXPECT_TRUE(list->tooltip_for(other, Part::remove).isEmpty()) << "another node can still be deleted";

  // Muted, and the pointer over it changes nothing.
  QWidget* view = list->viewport();
  const QRect card = list->card_rect(other);
  // The painter gives the button's place relative to its card, so it is moved by the card's corner
  // to get viewport coordinates.
  const QRect button = NodeCardPainter::select_rect(card.width()).translated(card.topLeft());
  const QColor still = centre_of(view, button.topLeft() + QPoint(8, 4));
  QTest::mouseMove(view, button.center());
  settle();
  EXPECT_EQ(hex(centre_of(view, button.topLeft() + QPoint(8, 4))), hex(still));
  EXPECT_EQ(list->model().look(other).select_paint.text, col(P.muted2));

  // The tooltip, as the pointer resting there asks for it.
  QHelpEvent help(QEvent::ToolTip, button.center(), view->mapToGlobal(button.center()));
  // The event is sent straight to the viewport, so the test need not wait for the tooltip delay.
  QCoreApplication::sendEvent(view, &help);
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Недоступно во время подключения"));
  QToolTip::hideText();

  // Disconnected, selecting is open again and says nothing.
  app().toggle();
  // Both flags have to be clear; the buttons open again only when no connection is up or being
  // made.
  ASSERT_TRUE(run_until([&] { return !app().connected() && !app().connecting(); }));
  show_page("servers");
  EXPECT_TRUE(list->model().look(other).view.select.enabled);
  EXPECT_TRUE(list->tooltip_for(other, Part::select).isEmpty());
}

TEST_F(States, TheOnlyNodeCannotBeDeletedAndSaysSo) {
  // Never connected in this test, so the delete button is closed for being the last node's and the
  // tooltip gives that reason, not the one about a connection.
  open_at(1160, 760, 1, true, /*nodes=*/1);
  show_page("servers");
  NodeList* list = first<NodeList>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->model().rowCount(), 1);
  EXPECT_FALSE(list->model().look(0).view.delete_enabled);
  EXPECT_EQ(list->tooltip_for(0, NodeCardPainter::Part::remove), QStringLiteral("Единственный узел"));
  const QRect card = list->card_rect(0);
  // The centre of the delete button in viewport coordinates, found from the card's rectangle as
  // for the select button above.
  const QPoint x = NodeCardPainter::delete_rect(card.width()).translated(card.topLeft()).center();
  QHelpEvent help(QEvent::ToolTip, x, list->viewport()->mapToGlobal(x));
  QCoreApplication::sendEvent(list->viewport(), &help);
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Единственный узел"));
  QToolTip::hideText();
}

TEST_F(States, SwitchesTakeTabAndSpace) {
  open_at(1160, 760, 1);
  show_page("profile");
  activate();
  auto* profile = dynamic_cast<ProfilePage*>(window->page("profile"));
  ToggleSwitch* dns = profile->switch_for("dns");
  // The focus is given with the Tab reason, as the keyboard would give it, so that the ring is
  // drawn.
  dns->setFocus(Qt::TabFocusReason);
  settle();
  const bool before = dns->checked();
  QTest::keyClick(dns, Qt::Key_Space);
  settle();
  EXPECT_NE(dns->checked(), before);
  // The key press has to reach the stored settings as well as the switch's own look.
  EXPECT_EQ(app().settings().switches().dns_leak, dns->checked()) << "the key press saved nothing";
  // Either ring colour is accepted, the accent or the text colour.
  EXPECT_TRUE(top_edge_has(dns, col(P.accent)) || top_edge_has(dns, col(P.text)));
}

// Every emoji the window shows comes from the colour font, and every switch row is as high as
// the others.
TEST_F(States, EmojiComeFromTheColourFontAndSwitchRowsMatch) {
  if (resolved_families().emoji.isEmpty()) GTEST_SKIP() << "no colour emoji font installed";
  open_at(1160, 760, 1);
  // Lays the text out and asks which font its glyphs really came from. The widget's font only
  // names what was requested, and a fallback font may have drawn the emoji. Two UTF-16 units are
  // taken because many emoji need a surrogate pair.
  auto family_of_first_glyph = [](QWidget* w, const QString& text) {
    QTextLayout layout(text.left(2), w->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const auto runs = layout.glyphRuns();
    return runs.isEmpty() ? QString() : runs.first().rawFont().familyName();
  };
  const HomeWidgets& home = static_cast<HomePage*>(window->page("home"))->widgets();
  for (QPushButton* b : {home.btn_refresh.data(), home.btn_copy.data()})
    EXPECT_EQ(family_of_first_glyph(b, b->text()), resolved_families().emoji) << b->text().toStdString();
  ImportPanel* panel = first<ImportPanel>();
  for (FlatButton* b : {panel->paste_button(), panel->config_button()})
    EXPECT_EQ(family_of_first_glyph(b, b->text()), resolved_families().emoji) << b->text().toStdString();

  show_page("profile");
  std::set<int> heights;
  int rows = 0;
  for (QLabel* mark : window->page("profile")->findChildren<QLabel*>()) {
    if (!mark->objectName().startsWith(QStringLiteral("sw_mark_"))) continue;
    ++rows;
    EXPECT_EQ(family_of_first_glyph(mark, mark->text()), resolved_families().emoji)
        << mark->text().toStdString();
    // The prefix "sw_mark_" has 8 characters, so "sw_mark_dns" leaves "dns", and the label of the
    // same row is "sw_label_dns".
    const QString key = mark->objectName().mid(8);
    auto* label = find<QLabel>(("sw_label_" + key.toStdString()).c_str());
    ASSERT_NE(label, nullptr);
    // A row is as high as the taller of its mark and its label. The set keeps different heights
    // only, so equal rows leave a single entry.
    heights.insert(std::max(mark->height(), label->height()));
  }
  // Without this count a change of the object names would make the loop find nothing and check
  // nothing.
  EXPECT_EQ(rows, 7);
  EXPECT_EQ(heights.size(), 1u) << "switch rows of different heights";
}

TEST_F(States, ThePowerLabelStaysInsideTheFaceInEveryText) {
  open_at(1160, 760, 1);
  const hero::HeroPainter& painter =
      static_cast<HomePage*>(window->page("home"))->widgets().power_canvas->painter();
  for (const char* text : {"ВКЛЮЧИТЬ", "ПОДКЛЮЧЕНИЕ", "ОТКЛЮЧИТЬ"}) {
    // The box depends on the text, since a longer word is drawn in a smaller font.
    const QRectF box = painter.label_box(QString::fromUtf8(text));
    // Testing the four corners is enough: a circle that contains them contains the whole box. One
    // unit is kept free at the rim.
    for (const QPointF& c : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
      EXPECT_LE(std::hypot(c.x() - hero::CX, c.y() - hero::CY), hero::FACE_R - 1) << text;
    // Below the power symbol, never over it.
    EXPECT_GT(box.top(), hero::CY + hero::ICON_R + 2.5) << text;
    // Shrinking a long word to make it fit has a lower limit, so that it stays readable.
    EXPECT_GE(painter.label_font(QString::fromUtf8(text)).pointSizeF(), 7.5) << text << " became too small";
  }
  // The shortest stays near its designed 11 points.
  EXPECT_GE(painter.label_font(QStringLiteral("ВКЛЮЧИТЬ")).pointSizeF(), 10.0);
}

TEST_F(States, TheSidebarLogoIsDrawnAtTheScreensPixelRatio) {
  // The logo has to be in the resource directory before the window is opened and loads it.
  std::filesystem::copy_file(std::filesystem::path(KORVI_UI_RESOURCE_DIR) / "logo.svg",
                             dir.path() / "res" / "logo.svg");
  open_at(1160, 760, 2);
  QWidget* logo = find<QWidget>("sidebar_logo");
  ASSERT_NE(logo, nullptr);
  const QImage shown = logo->grab().toImage();
  // The logo is 36 logical pixels on each side, which makes 72 device pixels at scale 2.
  ASSERT_EQ(shown.size(), QSize(72, 72));
  // The picture drawn straight from the SVG at 72 px matches; a 36 px image scaled up would not.
  QImage sharp(72, 72, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents, so it is cleared before the SVG is drawn over it.
  sharp.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image's pixels are read.
    QPainter p(&sharp);
    p.setRenderHint(QPainter::Antialiasing);
    load_logo_svg()->render(&p, QRectF(0, 0, 72, 72));
  }
  // Only pixels that are almost opaque in the reference are compared. At the others the sidebar
  // shows through the logo, and the reference has no background.
  int differing = 0;
  for (int y = 0; y < 72; ++y)
    for (int x = 0; x < 72; ++x)
      if (sharp.pixelColor(x, y).alpha() > 250 && !near(shown.pixelColor(x, y), sharp.pixelColor(x, y), 12))
        ++differing;
  // Allows fewer than 103 of the 5184 pixels to differ, about 2 percent, which leaves room for
  // small differences in antialiasing.
  EXPECT_LT(differing, 72 * 72 / 50);
}

}  // namespace
}  // namespace korvi::ui::testing
