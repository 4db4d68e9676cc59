#include "ui/style/logo.h"

#include <QImage>
#include <QImageReader>

#include "app/constants.h"
#include "app/environment.h"
#include "platform/path_text.h"

namespace korvi::ui {

using app::LOGO_PNG_RESOURCE, app::MAIN_LOGO_RESOURCE, app::get_resource_path;

namespace {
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
  image = image.convertToFormat(QImage::Format_RGBA8888)
              .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (image.isNull()) return std::nullopt;
  return QPixmap::fromImage(image);
}

std::optional<QIcon> load_window_icon() {
  const QString path = resource(MAIN_LOGO_RESOURCE);
  if (path.isEmpty()) return std::nullopt;
  QIcon icon(path);
  if (icon.availableSizes().isEmpty()) return std::nullopt;
  return icon;
}

}  // namespace korvi::ui
