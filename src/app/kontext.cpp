/*
 * Builds the application context at start and throws when the embedded asset table lacks the page,
 * before any window exists.
 */
#include "app/kontext.hpp"

#include "lib/fehler.hpp"

namespace vesk::app {

Kontext kontext_erstellen() {
  Kontext k;
  k.http_bereich = shell::http_bereich();
  k.updater = shell::update_einstellungen();
  k.assets = eingebettete_assets();
  if (shell::asset_finden(k.assets, "/index.html") == nullptr) {
    throw Fehler("Kontext erstellen: die Seite fehlt in der Asset-Tabelle");
  }
  return k;
}

}  // namespace vesk::app
