// WebKit 2.50 connects its own drag handlers with g_signal_connect_after, so ours, connected
// plainly, run first and stop the emission for the drags we take. GTK sends drag-leave right
// before drag-drop on release, so a leave is deferred to an idle that drag-drop cancels.
#include "shell/file_drop.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/page_events.h"
#include "shell/shell_script.h"

namespace skelvane::shell {
namespace {

using nlohmann::json;

struct DropState {
  Shell* shell = nullptr;
  GdkDragContext* drag = nullptr;  // the drag we took (not referenced: compared only)
  bool entered = false;            // "drag-enter" sent (its file list has arrived)
  bool dropping = false;
  double x = 0, y = 0;  // last pointer position, page coordinates
  guint leave_idle = 0;
};

DropState g_drop;

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_files(GdkDragContext* drag) {
  for (GList* t = gdk_drag_context_list_targets(drag); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
  }
  return false;
}

void set_position(int x, int y) {
  // Widget pixels to CSS pixels: the page compares positions with element rectangles.
  double zoom = webkit_web_view_get_zoom_level(g_drop.shell->view);
  if (zoom <= 0) zoom = 1;
  g_drop.x = x / zoom;
  g_drop.y = y / zoom;
}

json position() { return json{{"x", g_drop.x}, {"y", g_drop.y}}; }

void send(const char* event, const json& payload) {
  g_drop.shell->events->emit(event, payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::vector<std::string> dropped_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** u = uris; u && *u; ++u) {
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);  // non-file addresses are skipped
    if (path) paths.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  return paths;
}

void forget_drag() {
  g_drop.drag = nullptr;
  g_drop.entered = false;
  g_drop.dropping = false;
}

gboolean send_leave(gpointer) {
  g_drop.leave_idle = 0;
  try {
    if (g_drop.entered) send(kDragLeave, nullptr);
  } catch (...) {
    // Nothing may unwind through GLib; the drag is forgotten either way.
  }
  forget_drag();
  return G_SOURCE_REMOVE;
}

void flush_pending_leave() {
  if (!g_drop.leave_idle) return;
  g_source_remove(g_drop.leave_idle);
  send_leave(nullptr);
}

bool ours(GdkDragContext* drag) { return drag && drag == g_drop.drag; }

// GTK calls the handlers below from C, so nothing may unwind out of them: a handler that fails
// forgets the drag (the page hears nothing more of it) and answers `fallback`.
template <typename R, typename F>
R guarded(R fallback, F&& body) {
  try {
    return body();
  } catch (...) {
    forget_drag();
    return fallback;
  }
}

gboolean take_drag_motion(GtkWidget* view, GdkDragContext* drag, gint x, gint y, guint time) {
  if (!ours(drag)) {
    // A drag begun in the page has the view as its source; those stay the page's own.
    if (gtk_drag_get_source_widget(drag) != nullptr || !offers_files(drag)) return FALSE;
    flush_pending_leave();
    forget_drag();
    g_drop.drag = drag;
    set_position(x, y);
    gtk_drag_get_data(view, drag, uri_list(), time);  // "drag-enter" goes out with the list
  } else {
    if (g_drop.leave_idle) {  // left and came back before the idle ran
      g_source_remove(g_drop.leave_idle);
      g_drop.leave_idle = 0;
    }
    set_position(x, y);
    if (g_drop.entered) send(kDragOver, json{{"position", position()}});
  }
  // Copy, never move: a file manager could delete the original after a move.
  gdk_drag_status(drag, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drag_motion(GtkWidget* view, GdkDragContext* drag, gint x, gint y, guint time, gpointer) {
  return guarded<gboolean>(FALSE, [&] { return take_drag_motion(view, drag, x, y, time); });
}

void on_drag_leave(GtkWidget* view, GdkDragContext* drag, guint, gpointer) {
  if (!ours(drag)) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  if (!g_drop.leave_idle) g_drop.leave_idle = g_idle_add(send_leave, nullptr);
}

gboolean take_drag_drop(GtkWidget* view, GdkDragContext* drag, gint x, gint y, guint time) {
  if (!ours(drag)) return FALSE;
  if (g_drop.leave_idle) {
    g_source_remove(g_drop.leave_idle);
    g_drop.leave_idle = 0;
  }
  set_position(x, y);  // data-received's own coordinates are 0,0
  g_drop.dropping = true;
  gtk_drag_get_data(view, drag, uri_list(), time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* view, GdkDragContext* drag, gint x, gint y, guint time, gpointer) {
  return guarded<gboolean>(FALSE, [&] { return take_drag_drop(view, drag, x, y, time); });
}

void on_drag_data_received(GtkWidget* view, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer) {
  if (!ours(drag)) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  bool dropping = g_drop.dropping;
  bool delivered = guarded(false, [&] {
    std::vector<std::string> paths = dropped_paths(data);
    if (dropping) {
      send(kDragDrop, json{{"position", position()}, {"paths", paths}});
    } else if (!g_drop.entered) {
      g_drop.entered = true;
      send(kDragEnter, json{{"position", position()}, {"paths", paths}});
    }
    return true;
  });
  // The source waits for its answer, also when the page could not be told.
  if (dropping) {
    gtk_drag_finish(drag, delivered, FALSE, time);
    forget_drag();
  }
}

}  // namespace

void connect_file_drops(Shell& shell) {
  g_drop.shell = &shell;
  GtkWidget* view = GTK_WIDGET(shell.view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
}

}  // namespace skelvane::shell
