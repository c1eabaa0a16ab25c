// The file choosers' filters: the page names each one with a list of extensions, GTK wants
// glob patterns. Kept apart from the dialogs so a test can try a filter on file names.
#pragma once

#include <gtk/gtk.h>

#include <nlohmann/json_fwd.hpp>

namespace skelvane::shell {

// A new (floating) filter from the page's {name, extensions}: "pem" shows "*.pem", "*" every
// name (a private key such as id_ed25519 has no extension); entries that are not text are skipped.
GtkFileFilter* file_filter_from(const nlohmann::json& filter);

}  // namespace skelvane::shell
