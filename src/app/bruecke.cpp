// The bridge between page and native side: messages {id, cmd, args} from the page's own origin,
// commands through the dispatcher, shell extensions, and one ordered queue back to the page.
#include <glib.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "app/gobjekt.hpp"
#include "app/schale.hpp"
#include "lib/laufzeit.hpp"
#include "lib/protokoll.hpp"
#include "shell/abruf.hpp"
#include "shell/bereit.hpp"
#include "shell/medien_bereich.hpp"
#include "shell/nachricht.hpp"

namespace vesk::app {

namespace {

std::string base64(const void* daten, std::size_t laenge) {
  GText t(g_base64_encode(static_cast<const guchar*>(daten), laenge));
  return t.get();
}

// The decoded bytes are copied by length, not as a C string, so zero bytes in a request body
// survive.
std::string base64_lesen(const std::string& text) {
  gsize laenge = 0;
  guchar* roh = g_base64_decode(text.c_str(), &laenge);
  std::string aus(reinterpret_cast<const char*>(roh), laenge);
  g_free(roh);
  return aus;
}

// Builds the one way back to the page for a message id: error, bytes or JSON each become a script
// in the queue. It may be called from a background task because the queue locks itself. It holds
// the Schale by reference, so that object must outlive every pending answer.
std::function<void(Antwort)> antworter(Schale& s, std::int64_t id) {
  return [&s, id](Antwort a) {
    if (!a.ok) {
      s.warteschlange.skript(shell::fehler_skript(id, a.fehler));
    } else if (auto* bytes = std::get_if<Bytes>(&a.wert)) {
      // Raw bytes do not travel through the script channel: the page fetches them once.
      s.warteschlange.skript(shell::bytes_skript(id, s.bytes_ablage.ablegen(std::move(*bytes))));
    } else {
      s.warteschlange.skript(shell::antwort_skript(id, std::get<ojson>(a.wert)));
    }
  };
}

void nachricht_empfangen(WebKitUserContentManager*, WebKitJavascriptResult* ergebnis, gpointer daten) {
  auto& s = *static_cast<Schale*>(daten);
  // Only the app's own page may talk to the native side.
  const char* uri = webkit_web_view_get_uri(s.ansicht);
  if (uri == nullptr || !g_str_has_prefix(uri, "vesk://localhost/")) {
    melden("[bruecke]", "Nachricht einer fremden Seite verworfen");
    return;
  }
  JSCValue* wert = webkit_javascript_result_get_js_value(ergebnis);
  if (!jsc_value_is_string(wert)) return;
  GText text(jsc_value_to_string(wert));
  // This is a callback from C code, through which a C++ exception must not travel; whatever the
  // handling throws ends here as a log line.
  try {
    nachricht_behandeln(s, text.get());
  } catch (const std::exception& e) {
    melden("[bruecke]", e.what());
  }
}

// Replaces the running process with a fresh start of the same executable and the same arguments.
// execv returns only on failure, so the state has to be saved beforehand, and reaching the log
// line means the old process carries on.
void neu_starten(Schale& s) {
  zustand_sichern(s);
  std::vector<char*> argv;
  for (auto& a : s.argumente) argv.push_back(a.data());
  // execv finds the end of the argument list by this null pointer; the other entries point into
  // the strings of s.argumente.
  argv.push_back(nullptr);
  ::execv("/proc/self/exe", argv.data());
  melden("[bruecke]", "Neustart nicht möglich");
}

Antwort ok(ojson wert = nullptr) { return {true, std::move(wert), {}}; }
Antwort fehler(std::string text) { return {false, ojson(nullptr), std::move(text)}; }

// A missing key and a value of another type both give an empty string, so callers cannot tell them
// apart from an empty text.
std::string text_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Reads the request out of the message on the calling thread, then fetches in a background task
// that answers when it is done. Header entries that are not a pair of two strings are skipped;
// pairs in an array keep their order and allow repeated names.
void abruf_starten(Schale& s, const json& args, std::function<void(Antwort)> antworten) {
  shell::AbrufAnfrage anfrage;
  anfrage.url = text_arg(args, "url");
  anfrage.methode = text_arg(args, "method");
  if (anfrage.methode.empty()) anfrage.methode = "GET";
  if (auto k = args.find("headers"); k != args.end() && k->is_array()) {
    for (const auto& paar : *k) {
      if (paar.is_array() && paar.size() == 2 && paar[0].is_string() && paar[1].is_string()) {
        anfrage.kopf.emplace_back(paar[0].get<std::string>(), paar[1].get<std::string>());
      }
    }
  }
  if (auto b = args.find("body"); b != args.end() && b->is_string()) anfrage.koerper = base64_lesen(b->get<std::string>());
  const std::int64_t rid = args.value("rid", std::int64_t{0});
  auto abbruch = std::make_shared<std::atomic<bool>>(false);
  {
    // The flag is registered before the task starts, so a cancel message that follows at once
    // already finds it. The map and the task share ownership, which keeps the raw pointer given to
    // abrufen valid for the whole fetch.
    std::lock_guard lock(s.abrufe_sperre);
    s.abrufe[rid] = abbruch;
  }
  laufzeit::aufgabe([&s, anfrage = std::move(anfrage), rid, abbruch, antworten = std::move(antworten)] {
    try {
      shell::AbrufRueckmeldung rueck;
      rueck.pruefen = [&s](const shell::UrlTeile& url) { shell::seiten_adresse_pruefen(s.kontext.http_bereich, url); };
      rueck.abgebrochen = abbruch.get();
      auto a = shell::abrufen(anfrage, rueck);
      ojson kopf = ojson::array();
      // Since kopf is an array, {n, w} is appended as a two-element array, the same form in which
      // the page sends its headers.
      for (const auto& [n, w] : a.kopf) kopf.push_back({n, w});
      antworten(ok({{"status", a.status}, {"statusText", a.status_text}, {"url", a.url}, {"headers", kopf},
                    {"body", base64(a.koerper.data(), a.koerper.size())}}));
    } catch (const std::exception& e) {
      antworten(fehler(e.what()));
    }
    // Reached after success and after failure alike, since the catch above ends the exception;
    // otherwise finished fetches would pile up in the map.
    std::lock_guard lock(s.abrufe_sperre);
    s.abrufe.erase(rid);
  });
}

// Asks for an update in the background and keeps the result for update_installieren. A search that
// finds nothing clears an earlier offer and answers null; one that throws leaves the earlier offer
// in place.
void update_pruefen(Schale& s, std::function<void(Antwort)> antworten) {
  laufzeit::aufgabe([&s, antworten = std::move(antworten)] {
    try {
      auto angebot = shell::update_pruefen(s.kontext.updater);
      {
        std::lock_guard lock(s.update_sperre);
        s.update = angebot;
      }
      antworten(ok(angebot ? shell::als_json(*angebot) : ojson(nullptr)));
    } catch (const std::exception& e) {
      antworten(fehler(e.what()));
    }
  });
}

// Installs the offer that the last successful check stored, so a check has to come first. The
// offer is copied under the lock, which is then released, so the long download does not block
// another check.
void update_installieren(Schale& s, std::function<void(Antwort)> antworten) {
  laufzeit::aufgabe([&s, antworten = std::move(antworten)] {
    try {
      std::optional<shell::UpdateAngebot> angebot;
      {
        std::lock_guard lock(s.update_sperre);
        angebot = s.update;
      }
      if (!angebot) throw Fehler("Update laden: zuerst nach Updates suchen");
      const std::string kanal = "vesk://update-fortschritt";
      shell::UpdateFortschritt f;
      f.gestartet = [&](std::uint64_t laenge) {
        ojson daten = ojson::object();
        // A length of 0 is left out of the event instead of being reported as a size of zero.
        if (laenge > 0) daten["contentLength"] = laenge;
        s.sender.senden(kanal, {{"event", "Started"}, {"data", daten}});
      };
      f.fortschritt = [&](std::size_t stueck) {
        s.sender.senden(kanal, {{"event", "Progress"}, {"data", {{"chunkLength", stueck}}}});
      };
      f.fertig = [&] { s.sender.senden(kanal, {{"event", "Finished"}}); };
      shell::update_laden_und_installieren(s.kontext.updater, *angebot, f);
      antworten(ok());
    } catch (const std::exception& e) {
      antworten(fehler(e.what()));
    }
  });
}

// The page shows its footer with the version: logged once per process (the start-up figure).
void seite_bereit(Schale& s) {
  if (s.seite_bereit) return;
  // Besides preventing a second log line, this flag ends the start-up steps that
  // nachricht_behandeln logs for each command until then.
  s.seite_bereit = true;
  melden("[seite]", shell::bereit_text(shell::sekunden_seit_prozessstart()));
}

}  // namespace

// Appends from any thread and leaves the evaluation to the main loop. geplant_ keeps at most one
// idle callback pending: two scripts added in quick succession share one. The priority is raised
// from the usual idle level to the default one, so that busy event handling does not hold answers
// back.
void Warteschlange::skript(std::string js) {
  std::lock_guard lock(sperre_);
  skripte_.push_back(std::move(js));
  if (!geplant_) {
    geplant_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &Warteschlange::leeren, this, nullptr);
  }
}

gboolean Warteschlange::leeren(gpointer selbst) {
  auto* w = static_cast<Warteschlange*>(selbst);
  std::deque<std::string> jetzt;
  {
    // Taking the scripts and clearing geplant_ happen under one lock: a script added while the
    // batch is being evaluated schedules its own callback. If the flag were cleared after the
    // loop, such a script could stay in the queue with nothing due to run it. The lock is not held
    // while WebKit works.
    std::lock_guard lock(w->sperre_);
    jetzt.swap(w->skripte_);
    w->geplant_ = false;
  }
  for (const auto& js : jetzt) {
    webkit_web_view_evaluate_javascript(w->schale_.ansicht, js.c_str(), static_cast<gssize>(js.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

// Events share the queue with the answers, so an event sent before an answer also reaches the page
// before it.
void SeitenSender::senden(std::string_view ereignis, const nlohmann::ordered_json& nutzlast) {
  w_.skript(shell::ereignis_skript(ereignis, nutzlast));
}

void bruecke_einrichten(Schale& s) {
  s.inhalte = webkit_user_content_manager_new();
  std::string skript = kBrueckenSkript;
  const std::string platzhalter = "%%MEDIEN%%";
  // The placeholder must occur in the script; if find came back empty-handed, replace would throw
  // std::out_of_range. Only its first occurrence is filled in.
  skript.replace(skript.find(platzhalter), platzhalter.size(), s.medien_basis);
  const char* erlaubt[] = {"vesk://localhost/*", nullptr};
  WebKitUserScript* us = webkit_user_script_new(skript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, erlaubt, nullptr);
  webkit_user_content_manager_add_script(s.inhalte, us);
  webkit_user_script_unref(us);
  // Connected before the handler is registered, so that no message can arrive without a receiver.
  g_signal_connect(s.inhalte, "script-message-received::vesk", G_CALLBACK(nachricht_empfangen), &s);
  webkit_user_content_manager_register_script_message_handler(s.inhalte, "vesk");
}

// Without a readable message there is no id to answer, so that case is only logged. From then on
// an error goes back to the page under its id. Names beginning with "plugin:" go to the shell
// extensions, all others to the app's dispatcher; both report an unknown name by returning false,
// and the answer to it is given here.
void nachricht_behandeln(Schale& s, const std::string& text) {
  auto nachricht = shell::nachricht_lesen(text);
  if (!nachricht) {
    melden("[bruecke]", "unlesbare Nachricht verworfen");
    return;
  }
  const std::string cmd = nachricht->befehl;
  if (!s.seite_bereit) shell::startschritt("Befehl " + cmd);
  json args = std::move(nachricht->args);
  auto antworten = antworter(s, nachricht->id);
  if (nachricht->fehler) return antworten(fehler(*nachricht->fehler));
  if (cmd.rfind("plugin:", 0) == 0) {
    if (!erweiterung_ausfuehren(s, cmd, args, antworten)) antworten(fehler(unbekannter_befehl(cmd)));
    return;
  }
  if (!ausfuehren(s.app, cmd, Nutzlast(std::move(args)), antworten)) antworten(fehler(unbekannter_befehl(cmd)));
}

// Returns false only for a name it does not know, and then without having answered. True means
// that the name was taken on, not that it succeeded: fetches and updates answer later from their
// tasks, with an error if need be.
bool erweiterung_ausfuehren(Schale& s, const std::string& name, const json& args,
                            std::function<void(Antwort)> antworten) {
  if (name == "plugin:event|listen") {
    // Only a fresh number is handed out; nothing is registered on this side, which is why unlisten
    // has nothing to undo.
    antworten(ok(s.naechster_zuhoerer++));
  } else if (name == "plugin:event|unlisten") {
    antworten(ok());
  } else if (name == "plugin:http|fetch") {
    abruf_starten(s, args, std::move(antworten));
  } else if (name == "plugin:http|fetch_cancel") {
    const std::int64_t rid = args.value("rid", std::int64_t{0});
    // Cancelling just sets the flag that the fetch was given; the fetch still sends its own
    // answer. A rid that has already finished is no longer in the map, and the cancel is answered
    // with ok all the same.
    std::lock_guard lock(s.abrufe_sperre);
    if (auto it = s.abrufe.find(rid); it != s.abrufe.end()) it->second->store(true);
    antworten(ok());
  } else if (name == "plugin:dialog|message") {
    nachricht_dialog(s, args, std::move(antworten));
  } else if (name == "plugin:updater|check") {
    update_pruefen(s, std::move(antworten));
  } else if (name == "plugin:updater|download_and_install") {
    update_installieren(s, std::move(antworten));
  } else if (name == "plugin:process|restart") {
    neu_starten(s);
    // Reached only if the restart failed, because a successful one does not return.
    antworten(fehler("Neustart nicht möglich"));
  } else if (name == "plugin:window|start_dragging") {
    // The window manager needs the button, position and time of the press that began the drag,
    // which the Schale has recorded. With no button recorded (0) nothing moves, yet the page still
    // gets its ok.
    if (s.taste != 0) {
      gtk_window_begin_move_drag(GTK_WINDOW(s.fenster), static_cast<gint>(s.taste), static_cast<gint>(s.taste_x),
                                 static_cast<gint>(s.taste_y), s.taste_zeit);
    }
    antworten(ok());
  } else if (name == "plugin:window|schliessen_bereit") {
    antworten(ok());
    abschied_bereit(s);
  } else if (name == "plugin:window|seite_bereit") {
    seite_bereit(s);
    antworten(ok());
  } else if (name == "plugin:window|internal_toggle_maximize") {
    if (gtk_window_is_maximized(GTK_WINDOW(s.fenster))) gtk_window_unmaximize(GTK_WINDOW(s.fenster));
    else gtk_window_maximize(GTK_WINDOW(s.fenster));
    antworten(ok());
  } else {
    return false;
  }
  return true;
}

}  // namespace vesk::app
