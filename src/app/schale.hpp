// The window shell: one GTK window `main` with the menu bar and the web view, the page's own
// scheme, the media server, the bridge and the shell extensions. Everything here runs on the GTK
// main thread unless a function says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/kontext.hpp"
#include "lib/app.hpp"
#include "befehle/befehle.hpp"
#include "shell/abschied.hpp"
#include "shell/bytes_ablage.hpp"
#include "shell/fensterzustand.hpp"
#include "shell/medien_bereich.hpp"
#include "shell/updater.hpp"

namespace vesk::app {

struct Schale;

// Events and answers to the page: one queue, drained in order on the GTK main thread.
class Warteschlange {
 public:
  explicit Warteschlange(Schale& schale) : schale_(schale) {}
  void skript(std::string js);  // any thread

 private:
  static gboolean leeren(gpointer selbst);
  Schale& schale_;
  std::mutex sperre_;
  std::deque<std::string> skripte_;
  bool geplant_ = false;
};

class SeitenSender : public Sender {
 public:
  explicit SeitenSender(Warteschlange& w) : w_(w) {}
  void senden(std::string_view ereignis, const nlohmann::ordered_json& nutzlast) override;

 private:
  Warteschlange& w_;
};

class GtkDialoge : public Dialoge {
 public:
  explicit GtkDialoge(Schale& schale) : schale_(schale) {}
  std::optional<std::filesystem::path> oeffnen(const DateiDialog& dialog) override;
  std::optional<std::filesystem::path> sichern(const DateiDialog& dialog) override;

 private:
  std::optional<std::filesystem::path> zeigen(const DateiDialog& dialog, bool sichern);
  Schale& schale_;
};

struct Schale {
  Schale(Kontext kontext, std::vector<std::string> argumente, bool automation);

  Kontext kontext;
  std::vector<std::string> argumente;  // for the restart
  bool automation = false;

  GtkWidget* fenster = nullptr;
  WebKitWebView* ansicht = nullptr;
  WebKitUserContentManager* inhalte = nullptr;
  SoupServer* medien_server = nullptr;
  std::string medien_basis;   // "http://127.0.0.1:<port>/<token>/"
  std::string medien_origin;  // "http://127.0.0.1:<port>"
  std::string medien_host;    // "127.0.0.1:<port>"
  std::string medien_token;

  Warteschlange warteschlange{*this};
  SeitenSender sender{warteschlange};
  std::unique_ptr<Oeffner> oeffner;
  GtkDialoge dialoge{*this};
  std::unique_ptr<shell::MedienBereich> bereich;
  App app;

  shell::FensterZustand zustand;  // last normal size and position, kept up to date
  shell::Abschied abschied;       // the close handshake with the page
  guint abschied_frist = 0;       // its time-limit source
  bool seite_bereit = false;      // the page-ready line has been written
  std::atomic<int> naechster_zuhoerer{1};
  std::mutex abrufe_sperre;
  std::map<std::int64_t, std::shared_ptr<std::atomic<bool>>> abrufe;
  shell::BytesAblage bytes_ablage;  // bytes answers until the page fetches them
  std::mutex update_sperre;
  std::optional<shell::UpdateAngebot> update;

  // Last button press on the web view (for window dragging).
  guint taste = 0;
  gdouble taste_x = 0, taste_y = 0;
  guint32 taste_zeit = 0;
};

// Start-up pieces, in the order `run` uses them.
void medien_server_starten(Schale& s);
void bruecke_einrichten(Schale& s);
void ansicht_bauen(Schale& s);  // the page's scheme and the web view, not yet in a window
void seite_laden(Schale& s);
void fenster_bauen(Schale& s);  // the window, its menu and saved state around the view; shows it
void erster_start_fuellen(Schale& s);

// The bridge: one message from the page, answers through the queue.
void nachricht_behandeln(Schale& s, const std::string& text);
// Shell extensions ("plugin:…"); false when the name is none of them.
bool erweiterung_ausfuehren(Schale& s, const std::string& name, const json& args,
                            std::function<void(Antwort)> antworten);

// The page's message dialog on the main thread; answers the chosen button's label.
void nachricht_dialog(Schale& s, const json& args, std::function<void(Antwort)> antworten);

void zustand_sichern(Schale& s);
// The page has written what it held: a waiting close goes ahead.
void abschied_bereit(Schale& s);
void ereignis_senden(Schale& s, const std::string& name);

}  // namespace vesk::app
