// Window backgrounds: the window has an RGBA visual when the screen offers one (it shows as
// transparent only under a compositor; under plain Xvfb it is black). The window paints its
// background colour itself, replacing what its surface held: an app-paintable window draws no
// background of its own, and the web view draws nothing until the web process has sent its
// first frame, so without it the window showed black (or garbage) from its first frame until
// the page had painted, for seconds on a loaded machine. A transparent colour clears it.
#include "shell/gtk_main_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/main_loop.h"

namespace skelvane::shell {

namespace {

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  static_cast<const GtkMainWindow*>(data)->paint_background(cr);
  return FALSE;  // the web view draws on top
}

}  // namespace

GtkMainWindow::GtkMainWindow(Shell& shell) : shell_(shell) {
  GdkScreen* screen = gtk_widget_get_screen(shell.window);
  GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
  if (visual) {
    gtk_widget_set_visual(shell.window, visual);
    rgba_visual_ = true;
  }
  gtk_widget_set_app_paintable(shell.window, TRUE);
  g_signal_connect(shell.window, "draw", G_CALLBACK(on_draw), this);
}

void GtkMainWindow::paint_background(cairo_t* cr) const {
  if (!have_window_colour_) return;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, window_colour_.r / 255.0, window_colour_.g / 255.0, window_colour_.b / 255.0,
                        window_colour_.a / 255.0);
  cairo_paint(cr);
  cairo_restore(cr);
}

bool GtkMainWindow::set_window_background(platform::Rgba colour) {
  return run_on_main_and_wait([this, colour] {
    if (colour.a != 255 && !rgba_visual_) return false;
    // The appearance task repeats the same request every 2 s: only a change is redrawn.
    bool same = have_window_colour_ && colour.r == window_colour_.r && colour.g == window_colour_.g &&
                colour.b == window_colour_.b && colour.a == window_colour_.a;
    if (same) return true;
    window_colour_ = colour;
    have_window_colour_ = true;
    gtk_widget_queue_draw(shell_.window);
    return true;
  });
}

bool GtkMainWindow::set_webview_background(platform::Rgba colour) {
  return run_on_main_and_wait([this, colour] {
    if (colour.a != 255 && !rgba_visual_) return false;
    GdkRGBA rgba{colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0};
    webkit_web_view_set_background_color(shell_.view, &rgba);
    return true;
  });
}

}  // namespace skelvane::shell
