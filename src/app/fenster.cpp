// The window `main`: web view, menu bar, navigation lock, saved state and the first start.
#include <glib-unix.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/gobjekt.hpp"
#include "app/schale.hpp"
#include "lib/protokoll.hpp"
#include "shell/abruf.hpp"
#include "shell/bereit.hpp"
#include "shell/oeffner.hpp"

namespace vesk::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSeitenOrigin = "vesk://localhost";

bool eigene_seite(const char* uri) {
  return uri != nullptr && g_str_has_prefix(uri, "vesk://localhost/");
}

// A fixed list of schemes that may leave the program. A null address or one without a scheme is
// refused, and so are "file" and "vesk".
bool extern_oeffnbar(const char* uri) {
  if (uri == nullptr) return false;
  GText schema(g_uri_parse_scheme(uri));
  if (!schema) return false;
  const std::string s = schema.get();
  return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

void extern_oeffnen(Schale& s, const char* uri) {
  // The thread outlives this call, while uri belongs to WebKit's request, so the text is copied.
  // The opener is passed as a bare pointer, so the Schale that owns it has to outlive the thread.
  const std::string adresse = uri;
  // Opening may block for a moment (D-Bus, process start): not on the main thread.
  std::thread([oeffner = s.oeffner.get(), adresse] {
    // An exception that leaves a std::thread ends the whole process, so a failed opening is only
    // logged.
    try {
      oeffner->oeffnen(adresse);
    } catch (const std::exception& e) {
      melden("[fenster]", e.what());
    }
  }).detach();
}

// Returning TRUE tells WebKit that the decision has been made here; FALSE leaves it to WebKit's
// default, as for response decisions. Both navigations and new windows are decided below, with the
// external case tested first.
gboolean entscheiden(WebKitWebView*, WebKitPolicyDecision* entscheidung, WebKitPolicyDecisionType art,
                     gpointer daten) {
  auto& s = *static_cast<Schale*>(daten);
  if (art != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && art != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(entscheidung));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
  const bool link = webkit_navigation_action_get_navigation_type(nav) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  const guint tasten = webkit_navigation_action_get_modifiers(nav);
  const bool neues_fenster = art == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  const bool mit_taste = (tasten & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  // A new window, or a link clicked with Ctrl or Shift, goes to the system's opener, but only on a
  // real user gesture, so a script cannot trigger it alone. A plain click on an "https" link meets
  // neither condition and ends in the refusal below.
  if ((neues_fenster || (link && mit_taste)) && webkit_navigation_action_is_user_gesture(nav) &&
      extern_oeffnbar(uri)) {
    extern_oeffnen(s, uri);
    webkit_policy_decision_ignore(entscheidung);
    return TRUE;
  }
  // Pages of the own origin load in this view. A Ctrl-click on such a link also lands here,
  // because "vesk" is not an external scheme; a new window for it is refused.
  if (!neues_fenster && eigene_seite(uri)) {
    webkit_policy_decision_use(entscheidung);
    return TRUE;
  }
  // Any other navigation (other origins, dropped files, new windows) is refused.
  webkit_policy_decision_ignore(entscheidung);
  return TRUE;
}

// A null answer to the "create" signal means that WebKit gets no second view.
GtkWidget* neues_fenster_verweigern(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// ---- page scheme ---------------------------------------------------------------------------

void nicht_gefunden(WebKitURISchemeRequest* anfrage) {
  GFehler fehler(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "nicht gefunden"));
  webkit_uri_scheme_request_finish_error(anfrage, fehler.get());
}

// A bytes answer of a command, fetched once by the page under its mark.
void bytes_beantworten(Schale& s, WebKitURISchemeRequest* anfrage, std::string_view marke) {
  // The result is empty when nothing is stored under the mark; the request then ends as not found.
  auto bytes = s.bytes_ablage.abholen(marke);
  if (!bytes) return nicht_gefunden(anfrage);
  // The vector moves to the heap so that GBytes can use its buffer without a copy. The free
  // function receives the vector itself, not data(), and deletes it when the last reference to the
  // bytes is gone, which may be long after this function returns.
  auto* halter = new std::vector<std::uint8_t>(std::move(*bytes));
  GBytesZeiger inhalt(g_bytes_new_with_free_func(
      halter->data(), halter->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
      halter));
  const auto laenge = static_cast<gint64>(halter->size());
  GObjekt<GInputStream> strom(g_memory_input_stream_new_from_bytes(inhalt.get()));
  GObjekt<WebKitURISchemeResponse> antwort(webkit_uri_scheme_response_new(strom.get(), laenge));
  webkit_uri_scheme_response_set_status(antwort.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(antwort.get(), "application/octet-stream");
  SoupMessageHeaders* kopf = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(kopf, "Content-Type", "application/octet-stream");
  // The answer can be fetched only once, so no cache may keep it.
  soup_message_headers_append(kopf, "Cache-Control", "no-store");
  soup_message_headers_append(kopf, "Access-Control-Allow-Origin", kSeitenOrigin);
  soup_message_headers_append(kopf, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(antwort.get(), kopf);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(anfrage, antwort.get());
}

void seite_beantworten(WebKitURISchemeRequest* anfrage, gpointer daten) {
  auto& s = *static_cast<Schale*>(daten);
  const char* pfad = webkit_uri_scheme_request_get_path(anfrage);
  if (pfad != nullptr) {
    // Command answers come before assets. A path that carries a mark never reaches the asset
    // lookup.
    if (auto marke = shell::BytesAblage::marke_aus_pfad(pfad)) return bytes_beantworten(s, anfrage, *marke);
    // A path under the answer prefix without a usable mark ends here. Otherwise the asset lookup
    // below would get it and might answer with an entry the page did not ask for.
    if (std::string_view(pfad).starts_with(shell::kAntwortPfad)) return nicht_gefunden(anfrage);
  }
  const shell::AssetEintrag* eintrag = shell::asset_finden(s.kontext.assets, pfad != nullptr ? pfad : "/");
  if (eintrag == nullptr) return nicht_gefunden(anfrage);
  shell::startschritt("Anfrage " + std::string(eintrag->pfad));
  std::string inhalt;
  try {
    inhalt = shell::asset_entpacken(*eintrag);
  } catch (const std::exception& e) {
    // A failed unpacking is logged and fails this one request. The exception must not escape,
    // since the caller is WebKit's C code.
    melden("[seite]", e.what());
    GFehler fehler(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what()));
    webkit_uri_scheme_request_finish_error(anfrage, fehler.get());
    return;
  }
  const gsize laenge = inhalt.size();
  // g_bytes_new copies the text, because WebKit may read the stream after inhalt has gone out of
  // scope.
  GBytesZeiger bytes(g_bytes_new(inhalt.data(), laenge));
  GObjekt<GInputStream> strom(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjekt<WebKitURISchemeResponse> antwort(webkit_uri_scheme_response_new(strom.get(), static_cast<gint64>(laenge)));
  webkit_uri_scheme_response_set_status(antwort.get(), 200, nullptr);
  const std::string typ = shell::mime_typ(eintrag->pfad);
  webkit_uri_scheme_response_set_content_type(antwort.get(), typ.c_str());
  SoupMessageHeaders* kopf = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(kopf, "Content-Type", typ.c_str());
  // The policy is built for each response from the current medien_origin, so a page loaded earlier
  // keeps the policy it was served with.
  soup_message_headers_append(kopf, "Content-Security-Policy", shell::inhalts_richtlinie(s.medien_origin).c_str());
  soup_message_headers_append(kopf, "Access-Control-Allow-Origin", kSeitenOrigin);
  soup_message_headers_append(kopf, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(antwort.get(), kopf);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(anfrage, antwort.get());
}

// ---- menu ----------------------------------------------------------------------------------

GtkWidget* eintrag(GtkWidget* menue, const char* text, GCallback rueckruf, gpointer daten,
                   GtkAccelGroup* kuerzel = nullptr, guint taste = 0,
                   GdkModifierType mod = static_cast<GdkModifierType>(0)) {
  GtkWidget* e = gtk_menu_item_new_with_label(text);
  g_signal_connect(e, "activate", rueckruf, daten);
  if (kuerzel != nullptr && taste != 0) {
    gtk_widget_add_accelerator(e, "activate", kuerzel, taste, mod, GTK_ACCEL_VISIBLE);
  } else if (taste != 0) {
    // Shown only: the web view handles these keys itself, so the page sees them first.
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(e))), taste, mod);
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(menue), e);
  return e;
}

void trenner(GtkWidget* menue) { gtk_menu_shell_append(GTK_MENU_SHELL(menue), gtk_separator_menu_item_new()); }

// Returns the inner menu, not the item in the bar, so that callers can append their entries to it
// directly.
GtkWidget* untermenue(GtkWidget* leiste, const char* titel) {
  GtkWidget* kopf = gtk_menu_item_new_with_label(titel);
  GtkWidget* menue = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(kopf), menue);
  gtk_menu_shell_append(GTK_MENU_SHELL(leiste), kopf);
  return menue;
}

// The command is a template argument because the "activate" handler has a single data pointer, and
// that is already used for the Schale. Each command thus gets a function of its own.
template <const char* Befehl>
void bearbeiten(GtkMenuItem*, gpointer daten) {
  webkit_web_view_execute_editing_command(static_cast<Schale*>(daten)->ansicht, Befehl);
}
// Named arrays are needed here: a string literal cannot be a template argument, but an array with
// static storage can.
constexpr char kUndo[] = WEBKIT_EDITING_COMMAND_UNDO;
constexpr char kRedo[] = WEBKIT_EDITING_COMMAND_REDO;
constexpr char kCut[] = WEBKIT_EDITING_COMMAND_CUT;
constexpr char kCopy[] = WEBKIT_EDITING_COMMAND_COPY;
constexpr char kPaste[] = WEBKIT_EDITING_COMMAND_PASTE;
constexpr char kSelectAll[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;

// The menu only sends an event; what is then shown is up to the page.
void ueber(GtkMenuItem*, gpointer daten) { ereignis_senden(*static_cast<Schale*>(daten), "ueber-zeigen"); }
void updates(GtkMenuItem*, gpointer daten) { ereignis_senden(*static_cast<Schale*>(daten), "update-suchen"); }
// gtk_window_close raises "delete-event", so quitting from the menu runs through schliesst and the
// page can finish its work. gtk_widget_destroy would skip that.
void beenden(GtkMenuItem*, gpointer daten) { gtk_window_close(GTK_WINDOW(static_cast<Schale*>(daten)->fenster)); }
void minimieren(GtkMenuItem*, gpointer daten) { gtk_window_iconify(GTK_WINDOW(static_cast<Schale*>(daten)->fenster)); }
void schliessen(GtkMenuItem*, gpointer daten) { gtk_window_close(GTK_WINDOW(static_cast<Schale*>(daten)->fenster)); }
void vollbild(GtkMenuItem*, gpointer daten) {
  auto& s = *static_cast<Schale*>(daten);
  // The state is read from GDK and not from a flag of its own, because the window manager can also
  // change it. A window not yet realized has no GdkWindow and counts as not full screen.
  GdkWindow* w = gtk_widget_get_window(s.fenster);
  const bool ist = w != nullptr && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (ist) gtk_window_unfullscreen(GTK_WINDOW(s.fenster));
  else gtk_window_fullscreen(GTK_WINDOW(s.fenster));
}

GtkWidget* menue_bauen(Schale& s) {
  GtkAccelGroup* kuerzel = gtk_accel_group_new();
  // The accelerators work only through this group, so s.fenster must exist before the menu is
  // built.
  gtk_window_add_accel_group(GTK_WINDOW(s.fenster), kuerzel);
  g_object_unref(kuerzel);  // the window holds it
  GtkWidget* leiste = gtk_menu_bar_new();
  const auto strg = GDK_CONTROL_MASK;
  const auto strg_umschalt = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

  GtkWidget* vesk = untermenue(leiste, "Vesk");
  eintrag(vesk, "Über Vesk", G_CALLBACK(ueber), &s);
  trenner(vesk);
  eintrag(vesk, "Nach Updates suchen …", G_CALLBACK(updates), &s);
  trenner(vesk);
  eintrag(vesk, "Vesk beenden", G_CALLBACK(beenden), &s, kuerzel, GDK_KEY_q, strg);

  GtkWidget* bearb = untermenue(leiste, "Bearbeiten");
  eintrag(bearb, "Widerrufen", G_CALLBACK(bearbeiten<kUndo>), &s, nullptr, GDK_KEY_z, strg);
  eintrag(bearb, "Wiederholen", G_CALLBACK(bearbeiten<kRedo>), &s, nullptr, GDK_KEY_z, strg_umschalt);
  trenner(bearb);
  eintrag(bearb, "Ausschneiden", G_CALLBACK(bearbeiten<kCut>), &s, nullptr, GDK_KEY_x, strg);
  eintrag(bearb, "Kopieren", G_CALLBACK(bearbeiten<kCopy>), &s, nullptr, GDK_KEY_c, strg);
  eintrag(bearb, "Einsetzen", G_CALLBACK(bearbeiten<kPaste>), &s, nullptr, GDK_KEY_v, strg);
  eintrag(bearb, "Alles auswählen", G_CALLBACK(bearbeiten<kSelectAll>), &s, nullptr, GDK_KEY_a, strg);

  GtkWidget* fenster = untermenue(leiste, "Fenster");
  eintrag(fenster, "Minimieren", G_CALLBACK(minimieren), &s, kuerzel, GDK_KEY_m, strg);
  eintrag(fenster, "Vollbild", G_CALLBACK(vollbild), &s, kuerzel, GDK_KEY_F11, static_cast<GdkModifierType>(0));
  eintrag(fenster, "Fenster schließen", G_CALLBACK(schliessen), &s, kuerzel, GDK_KEY_w, strg);
  return leiste;
}

// ---- window state --------------------------------------------------------------------------

gboolean konfiguriert(GtkWidget* w, GdkEventConfigure*, gpointer daten) {
  auto& s = *static_cast<Schale*>(daten);
  GdkWindow* gw = gtk_widget_get_window(w);
  const auto status = gw != nullptr ? gdk_window_get_state(gw) : static_cast<GdkWindowState>(0);
  // Size and position are those of the normal window, so a maximised window restores to them.
  if ((status & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) == 0) {
    // Suppose the window is 1200 by 800 and is then maximised: the events with the larger size are
    // skipped, and s.zustand keeps 1200 by 800.
    int b = 0, h = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(w), &b, &h);
    gtk_window_get_position(GTK_WINDOW(w), &x, &y);
    s.zustand.breite_px = b;
    s.zustand.hoehe_px = h;
    s.zustand.x_px = x;
    s.zustand.y_px = y;
  }
  // FALSE lets GTK go on handling the event; this handler only watches.
  return FALSE;
}

gboolean abschied_frist_um(gpointer daten) {
  auto& s = *static_cast<Schale*>(daten);
  // The source ends with this call, so its id is cleared first. Otherwise abschied_bereit could
  // try to remove a source that no longer exists.
  s.abschied_frist = 0;
  // Closing again raises a new "delete-event", and schliesst asks s.abschied for the next step.
  if (s.abschied.frist_um()) gtk_window_close(GTK_WINDOW(s.fenster));
  return G_SOURCE_REMOVE;
}

// A close request: the page is told first ("fenster-schliesst") and answers when it has written
// its pending work; the window closes then, or when the time limit runs out.
gboolean schliesst(GtkWidget*, GdkEvent*, gpointer daten) {
  auto& s = *static_cast<Schale*>(daten);
  switch (s.abschied.anfragen()) {
    case shell::Abschied::Schritt::schliessen:
      // Saving comes before FALSE is returned, because GTK then destroys the window and its state
      // can no longer be read.
      zustand_sichern(s);
      return FALSE;
    case shell::Abschied::Schritt::seite_fragen:
      ereignis_senden(s, "fenster-schliesst");
      // The id is kept so that abschied_bereit can stop the timer when the page answers in time.
      s.abschied_frist = g_timeout_add(shell::kAbschiedFristMs, abschied_frist_um, &s);
      return TRUE;
    // A further close request while the page is still working keeps the window open and starts no
    // second timer.
    case shell::Abschied::Schritt::warten:
      return TRUE;
  }
  return FALSE;
}

// g_unix_signal_add calls this from the main loop and not inside the signal handler, so GTK calls
// are allowed here. G_SOURCE_CONTINUE keeps the source, so a second signal arrives here as well.
gboolean beendet_signal(gpointer daten) {
  auto& s = *static_cast<Schale*>(daten);
  if (s.fenster != nullptr) gtk_window_close(GTK_WINDOW(s.fenster));
  return G_SOURCE_CONTINUE;
}

// Ends the main loop, whichever way the window was destroyed.
void zerstoert(GtkWidget*, gpointer) { gtk_main_quit(); }

// The page asked to close (window.close(), or an automation session that ends).
void seite_schliesst(WebKitWebView*, gpointer daten) {
  auto& s = *static_cast<Schale*>(daten);
  // gtk_widget_destroy raises no "delete-event", so schliesst and its handshake are passed over.
  // The state must therefore be saved here, while the window still exists.
  zustand_sichern(s);
  gtk_widget_destroy(s.fenster);
}

// Remembers the last button press in the view, with its position on the screen and its time. FALSE
// passes the press on, so the page still receives it.
gboolean taste_gedrueckt(GtkWidget*, GdkEventButton* e, gpointer daten) {
  auto& s = *static_cast<Schale*>(daten);
  s.taste = e->button;
  s.taste_x = e->x_root;
  s.taste_y = e->y_root;
  s.taste_zeit = e->time;
  return FALSE;
}

// An automation session works on the existing view and gets no new one. WebKit accepts it because
// ansicht_bauen created it with "is-controlled-by-automation".
WebKitWebView* automation_ansicht(WebKitAutomationSession*, gpointer daten) {
  return static_cast<Schale*>(daten)->ansicht;
}

void automation_gestartet(WebKitWebContext*, WebKitAutomationSession* sitzung, gpointer daten) {
  g_signal_connect(sitzung, "create-web-view", G_CALLBACK(automation_ansicht), daten);
}

// The application icon from the page's own drawing, when the page carries it.
void symbol_setzen(Schale& s) {
  const auto* e = shell::asset_finden(s.kontext.assets, "/vesk-icon.svg");
  // The lookup may return an entry other than the one asked for, so its path is compared before
  // the content is taken for an icon.
  if (e == nullptr || e->pfad != "/vesk-icon.svg") return;
  try {
    const std::string svg = shell::asset_entpacken(*e);
    GBytesZeiger bytes(g_bytes_new(svg.data(), svg.size()));
    GObjekt<GInputStream> strom(g_memory_input_stream_new_from_bytes(bytes.get()));
    GError* roh = nullptr;
    // The aspect ratio is kept within 128 by 128: a drawing of 200 by 100 becomes 128 by 64. If
    // reading fails, bild is null and the window keeps its default icon, while fehler frees the
    // error.
    GObjekt<GdkPixbuf> bild(gdk_pixbuf_new_from_stream_at_scale(strom.get(), 128, 128, TRUE, nullptr, &roh));
    GFehler fehler(roh);
    if (bild) gtk_window_set_icon(GTK_WINDOW(s.fenster), bild.get());
  } catch (const std::exception& e) {
    melden("[fenster]", e.what());
  }
}

// Runs before the window is shown, so it appears with its saved place and size. If no saved state
// can be read, the values already in s.zustand apply.
void zustand_anwenden(Schale& s) {
  auto* w = GTK_WINDOW(s.fenster);
  const auto& f = s.kontext.fenster;
  auto gelesen = shell::fensterzustand_lesen(shell::fensterzustand_datei(s.app.konfig_ordner));
  if (gelesen) s.zustand = *gelesen;
  // The normal size is set even if the window is maximised below, so that it has a size to return
  // to.
  gtk_window_set_default_size(w, s.zustand.breite_px, s.zustand.hoehe_px);
  // The position is used only if both coordinates are known; otherwise the window manager places
  // the window.
  if (s.zustand.x_px && s.zustand.y_px) gtk_window_move(w, *s.zustand.x_px, *s.zustand.y_px);
  gtk_window_set_decorated(w, s.zustand.dekoriert);
  if (s.zustand.maximiert) gtk_window_maximize(w);
  if (s.zustand.vollbild) gtk_window_fullscreen(w);
  GdkGeometry grenzen{};
  grenzen.min_width = f.min_breite_px;
  grenzen.min_height = f.min_hoehe_px;
  gtk_window_set_geometry_hints(w, nullptr, &grenzen, GDK_HINT_MIN_SIZE);
}

}  // namespace

// app receives bare pointers to members of this object and to objects it owns, so a Schale must
// stay where it was built and outlive every use of app. The order counts as well: bereich is built
// from daten_ordner, which has to be set first.
Schale::Schale(Kontext k, std::vector<std::string> argv, bool auto_)
    : kontext(std::move(k)), argumente(std::move(argv)), automation(auto_) {
  oeffner = std::make_unique<shell::SystemOeffner>();
  app.daten_ordner = daten_ordner_aus_umgebung();
  app.konfig_ordner = konfig_ordner_aus_umgebung();
  bereich = std::make_unique<shell::MedienBereich>(app.daten_ordner);
  app.sender = &sender;
  app.oeffner = oeffner.get();
  app.dialoge = &dialoge;
  app.freigabe = bereich.get();
}

namespace {

// The web engine keeps the page's storage and its cache in the program's data folder ("web/daten",
// "web/cache"), not in folders of its own under the user's data and cache folders: removing the
// data and configuration folders removes everything the program wrote. Without a data folder (no
// HOME) the engine keeps nothing on disk.
GObjekt<WebKitWebContext> web_kontext(const App& app) {
  if (app.daten_ordner.empty()) return GObjekt<WebKitWebContext>(webkit_web_context_new_ephemeral());
  const fs::path web = app.daten_ordner / "web";
  GObjekt<WebKitWebsiteDataManager> daten(webkit_website_data_manager_new(
      "base-data-directory", (web / "daten").c_str(), "base-cache-directory", (web / "cache").c_str(), nullptr));
  // The context takes its own reference to the data manager, so the local one may be dropped on
  // return.
  return GObjekt<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(daten.get()));
}

}  // namespace

// Needs s.inhalte, and must run before fenster_bauen, which packs s.ansicht, and before
// seite_laden, which relies on the scheme registered here.
void ansicht_bauen(Schale& s) {
  // The view holds the context from here on.
  const GObjekt<WebKitWebContext> eigener = web_kontext(s.app);
  WebKitWebContext* kontext = eigener.get();
  WebKitSecurityManager* sicherheit = webkit_web_context_get_security_manager(kontext);
  webkit_web_context_register_uri_scheme(kontext, "vesk", seite_beantworten, &s, nullptr);
  // Without these two calls WebKit would treat the page's own scheme as an insecure origin and
  // would refuse cross-origin requests to it.
  webkit_security_manager_register_uri_scheme_as_secure(sicherheit, "vesk");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sicherheit, "vesk");
  if (s.automation) {
    webkit_web_context_set_automation_allowed(kontext, TRUE);
    g_signal_connect(kontext, "automation-started", G_CALLBACK(automation_gestartet), &s);
  }

  WebKitSettings* einstellungen = webkit_settings_new_with_settings(
      "enable-javascript", TRUE, "javascript-can-open-windows-automatically", FALSE,
      "enable-developer-extras", shell::entwicklungsbau() ? TRUE : FALSE, "enable-webgl", TRUE,
      "enable-media", TRUE, "enable-mediasource", TRUE, "media-playback-requires-user-gesture", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-html5-local-storage", TRUE, nullptr);
  // The context, the content manager and the automation flag can be given only at construction,
  // hence g_object_new with properties instead of setters afterwards.
  s.ansicht = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", kontext, "settings", einstellungen,
                                            "user-content-manager", s.inhalte, "is-controlled-by-automation",
                                            s.automation ? TRUE : FALSE, nullptr));
  g_object_unref(einstellungen);
  g_signal_connect(s.ansicht, "decide-policy", G_CALLBACK(entscheiden), &s);
  g_signal_connect(s.ansicht, "create", G_CALLBACK(neues_fenster_verweigern), &s);
  g_signal_connect(s.ansicht, "close", G_CALLBACK(seite_schliesst), &s);
  g_signal_connect(s.ansicht, "button-press-event", G_CALLBACK(taste_gedrueckt), &s);
}

// Expects a finished s.ansicht. Everything is set up and connected before gtk_widget_show_all, so
// the first size and close events already find their handlers.
void fenster_bauen(Schale& s) {
  s.fenster = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(s.fenster), s.kontext.fenster.titel.c_str());
  gtk_widget_set_name(s.fenster, s.kontext.fenster.label.c_str());
  zustand_anwenden(s);
  symbol_setzen(s);

  GtkWidget* spalte = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(spalte), menue_bauen(s), FALSE, FALSE, 0);
  // The view takes all the height the menu bar leaves free, and grows with the window.
  gtk_box_pack_start(GTK_BOX(spalte), GTK_WIDGET(s.ansicht), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(s.fenster), spalte);
  g_signal_connect(s.fenster, "configure-event", G_CALLBACK(konfiguriert), &s);
  g_signal_connect(s.fenster, "delete-event", G_CALLBACK(schliesst), &s);
  g_signal_connect(s.fenster, "destroy", G_CALLBACK(zerstoert), &s);
  // A quit from outside (session end, kill) goes through the same close handshake.
  g_unix_signal_add(SIGTERM, beendet_signal, &s);
  g_unix_signal_add(SIGINT, beendet_signal, &s);
  gtk_widget_show_all(s.fenster);
  // Keys go to the page from the start, without a click into it first.
  gtk_widget_grab_focus(GTK_WIDGET(s.ansicht));
}

void zustand_sichern(Schale& s) {
  // Without a configuration folder nothing is saved, and without a window there is nothing to
  // read.
  if (s.app.konfig_ordner.empty() || s.fenster == nullptr) return;
  GdkWindow* gw = gtk_widget_get_window(s.fenster);
  const auto status = gw != nullptr ? gdk_window_get_state(gw) : static_cast<GdkWindowState>(0);
  // Size and position come from the copy that konfiguriert keeps; only the flags are read from the
  // live window. A maximised window is thus written with its normal size and maximiert set.
  shell::FensterZustand z = s.zustand;
  z.maximiert = (status & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  z.vollbild = (status & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  z.sichtbar = gtk_widget_get_visible(s.fenster);
  z.dekoriert = gtk_window_get_decorated(GTK_WINDOW(s.fenster));
  shell::fensterzustand_schreiben(shell::fensterzustand_datei(s.app.konfig_ordner), z);
}

void erster_start_fuellen(Schale& s) {
  try {
    if (s.app.konfig_ordner.empty()) return;
    const fs::path marke = s.app.konfig_ordner / "fenster-erster-start";
    // Takes the error instead of throwing. Any error counts as a first start, a missing marker as
    // well as an unreadable folder.
    std::error_code fehler;
    (void)fs::status(marke, fehler);
    if (!fehler) return;  // metadata readable, whatever kind of entry: not the first start
    if (s.fenster != nullptr) gtk_window_maximize(GTK_WINDOW(s.fenster));
    // On a first start the folder may not exist yet, and the marker could not be created without
    // it.
    fs::create_directories(s.app.konfig_ordner, fehler);
    // Opening the stream is enough to create the empty file, since only its existence is tested.
    std::ofstream(marke, std::ios::trunc);
  } catch (...) {
    // The first start is best effort: without the marker the next start maximises again.
  }
}

void seite_laden(Schale& s) {
  const std::string adresse = std::string(kSeitenOrigin) + "/" + s.kontext.fenster.seite;
  webkit_web_view_load_uri(s.ansicht, adresse.c_str());
}

// Called when the page reports its work as written. If seite_bereit() returns false, nothing is
// closed and a running timer stays as it is.
void abschied_bereit(Schale& s) {
  if (!s.abschied.seite_bereit()) return;
  // Zero means that no timer is pending. Stopping it here keeps abschied_frist_um from closing the
  // window a second time.
  if (s.abschied_frist != 0) {
    g_source_remove(s.abschied_frist);
    s.abschied_frist = 0;
  }
  // This raises "delete-event" again, so the window still closes by way of schliesst, which saves
  // the state.
  gtk_window_close(GTK_WINDOW(s.fenster));
}

// Called from GTK's signal handlers, which are C code, so no exception may leave it. The event
// carries a name and no data.
void ereignis_senden(Schale& s, const std::string& name) {
  try {
    s.sender.senden(name, nullptr);
  } catch (...) {
    // A menu event that cannot be sent is dropped.
  }
}

}  // namespace vesk::app
