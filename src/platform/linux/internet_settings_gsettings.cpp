/*
 * Reads and writes the desktop proxy settings through GSettings. Each operation opens a
 * short-lived Session holding the root schema and its three children, and names such as
 * "http.host" are resolved to one of them. A write validates every entry, applies them as a
 * delayed batch, closes that session and reads the values back through a new one. A mutex keeps
 * operations on the same store object from overlapping.
 */
#include "platform/linux/internet_settings_gsettings.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <cstring>
#include <string>

namespace korvi::platform {

namespace {

constexpr const char* ROOT_SCHEMA = "org.gnome.system.proxy";
constexpr const char* CHILDREN[] = {"http", "https", "socks"};

// Returns a reference the caller must unref, or null if the schema is missing. Looking first
// matters because GLib aborts the program when settings are created for an unknown schema. TRUE
// also searches parent sources.
GSettingsSchema* lookup_schema(const std::string& id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  return g_settings_schema_source_lookup(source, id.c_str(), TRUE);
}

// A keyfile backend keeps what it read at creation and learns of other writers only through a
// main loop; a fresh one per operation sees another process's changes at once. Other backends
// (dconf) read fresh on their own.
GSettingsBackend* fresh_backend() {
  GSettingsBackend* def = g_settings_backend_get_default();
  // Either way the caller owns one reference: the default backend's is passed on, or dropped in
  // favour of the new keyfile backend.
  if (std::strcmp(G_OBJECT_TYPE_NAME(def), "GKeyfileSettingsBackend") != 0) return def;
  g_object_unref(def);
  gchar* file = g_build_filename(g_get_user_config_dir(), "glib-2.0", "settings", "keyfile", nullptr);
  GSettingsBackend* backend = g_keyfile_settings_backend_new(file, "/", nullptr);
  g_free(file);
  return backend;
}

// The settings objects of one operation, on a private main context so that no change
// notification is left queued on a context nobody runs.
class Session {
 public:
  Session() : context_(g_main_context_new()) {
    // Pushed before the backend and settings are created, since GSettings binds its notifications
    // to the thread's default context at creation.
    g_main_context_push_thread_default(context_);
    backend_ = fresh_backend();
    const std::string ids[] = {ROOT_SCHEMA, std::string(ROOT_SCHEMA) + ".http",
                               std::string(ROOT_SCHEMA) + ".https", std::string(ROOT_SCHEMA) + ".socks"};
    for (int i = 0; i < 4; ++i) {
      schemas_[i] = lookup_schema(ids[i]);
      if (!schemas_[i]) {
        // The slot stays null and the loop goes on, so a read can still use the schemas that
        // exist, while write refuses the session.
        ok_ = false;
        continue;
      }
      settings_[i] = g_settings_new_full(schemas_[i], backend_, nullptr);
    }
  }
  ~Session() {
    for (int i = 0; i < 4; ++i) {
      if (settings_[i]) g_object_unref(settings_[i]);
      if (schemas_[i]) g_settings_schema_unref(schemas_[i]);
    }
    if (backend_) g_object_unref(backend_);
    // Runs what is still queued without blocking, after the settings are released and before the
    // context is popped and freed.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return ok_; }

  // The settings object and key of a name such as "http.host".
  std::pair<GSettings*, std::string> locate(const std::string& name, GSettingsSchema** schema) const {
    // "http.host" gives child "http", index 1 and key "host"; a name without a dot, such as
    // "mode", stays at index 0, the root. An unknown child such as "ftp" keeps index 0 and returns
    // null settings.
    auto dot = name.find('.');
    int index = 0;
    std::string key = name;
    if (dot != std::string::npos) {
      const std::string child = name.substr(0, dot);
      key = name.substr(dot + 1);
      for (int i = 0; i < 3; ++i) {
        if (child == CHILDREN[i]) index = i + 1;
      }
      if (index == 0) return {nullptr, key};
    }
    // GLib treats access to a key missing from the schema as a fatal programming error, so it is
    // ruled out here. The returned pointers are borrowed and valid only while the session lives.
    if (!settings_[index] || !g_settings_schema_has_key(schemas_[index], key.c_str())) return {nullptr, key};
    if (schema) *schema = schemas_[index];
    return {settings_[index], key};
  }

  // From here changes are held in each settings object until apply, so the values of one write go
  // out together per schema.
  void delay() {
    for (auto* s : settings_) {
      if (s) g_settings_delay(s);
    }
  }
  void apply() {
    for (auto* s : settings_) {
      if (s) g_settings_apply(s);
    }
    // Waits until the pending writes have been handed to the backend, which the read-back in write
    // depends on.
    g_settings_sync();
  }

 private:
  GMainContext* context_;
  GSettingsBackend* backend_ = nullptr;
  GSettingsSchema* schemas_[4] = {};
  GSettings* settings_[4] = {};
  bool ok_ = true;
};

std::optional<json> to_json(GVariant* v) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return json(g_variant_get_string(v, nullptr));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return json(g_variant_get_int32(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) {
    json arr = json::array();
    gsize n = 0;
    const gchar** items = g_variant_get_strv(v, &n);
    for (gsize i = 0; i < n; ++i) arr.push_back(items[i]);
    // Only the array is freed; the strings in it belong to the variant.
    g_free(items);
    return arr;
  }
  return std::nullopt;
}

// A new (floating-free) variant of item, or null when its text is not valid UTF-8.
GVariant* to_variant(const ProxyItem& item) {
  // Expects an item that passed check_item, as write ensures: the JSON getters throw on a
  // mismatched value, and a type other than "i" or "s" is handled as a string array.
  const std::string type = item.type.get<std::string>();
  if (type == "i") return g_variant_ref_sink(g_variant_new_int32(item.value.get<gint32>()));
  if (type == "s") {
    const std::string& s = item.value.get_ref<const std::string&>();
    if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return nullptr;
    return g_variant_ref_sink(g_variant_new_string(s.c_str()));
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
  for (const auto& entry : item.value) {
    const std::string& s = entry.get_ref<const std::string&>();
    if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) {
      g_variant_builder_clear(&builder);
      return nullptr;
    }
    g_variant_builder_add(&builder, "s", s.c_str());
  }
  // New variants are floating; sinking gives the caller a plain reference to unref, even after
  // passing the variant to GSettings.
  return g_variant_ref_sink(g_variant_builder_end(&builder));
}

ProxyValues read_session(const Session& session, const std::vector<std::string>& names) {
  ProxyValues out;
  for (const auto& name : names) {
    std::optional<ProxyItem> item;
    auto [settings, key] = session.locate(name, nullptr);
    if (settings) {
      // Returns null when the user has set nothing, so schema defaults show up as absent rather
      // than as values.
      if (GVariant* v = g_settings_get_user_value(settings, key.c_str())) {
        if (auto value = to_json(v)) item = ProxyItem{*value, json(g_variant_get_type_string(v))};
        g_variant_unref(v);
      }
    }
    out.set(name, std::move(item));
  }
  return out;
}

}  // namespace

bool gnome_proxy_schema_installed() {
  for (const char* suffix : {"", ".http", ".https", ".socks"}) {
    GSettingsSchema* schema = lookup_schema(std::string(ROOT_SCHEMA) + suffix);
    if (!schema) return false;
    g_settings_schema_unref(schema);
  }
  return true;
}

ProxyValues GSettingsInternetSettings::read() {
  std::lock_guard lock(mutex_);
  Session session;
  return read_session(session, names());
}

std::optional<std::string> GSettingsInternetSettings::write(const ProxyValues& values) {
  std::lock_guard lock(mutex_);
  {
    // The block destroys this session before the check below, so the read-back does not go through
    // the objects that made the change.
    Session session;
    if (!session.ok()) return "схема настроек прокси " + std::string(ROOT_SCHEMA) + " не установлена";
    // Check everything before changing anything, so a bad record changes nothing.
    for (const auto& [name, item] : values.entries()) {
      GSettingsSchema* schema = nullptr;
      auto [settings, key] = session.locate(name, &schema);
      if (!settings) return "неизвестный ключ настроек прокси " + name;
      if (!g_settings_is_writable(settings, key.c_str())) return "ключ " + name + " закрыт для записи";
      // An absent item will be a reset, so it needs only an existing, writable key.
      if (!item) continue;
      if (auto err = check_item(name, *item)) return err;
      GVariant* v = to_variant(*item);
      if (!v) return "значение ключа " + name + " не в UTF-8";
      GSettingsSchemaKey* skey = g_settings_schema_get_key(schema, key.c_str());
      // Tests the value against the range or choices the schema declares for the key, because GLib
      // would refuse to set one outside them.
      const bool in_range = g_settings_schema_key_range_check(skey, v);
      g_settings_schema_key_unref(skey);
      g_variant_unref(v);
      if (!in_range) return "значение ключа " + name + " вне допустимых";
    }
    session.delay();
    for (const auto& [name, item] : values.entries()) {
      auto [settings, key] = session.locate(name, nullptr);
      if (!item) {
        g_settings_reset(settings, key.c_str());
        continue;
      }
      // Neither locate nor to_variant can give null here, since the first pass already resolved
      // and converted the same entries.
      GVariant* v = to_variant(*item);
      g_settings_set_value(settings, key.c_str(), v);
      g_variant_unref(v);
    }
    session.apply();
  }
  // The backends report no write failure (a keyfile that cannot be saved, a settings service that
  // refused); reading back is the only way to know the values are really there.
  Session check;
  ProxyValues now = read_session(check, names());
  for (const auto& [name, item] : values.entries()) {
    // A reset key must read back as absent. Names not in values are not compared, so their state
    // cannot fail the write.
    if (now.item(name) != item) return "настройки рабочего стола не сохранили значение " + name;
  }
  return std::nullopt;
}

}  // namespace korvi::platform
