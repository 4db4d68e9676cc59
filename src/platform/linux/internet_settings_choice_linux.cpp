#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <cstring>

#include "platform/internet_settings.h"
#include "platform/linux/internet_settings_file.h"
#include "platform/linux/internet_settings_gsettings.h"
#include "platform/linux/internet_settings_kde.h"

namespace korvi::platform {

bool desktop_proxy_settings_available() {
  if (!gnome_proxy_schema_installed()) return false;
  // Settings kept only in this process's memory are seen by no other program.
  GSettingsBackend* backend = g_settings_backend_get_default();
  // GLib can fall back to an in-memory backend when no persistent one is usable, so an installed
  // schema alone does not prove that settings reach other programs.
  const char* type = G_OBJECT_TYPE_NAME(backend);
  const bool shared =
      std::strcmp(type, "GMemorySettingsBackend") != 0 && std::strcmp(type, "GNullSettingsBackend") != 0;
  g_object_unref(backend);
  return shared;
}

InternetSettingsChoice make_default_internet_settings(const std::string& choice,
                                                      const ProxyStorePlace& place) {
  InternetSettingsChoice out;
  if (choice == "file") {
    out.store = std::make_unique<FileInternetSettings>(place.file);
  } else if (choice == "gnome") {
    if (gnome_proxy_schema_installed()) {
      out.store = std::make_unique<GSettingsInternetSettings>();
    } else {
      out.error = "схема настроек прокси org.gnome.system.proxy не установлена";
    }
  } else if (choice == "kde") {
    out.store = std::make_unique<KdeInternetSettings>();
  } else if (choice.empty()) {
    // The store the running desktop's own settings and programs read; on any other desktop no
    // store reaches every program, so the values stay with the program.
    const std::string desktop = desktop_proxy_store_kind();
    if (desktop == "kde") {
      out.store = std::make_unique<KdeInternetSettings>();
    } else if (desktop == "gnome" && desktop_proxy_settings_available()) {
      out.store = std::make_unique<GSettingsInternetSettings>();
    } else {
      out.store = std::make_unique<FileInternetSettings>(place.file);
      out.desktop_missing = true;
    }
  } else {
    out.error = "неизвестное хранилище настроек прокси «" + choice + "» (допустимы gnome, kde и file)";
  }
  return out;
}

}  // namespace korvi::platform
