#pragma once
// The toolkit's own texts (file dialogs, context menus, standard buttons) in Russian, as the rest
// of the window speaks.
#include <QCoreApplication>

namespace korvi::ui {

// Loads the toolkit's Russian catalogue from its installed translations folder, whatever the
// system's language; true when it was found. Call it before the first dialog or menu is made.
bool install_toolkit_translations(QCoreApplication& app);

}  // namespace korvi::ui
