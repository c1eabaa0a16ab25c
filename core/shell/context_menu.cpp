#include "shell/context_menu.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/page_extension/context_menu_tag.h"

namespace skelvane::shell {
namespace {

// Where a right-click landed, as far as the menu goes.
enum class MenuPlace { Page, TextField, TerminalInput };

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

// The terminal's hidden input holds the terminal's selection: Copy copies it and Paste types
// into the session; cutting, deleting or selecting the input's own text, input methods and
// control characters do nothing for the terminal.
bool keep_entry(MenuPlace place, bool terminal_selection, WebKitContextMenuAction action) {
  switch (place) {
    case MenuPlace::TerminalInput:
      return action == WEBKIT_CONTEXT_MENU_ACTION_PASTE ||
             (action == WEBKIT_CONTEXT_MENU_ACTION_COPY && terminal_selection);
    case MenuPlace::TextField:
      return is_edit_action(action);
    case MenuPlace::Page:
      return action == WEBKIT_CONTEXT_MENU_ACTION_COPY;
  }
  return false;
}

// The module in the web process tags a menu that opens on the terminal's input (without the
// module, the input counts as a text field).
MenuPlace menu_place(WebKitContextMenu* menu, WebKitHitTestResult* hit, bool& terminal_selection) {
  terminal_selection = false;
  GVariant* tag = webkit_context_menu_get_user_data(menu);
  if (tag && g_variant_is_of_type(tag, G_VARIANT_TYPE(kMenuTagFormat))) {
    const char* input = nullptr;
    gboolean selection = FALSE;
    g_variant_get(tag, kMenuTagFormat, &input, &selection);
    if (std::strcmp(input, kTerminalInput) == 0) {
      terminal_selection = selection;
      return MenuPlace::TerminalInput;
    }
  }
  return webkit_hit_test_result_context_is_editable(hit) ? MenuPlace::TextField : MenuPlace::Page;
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

#ifdef SKELVANE_TEST_BUILD
const char* action_name(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return "cut";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return "copy";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return "paste";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      return "paste-as-plain-text";
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      return "delete";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return "select-all";
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
      return "input-methods";
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      return "unicode";
    default:
      return "other";
  }
}

// Test builds under automation: the entries of every menu the page's right-clicks led to,
// empty for one that was not shown (read with the operation test|take_context_menus).
void record_menu(Shell& shell, WebKitContextMenu* menu) {
  if (!shell.automation) return;
  std::vector<std::string> names;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (!webkit_context_menu_item_is_separator(item)) {
      names.emplace_back(action_name(webkit_context_menu_item_get_stock_action(item)));
    }
  }
  shell.context_menus.push_back(std::move(names));
}
#endif

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer data) {
  bool terminal_selection = false;
  MenuPlace place = menu_place(menu, hit, terminal_selection);
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    if (!keep_entry(place, terminal_selection, webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  drop_loose_separators(menu);
#ifdef SKELVANE_TEST_BUILD
  record_menu(*static_cast<Shell*>(data), menu);
#else
  (void)data;
#endif
  // TRUE shows nothing at all; an empty menu would still pop up as a small box.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

void connect_context_menu(Shell& shell) {
  g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), &shell);
}

}  // namespace skelvane::shell
