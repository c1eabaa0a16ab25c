// Filters of the open and save choosers, made from the page's extension lists.
#include "shell/file_filter.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace skelvane::shell {
namespace {

std::string extension_pattern(std::string_view extension) {
  // Tested first because "*" would otherwise become "*.*", which needs a dot in the name.
  // Extensions come without their own dot: ".pem" would give "*..pem".
  if (extension == "*") return "*";
  return "*." + std::string(extension);
}

}  // namespace

GtkFileFilter* file_filter_from(const nlohmann::json& filter) {
  GtkFileFilter* gtk_filter = gtk_file_filter_new();
  // On JSON that is not an object find() gives end(), so such input yields an unnamed filter with
  // no patterns.
  auto name = filter.find("name");
  gtk_file_filter_set_name(gtk_filter, name != filter.end() && name->is_string()
                                           ? name->get_ref<const std::string&>().c_str()
                                           : "");
  auto extensions = filter.find("extensions");
  // A filter without patterns matches no file.
  if (extensions == filter.end() || !extensions->is_array()) return gtk_filter;
  for (const nlohmann::json& ext : *extensions) {
    if (ext.is_string()) {
      // GTK copies the pattern, so the temporary string may die here.
      gtk_file_filter_add_pattern(gtk_filter, extension_pattern(ext.get_ref<const std::string&>()).c_str());
    }
  }
  return gtk_filter;
}

}  // namespace skelvane::shell
