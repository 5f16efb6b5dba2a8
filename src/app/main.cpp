// Entry point of vesk: the probe switch before anything touches GTK, the painting path (see
// shell/malweg.hpp), the application context on a thread with an 8 MiB stack, then the web view,
// which starts loading the page while the window around it is built, and the event loop.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>

#include "app/kontext.hpp"
#include "app/schale.hpp"
#include "app/sonde.hpp"
#include "clips/reste.hpp"
#include "lib/app.hpp"
#include "lib/protokoll.hpp"
#include "shell/bereit.hpp"
#include "shell/malweg.hpp"

namespace vesk::app {

namespace {

struct KontextFaden {
  std::optional<Kontext> kontext;
};

void* kontext_faden(void* daten) {
  auto* f = static_cast<KontextFaden*>(daten);
  try {
    f->kontext = kontext_erstellen();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Vesk: der Anwendungskontext ist bei seiner Erstellung gescheitert: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Vesk: der Anwendungskontext ist bei seiner Erstellung gescheitert\n");
  }
  return nullptr;
}

Kontext kontext_auf_eigenem_faden() {
  KontextFaden f;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t faden;
  int fehler = pthread_create(&faden, &attr, kontext_faden, &f);
  pthread_attr_destroy(&attr);
  if (fehler != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(fehler));
    std::exit(101);
  }
  pthread_join(faden, nullptr);
  if (!f.kontext) std::exit(101);
  return std::move(*f.kontext);
}

[[noreturn]] void nicht_gestartet(const std::string& grund) {
  std::fprintf(stderr, "Vesk konnte nicht starten: %s\n", grund.c_str());
  std::exit(101);
}

}  // namespace

int run(int argc, char** argv) {
  std::vector<std::string> argumente(argv, argv + argc);
  bool automation = false;
  for (const auto& a : argumente) {
    if (a == "--probe-personen") {
      sonde_personen();
      return 0;
    }
    if (a == "--automation") automation = true;
  }
  shell::startschritt("main");
  shell::malweg_waehlen();
  shell::caches_legen(daten_ordner_aus_umgebung());
  Kontext kontext = kontext_auf_eigenem_faden();
  if (!gtk_init_check(&argc, &argv)) nicht_gestartet("keine Anzeige (DISPLAY) verfügbar");
  shell::startschritt("gtk");
  // The shell lives until the process ends; its callbacks point into it.
  auto* schale = new Schale(std::move(kontext), std::move(argumente), automation);
  try {
    medien_server_starten(*schale);
    bruecke_einrichten(*schale);
    ansicht_bauen(*schale);
    shell::startschritt("ansicht");
    // WebKit's web process boots and loads the page while the window is built around the view.
    seite_laden(*schale);
    shell::startschritt("seite angefordert");
    fenster_bauen(*schale);
    erster_start_fuellen(*schale);
    shell::startschritt("fenster");
    // Left-overs of renders that died with an earlier run, beside the start-up.
    if (!schale->app.daten_ordner.empty())
      std::thread([ordner = schale->app.daten_ordner / "clips"] { clips::reste_entfernen(ordner); }).detach();
  } catch (const std::exception& e) {
    nicht_gestartet(e.what());
  }
  gtk_main();
  // Detached tasks may still run; end without running static destructors under them.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace vesk::app

int main(int argc, char** argv) { return vesk::app::run(argc, argv); }
