#include "shell/context_menu.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace skelvane::shell {
namespace {

bool is_edit_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      return true;
    default:
      return false;
  }
}

// Separators are kept only between two kept entries, one at a time.
void drop_loose_separators(WebKitContextMenu* menu) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool entry_before = false;
  WebKitContextMenuItem* pending = nullptr;  // a separator waiting for an entry after it
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (!webkit_context_menu_item_is_separator(item)) {
      entry_before = true;
      pending = nullptr;
    } else if (!entry_before || pending) {
      webkit_context_menu_remove(menu, item);
    } else {
      pending = item;
    }
  }
  if (pending) webkit_context_menu_remove(menu, pending);
  g_list_free(items);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer) {
  bool editable = webkit_hit_test_result_context_is_editable(hit);
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    bool keep = editable ? is_edit_action(action) : action == WEBKIT_CONTEXT_MENU_ACTION_COPY;
    if (!keep) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  drop_loose_separators(menu);
  // TRUE shows nothing at all; an empty menu would still pop up as a small box.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

void connect_context_menu(Shell& shell) {
  g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace skelvane::shell
