// Window backgrounds: the window has an RGBA visual when the screen offers one (it shows as
// transparent only under a compositor; under plain Xvfb it is black). The colour is a CSS rule
// of the window's own provider, rewritten only when it changes, since the appearance task
// repeats the same request every 2 s.
#include "shell/gtk_main_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "shell/main_loop.h"

namespace skelvane::shell {

GtkMainWindow::GtkMainWindow(Shell& shell) : shell_(shell) {
  GdkScreen* screen = gtk_widget_get_screen(shell.window);
  GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
  if (visual) {
    gtk_widget_set_visual(shell.window, visual);
    rgba_visual_ = true;
  }
  gtk_widget_set_app_paintable(shell.window, TRUE);
  css_ = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(shell.window), GTK_STYLE_PROVIDER(css_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

bool GtkMainWindow::set_window_background(platform::Rgba colour) {
  return run_on_main_and_wait([this, colour] {
    if (colour.a != 255 && !rgba_visual_) return false;
    bool same = have_window_colour_ && colour.r == window_colour_.r && colour.g == window_colour_.g &&
                colour.b == window_colour_.b && colour.a == window_colour_.a;
    if (same) return true;
    char rule[128];
    std::snprintf(rule, sizeof rule, "window { background-color: rgba(%u,%u,%u,%.4f); }", colour.r, colour.g,
                  colour.b, colour.a / 255.0);
    if (!gtk_css_provider_load_from_data(css_, rule, -1, nullptr)) return false;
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
