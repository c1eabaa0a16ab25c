// GtkFileChooserNative follows the desktop (a portal when one runs, GTK's own dialog otherwise).
// Every dialog is asynchronous, so the main loop and the page keep running while it is open.
#include "shell/dialogs.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "shell/file_filter.h"

namespace skelvane::shell {
namespace {

using nlohmann::json;

// A missing key and a value of another type both read as an empty string, so the callers below
// need a single check for "not given" and a number passed as a title cannot throw.
std::string text_of(const json& options, const char* key) {
  auto it = options.find(key);
  return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts: 1, "true" and null all read as false.
bool flag_of(const json& options, const char* key) {
  auto it = options.find(key);
  return it != options.end() && it->is_boolean() && it->get<bool>();
}

// The answer file of an automated run: its JSON text, or null when it is missing or malformed.
std::string automated_answer() {
  const char* file = g_getenv(kDialogAnswerVariable);
  if (!file || !*file) return "null";
  std::ifstream in(file, std::ios::binary);
  if (!in) return "null";
  std::ostringstream text;
  text << in.rdbuf();
  // The file goes before its text is parsed, so a malformed answer is used up too and cannot reach
  // the next dialog.
  in.close();
  std::remove(file);
  try {
    // Parsing and dumping again lets only valid JSON through to the reply; an empty file fails to
    // parse and becomes null.
    return json::parse(text.str()).dump();
  } catch (const json::exception&) {
    return "null";
  }
}

// A "filters" value that is missing or not a list leaves the chooser unfiltered, and entries that
// are not objects are skipped.
void add_filters(GtkFileChooser* chooser, const json& options) {
  auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return;
  for (const json& filter : *it) {
    if (filter.is_object())
      gtk_file_chooser_add_filter(chooser, file_filter_from(filter));  // takes the floating reference
  }
}

// What the response handler needs after show_chooser has returned. It lives on the heap from the
// showing of the chooser until on_chooser_response deletes it, and it holds the one reference to
// the chooser.
struct ChooserRequest {
  GtkFileChooserNative* chooser;
  bridge::Reply reply;
  bool multiple;
  bool save;
};

// Cancelling or closing answers null. GTK calls this from C, so exceptions stop here, and the
// cleanup after the catch runs whether or not the reply succeeded.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<ChooserRequest*>(data);
  try {
    if (response != GTK_RESPONSE_ACCEPT) {
      request->reply.null();
    } else if (request->multiple && !request->save) {
      // The shape follows the option, not the number chosen: with `multiple`, a single file still
      // answers as a list, ["/a/b"].
      json paths = json::array();
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* f = files; f; f = f->next) {
        paths.push_back(static_cast<char*>(f->data));
        g_free(f->data);
      }
      g_slist_free(files);
      // File names are bytes and need not be UTF-8, on which a strict dump would throw; replacing
      // the bad bytes still gives the page an answer.
      request->reply.value_json(paths.dump(-1, ' ', false, json::error_handler_t::replace));
    } else {
      char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      json answer = path ? json(path) : json(nullptr);
      g_free(path);
      request->reply.value_json(answer.dump(-1, ' ', false, json::error_handler_t::replace));
    }
  } catch (...) {
  }
  // A native chooser is no widget that GTK destroys by itself, so the reference from its creation
  // is dropped here.
  g_object_unref(request->chooser);
  delete request;
}

void show_chooser(Shell& shell, bool save, const json& options, bridge::Reply reply) {
  bool directory = flag_of(options, "directory");
  bool multiple = flag_of(options, "multiple");
  // Saving wins over `directory`: with both set, the chooser is a save dialog.
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text_of(options, "title");
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.empty() ? (save ? "Save" : "Open") : title.c_str(),
                                  GTK_WINDOW(shell.window), action, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  // GTK does not allow multiple selection in save mode.
  gtk_file_chooser_set_select_multiple(files, multiple && !save);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  std::string default_path = text_of(options, "defaultPath");
  if (!default_path.empty()) {
    // A bare name such as "a.txt" has no folder to open, so it only fills the name field.
    if (save && default_path.find('/') == std::string::npos) {
      gtk_file_chooser_set_current_name(files, default_path.c_str());
    } else if (save) {
      // For "/home/u/a.txt" this call moves to /home/u, but it selects nothing when the file does
      // not exist yet; the name "a.txt" is therefore set separately.
      gtk_file_chooser_set_filename(files, default_path.c_str());
      char* base = g_path_get_basename(default_path.c_str());
      gtk_file_chooser_set_current_name(files, base);
      g_free(base);
    } else {
      gtk_file_chooser_set_filename(files, default_path.c_str());
    }
  }
  add_filters(files, options);
  auto* request = new ChooserRequest{chooser, std::move(reply), multiple, save};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), request);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// An empty or unknown kind shows as plain information.
GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// The response is ignored: OK and closing the window both answer true.
void on_message_response(GtkDialog* dialog, gint, gpointer data) {
  auto* reply = static_cast<bridge::Reply*>(data);
  try {
    reply->value_json("true");
  } catch (...) {
  }
  delete reply;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_message(Shell& shell, const json& options, bridge::Reply reply) {
  std::string message = text_of(options, "message");
  // The text goes through "%s", so a percent sign in it is not read as a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(GTK_WINDOW(shell.window), GTK_DIALOG_MODAL,
                             message_type(text_of(options, "kind")), GTK_BUTTONS_OK, "%s", message.c_str());
  std::string title = text_of(options, "title");
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new bridge::Reply(std::move(reply)));
  gtk_widget_show(dialog);
}

// alert() and confirm(): answered when the user closes the dialog, without blocking the loop.
void on_script_dialog_response(GtkDialog* widget, gint response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  // Only a confirm dialog takes a result; anything but OK, such as closing the window, counts as a
  // refusal.
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  }
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_widget_destroy(GTK_WIDGET(widget));
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // Other kinds, such as prompt(), are left to WebKit's own handling.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* widget = gtk_message_dialog_new(
      GTK_WINDOW(shell.window), GTK_DIALOG_MODAL, confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
      confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(widget), gtk_window_get_title(GTK_WINDOW(shell.window)));
  // The extra reference keeps the script dialog alive after this handler returns; the response
  // handler closes the dialog and drops it.
  g_signal_connect(widget, "response", G_CALLBACK(on_script_dialog_response),
                   webkit_script_dialog_ref(dialog));
  gtk_widget_show(widget);
  return TRUE;
}

}  // namespace

void run_dialog(Shell& shell, Dialog dialog, const json& options, bridge::Reply reply) {
  // A variable that is set but empty also takes this path and answers null without showing a
  // dialog.
  if (shell.automation && g_getenv(kDialogAnswerVariable)) {
    std::string answer = automated_answer();
    // A message box has no null answer, so a missing or malformed file counts as dismissed.
    if (dialog == Dialog::kMessage && answer == "null") answer = "true";
    reply.value_json(answer);
    return;
  }
  if (dialog == Dialog::kMessage) {
    show_message(shell, options, std::move(reply));
  } else {
    show_chooser(shell, dialog == Dialog::kSave, options, std::move(reply));
  }
}

void connect_script_dialogs(Shell& shell) {
  if (shell.automation) return;
  g_signal_connect(shell.view, "script-dialog", G_CALLBACK(on_script_dialog), &shell);
}

}  // namespace skelvane::shell
