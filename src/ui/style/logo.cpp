/*
 * Turns the logo files among the application's resources into a pixmap, an SVG renderer, a ready
 * widget or a window icon. A missing or unreadable file is an expected case: the loaders return an
 * empty result, and the caller chooses what to show instead.
 */
#include "ui/style/logo.h"

#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

#include "app/constants.h"
#include "app/environment.h"
#include "platform/path_text.h"

namespace korvi::ui {

using app::LOGO_PNG_RESOURCE, app::LOGO_SVG_RESOURCE, app::MAIN_LOGO_RESOURCE, app::get_resource_path;

namespace {
// The error_code overload reports a failed file check as false instead of throwing, so it ends as
// an empty path too.
QString resource(const char* name) {
  const auto path = get_resource_path(name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  return QString::fromStdString(path_text(path));
}
}  // namespace

std::optional<QPixmap> load_logo_image(int size) {
  const QString path = resource(LOGO_PNG_RESOURCE);
  if (path.isEmpty()) return std::nullopt;
  QImage image;
  if (!image.load(path)) return std::nullopt;
  // The result is exactly size by size, so an image that is not square gets stretched.
  image = image.convertToFormat(QImage::Format_RGBA8888)
              .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (image.isNull()) return std::nullopt;
  return QPixmap::fromImage(image);
}

namespace {
class SvgMark : public QWidget {
 public:
  SvgMark(QWidget* parent, std::shared_ptr<QSvgRenderer> svg) : QWidget(parent), svg_(std::move(svg)) {
    setAttribute(Qt::WA_TranslucentBackground);
  }

 protected:
  // Drawn from the vector data at each paint, so the mark is rendered for its current size.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    svg_->render(&p, QRectF(rect()));
  }

 private:
  std::shared_ptr<QSvgRenderer> svg_;
};
}  // namespace

std::shared_ptr<QSvgRenderer> load_logo_svg() {
  const QString path = resource(LOGO_SVG_RESOURCE);
  if (path.isEmpty()) return nullptr;
  auto svg = std::make_shared<QSvgRenderer>(path);
  if (!svg->isValid()) return nullptr;
  return svg;
}

// Prefers the SVG, then the PNG, and returns null when neither loads. The caller gets a widget of
// fixed size in both other cases.
QWidget* make_logo_mark(QWidget* parent, int size) {
  QWidget* mark = nullptr;
  if (auto svg = load_logo_svg()) {
    mark = new SvgMark(parent, std::move(svg));
  } else if (auto logo = load_logo_image(size)) {
    auto* label = new QLabel(parent);
    label->setPixmap(*logo);
    mark = label;
  } else {
    return nullptr;
  }
  mark->setFixedSize(size, size);
  return mark;
}

std::optional<QIcon> load_window_icon() {
  const QString path = resource(MAIN_LOGO_RESOURCE);
  if (path.isEmpty()) return std::nullopt;
  QIcon icon(path);
  // An icon can be constructed from a file that holds no readable image, so the list of sizes
  // decides whether it is usable.
  if (icon.availableSizes().isEmpty()) return std::nullopt;
  return icon;
}

}  // namespace korvi::ui
