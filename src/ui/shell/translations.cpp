#include "ui/shell/translations.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace korvi::ui {

bool install_toolkit_translations(QCoreApplication& app) {
  // The application owns it, so it lives as long as the texts it gives.
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace korvi::ui
