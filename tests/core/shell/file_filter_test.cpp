// The choosers' filters as GTK applies them: each extension of the key-file list, and the list
// itself, tried on the names a user's ~/.ssh holds.
#include "shell/file_filter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace skelvane::shell::test {
namespace {

using nlohmann::json;

// True when GTK's filter shows a file of that name.
bool shows(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

struct Case {
  json extensions;
  std::vector<const char*> shown;
  std::vector<const char*> hidden;
};

TEST(FileFilter, KeyFileExtensions) {
  const std::vector<Case> cases = {
      {{"pem"}, {"server.pem", "a.b.pem"}, {"pem", "id_rsa", "server.pem.bak", "x.pub"}},
      {{"ppk"}, {"putty.ppk"}, {"putty", "id_rsa"}},
      {{"key"}, {"host.key"}, {"key", "id_ed25519"}},
      {{"pub"}, {"id_ed25519.pub"}, {"id_ed25519", "pub"}},
      {{"*"}, {"id_ed25519", "id_rsa", "config", "id_ed25519.pub", ".hidden", "a.b"}, {}},
      // The server editor's "SSH Key" list: a private key without an extension is offered.
      {{"pem", "ppk", "key", "pub", "*"}, {"id_ed25519", "id_rsa", "id_ecdsa.pub", "jump.pem"}, {}},
      {{"pem", 7, nullptr, "pub"}, {"a.pem", "a.pub"}, {"id_rsa"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extensions.dump());
    GtkFileFilter* filter = file_filter_from(json{{"name", "SSH Key"}, {"extensions", c.extensions}});
    g_object_ref_sink(filter);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "SSH Key");
    for (const char* name : c.shown) EXPECT_TRUE(shows(filter, name)) << name;
    for (const char* name : c.hidden) EXPECT_FALSE(shows(filter, name)) << name;
    g_object_unref(filter);
  }
}

}  // namespace
}  // namespace skelvane::shell::test
