// Native dialogs: the page's message dialog and the file dialogs of the commands. GTK calls only
// on the main thread; the file dialogs are asked from the blocking pool and wait for it.
#include <cstdlib>
#include <fstream>
#include <future>

#include "app/gobjekt.hpp"
#include "app/schale.hpp"

namespace vesk::app {

namespace {

// Heap-allocated state of one message dialog. nachricht_dialog creates it and meldung_beantwortet
// frees it; an empty abbrechen_text means the dialog has no second button.
struct MeldungsDaten {
  std::function<void(Antwort)> antworten;
  std::string ok_text;
  std::string abbrechen_text;
};

// The unique_ptr takes over the object handed to g_signal_connect, so it is freed even if the
// callback throws. A dialog must therefore reach this handler only once.
void meldung_beantwortet(GtkDialog* dialog, gint antwort, gpointer daten) {
  std::unique_ptr<MeldungsDaten> d(static_cast<MeldungsDaten*>(daten));
  const bool ja = antwort == GTK_RESPONSE_OK || antwort == GTK_RESPONSE_YES;
  // With the buttons "Ja" and "Nein", OK yields "Ja", while Cancel or closing the window yields
  // "Nein". With a single button, closing the window yields that button's text too.
  std::string gewaehlt = ja || d->abbrechen_text.empty() ? d->ok_text : d->abbrechen_text;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  d->antworten(Antwort{true, ojson(gewaehlt), {}});
}

std::string text_von(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Lives on the stack of GtkDialoge::zeigen and is lent to the main thread by pointer. That holds
// because zeigen waits on the future before it returns.
struct DateiAuftrag {
  Schale* schale;
  const DateiDialog* dialog;
  bool sichern;
  std::promise<std::optional<std::filesystem::path>> ergebnis;
};

gboolean datei_dialog_zeigen(gpointer daten) {
  auto* a = static_cast<DateiAuftrag*>(daten);
  try {
    const auto aktion = a->sichern ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
    GObjekt<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
        a->dialog->titel.c_str(), GTK_WINDOW(a->schale->fenster), aktion, a->sichern ? "Sichern" : "Öffnen",
        "Abbrechen"));
    auto* waehler = GTK_FILE_CHOOSER(dialog.get());
    for (const auto& f : a->dialog->filter) {
      GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser takes it
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& endung : f.endungen) {
        // File filter patterns are case-sensitive, so each ending is added twice: "Pdf" becomes
        // "*.pdf" and "*.PDF".
        std::string klein = endung, gross = endung;
        for (auto& c : klein) c = static_cast<char>(g_ascii_tolower(c));
        for (auto& c : gross) c = static_cast<char>(g_ascii_toupper(c));
        gtk_file_filter_add_pattern(filter, ("*." + klein).c_str());
        gtk_file_filter_add_pattern(filter, ("*." + gross).c_str());
      }
      gtk_file_chooser_add_filter(waehler, filter);
    }
    if (a->sichern) {
      gtk_file_chooser_set_do_overwrite_confirmation(waehler, TRUE);
      if (!a->dialog->vorschlag.empty()) gtk_file_chooser_set_current_name(waehler, a->dialog->vorschlag.c_str());
    }
    // Stays empty when the user cancels, and also when the chooser has no local file name to give.
    std::optional<std::filesystem::path> pfad;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) == GTK_RESPONSE_ACCEPT) {
      GText name(gtk_file_chooser_get_filename(waehler));
      if (name) pfad = std::filesystem::path(name.get());
    }
    // From here the waiting thread may return and take the DateiAuftrag with it, so nothing below
    // may touch a.
    a->ergebnis.set_value(pfad);
  } catch (...) {
    // An exception must not unwind through GLib's C frames. The promise carries it over, and
    // zukunft.get() throws it again in the asking thread.
    a->ergebnis.set_exception(std::current_exception());
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

// Returns as soon as the dialog is shown; the answer arrives later through antworten, called from
// meldung_beantwortet.
void nachricht_dialog(Schale& s, const json& args, std::function<void(Antwort)> antworten) {
  const std::string art = text_von(args, "kind");
  const GtkMessageType typ = art == "warning" ? GTK_MESSAGE_WARNING
                             : art == "error" ? GTK_MESSAGE_ERROR
                                              : GTK_MESSAGE_INFO;
  auto* d = new MeldungsDaten{std::move(antworten), "Ok", ""};
  if (auto b = args.find("buttons"); b != args.end() && b->is_object()) {
    // Later keys win: "yes" replaces "ok", and "no" replaces "cancel". Without any of them a
    // single "Ok" button remains.
    if (auto t = text_von(*b, "ok"); !t.empty()) d->ok_text = t;
    if (auto t = text_von(*b, "yes"); !t.empty()) d->ok_text = t;
    if (auto t = text_von(*b, "cancel"); !t.empty()) d->abbrechen_text = t;
    if (auto t = text_von(*b, "no"); !t.empty()) d->abbrechen_text = t;
  }
  // The message goes in as an argument of "%s", so a percent sign in it is shown and not read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(s.fenster), GTK_DIALOG_MODAL, typ, GTK_BUTTONS_NONE, "%s",
                                             text_von(args, "message").c_str());
  const std::string titel = text_von(args, "title");
  gtk_window_set_title(GTK_WINDOW(dialog), titel.empty() ? "Vesk" : titel.c_str());
  if (!d->abbrechen_text.empty()) gtk_dialog_add_button(GTK_DIALOG(dialog), d->abbrechen_text.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), d->ok_text.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(meldung_beantwortet), d);
  gtk_widget_show(dialog);
}

#ifdef VESK_TEST_DIALOGE
// End-to-end test builds only: when VESK_DIALOG_ANTWORT names a file, a file dialog answers with
// the path written in it (no file or an empty one: cancelled) and never opens.
static std::optional<std::optional<std::filesystem::path>> testantwort() {
  const char* datei = std::getenv("VESK_DIALOG_ANTWORT");
  if (datei == nullptr || *datei == '\0') return std::nullopt;
  std::ifstream ein(datei);
  std::string pfad;
  std::getline(ein, pfad);
  // The two levels of optional differ: an empty outer one means the real dialog opens, an empty
  // inner one means the test answered "cancelled".
  if (pfad.empty()) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>{std::filesystem::path(pfad)};
}
#endif

std::optional<std::filesystem::path> GtkDialoge::zeigen(const DateiDialog& dialog, bool sichern) {
#ifdef VESK_TEST_DIALOGE
  if (auto antwort = testantwort()) return *antwort;
#endif
  DateiAuftrag auftrag{&schale_, &dialog, sichern, {}};
  auto zukunft = auftrag.ergebnis.get_future();
  // While the main loop holds the default context, a call from a pool thread is queued there, and
  // get() below blocks until the user has answered.
  g_main_context_invoke(nullptr, datei_dialog_zeigen, &auftrag);
  return zukunft.get();
}

std::optional<std::filesystem::path> GtkDialoge::oeffnen(const DateiDialog& dialog) { return zeigen(dialog, false); }
std::optional<std::filesystem::path> GtkDialoge::sichern(const DateiDialog& dialog) { return zeigen(dialog, true); }

}  // namespace vesk::app
