/*
 * Picks where proxy settings are stored: the desktop's GSettings or a JSON file. An explicit
 * choice is followed or answered with an error, never silently swapped for the other store. Only
 * an empty choice probes the desktop and falls back to the file.
 */
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <cstring>

#include "platform/internet_settings.h"
#include "platform/linux/internet_settings_file.h"
#include "platform/linux/internet_settings_gsettings.h"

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
    // An explicit request needs only the schema; the backend type is not examined here.
    if (gnome_proxy_schema_installed()) {
      out.store = std::make_unique<GSettingsInternetSettings>();
    } else {
      out.error = "схема настроек прокси org.gnome.system.proxy не установлена";
    }
  } else if (choice.empty()) {
    if (desktop_proxy_settings_available()) {
      out.store = std::make_unique<GSettingsInternetSettings>();
    } else {
      out.store = std::make_unique<FileInternetSettings>(place.file);
      // Tells the caller that the file was a fallback and not something the user asked for.
      out.desktop_missing = true;
    }
  } else {
    out.error = "неизвестное хранилище настроек прокси «" + choice + "» (допустимы gnome и file)";
  }
  return out;
}

}  // namespace korvi::platform
