// vesk-befehl: drives the real command dispatcher without a window, for tests and reviewers.
//
//   vesk-befehl [--dialog-antwort <datei>] <befehl> '<json-argumente>' | @<datei>
//
// Prints the answer as one line {"ok": …} or {"fehler": "…"} on standard output, every event as a
// line "ereignis <name> <json>" on standard error, and exits 0 (ok), 1 (error) or 2 (usage).
// Native dialogs answer with the path held in the --dialog-antwort file (no file: cancelled); the
// opener and the asset scope record what they were asked instead of doing it.
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "befehle/befehle.hpp"
#include "lib/datei.hpp"
#include "lib/json_grenzen.hpp"
#include "lib/text.hpp"

namespace {

using vesk::ojson;

std::mutex g_ausgabe;

void zeile(std::FILE* ziel, const std::string& text) {
  std::lock_guard lock(g_ausgabe);
  std::fputs(text.c_str(), ziel);
  std::fputc('\n', ziel);
  std::fflush(ziel);
}

std::string kompakt(const ojson& j) { return j.dump(-1, ' ', false, ojson::error_handler_t::replace); }

struct ZeilenSender : vesk::Sender {
  void senden(std::string_view ereignis, const ojson& nutzlast) override {
    zeile(stderr, "ereignis " + std::string(ereignis) + " " + kompakt(nutzlast));
  }
};

struct ZeilenOeffner : vesk::Oeffner {
  void oeffnen(const std::string& adresse) override { zeile(stderr, "oeffner oeffnen " + adresse); }
  void zeigen(const std::filesystem::path& datei) override {
    zeile(stderr, "oeffner zeigen " + vesk::text::pfad_text(datei));
  }
};

ojson dialog_json(const vesk::DateiDialog& d) {
  ojson filter = ojson::array();
  for (const auto& f : d.filter) filter.push_back({{"name", f.name}, {"endungen", f.endungen}});
  return {{"titel", d.titel}, {"filter", filter}, {"vorschlag", d.vorschlag}};
}

struct DateiDialoge : vesk::Dialoge {
  std::optional<std::string> antwort_datei;
  std::optional<std::filesystem::path> antwort(const char* art, const vesk::DateiDialog& d) {
    zeile(stderr, std::string("dialog ") + art + " " + kompakt(dialog_json(d)));
    if (!antwort_datei) return std::nullopt;
    std::optional<std::string> inhalt;
    try {
      inhalt = vesk::datei::lesen(*antwort_datei, 64 * 1024);
    } catch (const vesk::Fehler&) {
      return std::nullopt;
    }
    if (!inhalt) return std::nullopt;
    const std::string pfad = inhalt->substr(0, inhalt->find('\n'));
    if (pfad.empty()) return std::nullopt;
    return std::filesystem::path(pfad);
  }
  std::optional<std::filesystem::path> oeffnen(const vesk::DateiDialog& d) override { return antwort("oeffnen", d); }
  std::optional<std::filesystem::path> sichern(const vesk::DateiDialog& d) override { return antwort("sichern", d); }
};

struct ZeilenFreigabe : vesk::Freigabe {
  void datei_freigeben(const std::filesystem::path& datei) override {
    zeile(stderr, "freigabe " + vesk::text::pfad_text(datei));
  }
};

int nutzung() {
  std::fputs("Aufruf: vesk-befehl [--dialog-antwort <datei>] <befehl> '<json>' | @<datei>\n", stderr);
  return 2;
}

[[noreturn]] void beenden(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);  // detached tasks may still run; they must not outlive a clean exit
}

}  // namespace

int main(int argc, char** argv) {
  DateiDialoge dialoge;
  int i = 1;
  if (i + 1 < argc && std::string(argv[i]) == "--dialog-antwort") {
    dialoge.antwort_datei = argv[i + 1];
    i += 2;
  }
  if (argc - i != 2) return nutzung();
  const std::string name = argv[i];
  std::string text = argv[i + 1];
  namespace g = vesk::json_grenzen;
  if (!text.empty() && text[0] == '@') {
    std::optional<std::string> inhalt;
    try {
      inhalt = vesk::datei::lesen(text.substr(1), g::kNachricht);
    } catch (const vesk::Fehler& e) {
      std::fprintf(stderr, "Argumente lesen: %s\n", e.what());
      return 2;
    }
    if (!inhalt) {
      std::fprintf(stderr, "Argumente lesen: %s nicht lesbar\n", text.c_str() + 1);
      return 2;
    }
    text = std::move(*inhalt);
  }
  // The page's own limits, checked on the text before anything parses or copies it.
  if (auto grund = g::text_pruefen(text, g::kNachricht)) {
    zeile(stdout, kompakt(ojson{{"fehler", "Argumente lesen: " + *grund}}));
    beenden(1);
  }
  vesk::json argumente;
  try {
    argumente = vesk::json::parse(text);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Argumente lesen: %s\n", e.what());
    return 2;
  }

  ZeilenSender sender;
  ZeilenOeffner oeffner;
  ZeilenFreigabe freigabe;
  vesk::App app;
  app.daten_ordner = vesk::daten_ordner_aus_umgebung();
  app.konfig_ordner = vesk::konfig_ordner_aus_umgebung();
  app.sender = &sender;
  app.oeffner = &oeffner;
  app.dialoge = &dialoge;
  app.freigabe = &freigabe;

  std::promise<vesk::Antwort> versprechen;
  auto zukunft = versprechen.get_future();
  bool gefunden = vesk::ausfuehren(app, name, argumente, [&](vesk::Antwort a) { versprechen.set_value(std::move(a)); });
  if (!gefunden) {
    zeile(stdout, kompakt(ojson{{"fehler", vesk::unbekannter_befehl(name)}}));
    beenden(1);
  }
  vesk::Antwort antwort = zukunft.get();
  if (!antwort.ok) {
    zeile(stdout, kompakt(ojson{{"fehler", vesk::text::gueltig(antwort.fehler)}}));
    beenden(1);
  }
  if (const auto* bytes = std::get_if<vesk::Bytes>(&antwort.wert)) {
    zeile(stdout, kompakt(ojson{{"ok", {{"bytes", bytes->size()}}}}));
  } else {
    zeile(stdout, kompakt(ojson{{"ok", std::get<ojson>(antwort.wert)}}));
  }
  beenden(0);
}
