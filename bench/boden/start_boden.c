// The floor of the start-up benchmark: the least a GTK 3 + WebKitGTK 4.1 window needs to show a
// page. One window with one web view, default settings and the default context, loading a tiny
// page with a footer; once the footer is painted (the next animation frame, then a task, as the
// page of vesk does it) the page posts a message and this program writes the same ready line as
// vesk ("[seite] bereit nach 734 ms …", counted from the kernel's start time of the process).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const char kSeite[] =
    "<!doctype html><html lang=\"de\"><head><meta charset=\"UTF-8\"><title>Boden</title></head>"
    "<body style=\"margin:0;font-family:sans-serif\">"
    "<main style=\"height:90vh;display:flex;align-items:center;justify-content:center\">Boden</main>"
    "<footer id=\"fuss\"></footer>"
    "<script>"
    "document.getElementById('fuss').textContent = 'Boden 1.0';"
    "requestAnimationFrame(() => setTimeout(() => window.webkit.messageHandlers.boden.postMessage('bereit'), 0));"
    "</script></body></html>";

// Milliseconds since the kernel started this process, or -1.
static long ms_seit_prozessstart(void) {
  FILE* f = fopen("/proc/self/stat", "r");
  if (f == NULL) return -1;
  char zeile[1024];
  const size_t n = fread(zeile, 1, sizeof zeile - 1, f);
  fclose(f);
  zeile[n] = '\0';
  const char* p = strrchr(zeile, ')');
  if (p == NULL) return -1;
  unsigned long long ticks = 0;
  // After ")" come fields 3 … 22; the start time is field 22.
  int feld = 2;
  for (const char* c = p + 1; *c != '\0' && feld < 22; ++c) {
    if (*c == ' ') ++feld;
    if (feld == 22) ticks = strtoull(c + 1, NULL, 10);
  }
  struct timespec jetzt;
  if (feld != 22 || clock_gettime(CLOCK_BOOTTIME, &jetzt) != 0) return -1;
  const double seit = (double)jetzt.tv_sec + (double)jetzt.tv_nsec * 1e-9 - (double)ticks / (double)sysconf(_SC_CLK_TCK);
  return seit < 0 ? -1 : (long)(seit * 1000 + 0.5);
}

// With VESK_STARTZEITEN set, one line per start-up step, as vesk writes them.
static void startschritt(const char* schritt) {
  if (getenv("VESK_STARTZEITEN") == NULL) return;
  fprintf(stderr, "[start] %s nach %ld ms\n", schritt, ms_seit_prozessstart());
}

static void geladen(WebKitWebView* ansicht, WebKitLoadEvent ereignis, gpointer daten) {
  (void)ansicht;
  (void)daten;
  if (ereignis == WEBKIT_LOAD_COMMITTED) startschritt("Seite übergeben");
}

static void bereit(WebKitUserContentManager* inhalte, WebKitJavascriptResult* ergebnis, gpointer daten) {
  (void)inhalte;
  (void)ergebnis;
  (void)daten;
  fprintf(stderr, "[seite] bereit nach %ld ms (Fußzeile mit Version)\n", ms_seit_prozessstart());
  fflush(stderr);
}

int main(int argc, char** argv) {
  startschritt("main");
  gtk_init(&argc, &argv);
  startschritt("gtk");
  WebKitUserContentManager* inhalte = webkit_user_content_manager_new();
  g_signal_connect(inhalte, "script-message-received::boden", G_CALLBACK(bereit), NULL);
  webkit_user_content_manager_register_script_message_handler(inhalte, "boden");
  GtkWidget* ansicht = webkit_web_view_new_with_user_content_manager(inhalte);
  g_signal_connect(ansicht, "load-changed", G_CALLBACK(geladen), NULL);
  startschritt("ansicht");
  GtkWidget* fenster = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(fenster), 1280, 820);
  gtk_container_add(GTK_CONTAINER(fenster), ansicht);
  g_signal_connect(fenster, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(ansicht), kSeite, "about:blank");
  gtk_widget_show_all(fenster);
  startschritt("fenster");
  gtk_main();
  return 0;
}
