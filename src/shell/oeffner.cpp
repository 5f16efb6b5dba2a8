/*
 * Opens addresses and shows files through GIO, with a second way for each when the first one
 * fails. zeigen asks the file manager over D-Bus and falls back to oeffnen with the parent folder;
 * oeffnen tries the default handler and then starts xdg-open. GLib results are held in unique_ptr
 * with the deleters below, so early returns and exceptions free them.
 */
#include "shell/oeffner.hpp"

#include <gio/gio.h>

#include <memory>

#include "lib/fehler.hpp"
#include "lib/protokoll.hpp"

namespace vesk::shell {

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so none of these four needs a null
// test.
struct GFehlerLoeschen {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GObjektLoeschen {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct GTextLoeschen {
  void operator()(gchar* t) const { g_free(t); }
};
struct GVariantLoeschen {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};

std::string datei_uri(const std::filesystem::path& pfad) {
  GError* roh = nullptr;
  // GLib accepts absolute paths only; a relative one gives null and an error, which becomes the
  // Fehler below.
  std::unique_ptr<gchar, GTextLoeschen> uri(g_filename_to_uri(pfad.c_str(), nullptr, &roh));
  std::unique_ptr<GError, GFehlerLoeschen> fehler(roh);
  if (!uri) throw Fehler("Im Dateimanager zeigen: " + std::string(fehler ? fehler->message : "ungültiger Pfad"));
  return uri.get();
}

bool im_dateimanager_zeigen(const std::string& uri) {
  GError* roh = nullptr;
  std::unique_ptr<GDBusConnection, GObjektLoeschen> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &roh));
  std::unique_ptr<GError, GFehlerLoeschen> fehler(roh);
  if (!bus) return false;
  const gchar* uris[] = {uri.c_str(), nullptr};
  // GLib wants the error pointer null before each call; the earlier error, if there was one,
  // belongs to `fehler`.
  roh = nullptr;
  // "^as" takes the null-terminated array and "s" the empty startup id. The call takes over the
  // floating variant, so it is not freed here. After 3000 ms without an answer it fails.
  std::unique_ptr<GVariant, GVariantLoeschen> ergebnis(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &roh));
  fehler.reset(roh);
  return ergebnis != nullptr;
}

}  // namespace

void SystemOeffner::oeffnen(const std::string& adresse) {
  GError* roh = nullptr;
  if (g_app_info_launch_default_for_uri(adresse.c_str(), nullptr, &roh)) return;
  std::unique_ptr<GError, GFehlerLoeschen> fehler(roh);
  const std::string grund = fehler ? fehler->message : "unbekannt";
  // No default handler known to GIO: hand the address to xdg-open as a single argument.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(adresse.c_str()), nullptr};
  roh = nullptr;
  // True means only that the process started, not that xdg-open could open the address.
  if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &roh)) return;
  fehler.reset(roh);
  // Reports GIO's reason from the first attempt, not the spawn error.
  throw Fehler("Öffnen: " + grund);
}

void SystemOeffner::zeigen(const std::filesystem::path& datei) {
  if (im_dateimanager_zeigen(datei_uri(datei))) return;
  melden("[oeffner]", "Dateimanager antwortet nicht über D-Bus; öffne den Ordner");
  oeffnen(datei_uri(datei.parent_path()));
}

}  // namespace vesk::shell
