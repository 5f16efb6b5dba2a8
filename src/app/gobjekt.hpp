// RAII owners for the GLib/GTK handles of the shell. GTK main thread unless said otherwise.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace vesk::app {

struct GObjektLoeschen {
  void operator()(gpointer o) const {
    if (o != nullptr) g_object_unref(o);
  }
};
template <class T>
using GObjekt = std::unique_ptr<T, GObjektLoeschen>;

struct GFehlerLoeschen {
  void operator()(GError* e) const { g_error_free(e); }
};
using GFehler = std::unique_ptr<GError, GFehlerLoeschen>;

struct GTextLoeschen {
  void operator()(gchar* t) const { g_free(t); }
};
using GText = std::unique_ptr<gchar, GTextLoeschen>;

struct GBytesLoeschen {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using GBytesZeiger = std::unique_ptr<GBytes, GBytesLoeschen>;

}  // namespace vesk::app
