// The page's grant: built-in operations of window "main" and the opener's address scope.
#include "config/page_grant.h"

#include <gtest/gtest.h>

using skelvane::config::opener_scope_allows;
using skelvane::config::shell_operation_granted;
using skelvane::config::wildcard_match;

TEST(PageGrant, OperationsOfWindowMain) {
  struct Case {
    const char* window;
    const char* op;
    bool granted;
  };
  // Names are granted one by one, not by prefix: "window|title" passes while "window|set_title"
  // does not, and "dialog|message" passes while "dialog|ask" does not. Letter case counts in both
  // the window and the operation. The rows for "other" repeat granted operations, so only the
  // window can be the reason for their refusal.
  const Case cases[] = {
      {"main", "window|title", true},
      {"main", "window|is_focused", true},
      {"main", "event|listen", true},
      {"main", "dialog|open", true},
      {"main", "dialog|save", true},
      {"main", "dialog|message", true},
      {"main", "opener|open_url", true},
      {"main", "opener|reveal_item", true},
      {"main", "window|set_effects", true},
      {"main", "window|set_background_color", true},
      {"main", "webview|set_background_color", true},
      {"main", "window|set_title", false},
      {"main", "window|close", false},
      {"main", "window|set_size", false},
      {"main", "window|minimize", false},
      {"main", "opener|open_path", false},
      {"main", "dialog|ask", false},
      {"main", "dialog|confirm", false},
      {"main", "Window|title", false},
      {"main", "", false},
      {"other", "window|set_effects", false},
      {"other", "window|title", false},
      {"Main", "window|title", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell_operation_granted(c.window, c.op), c.granted) << c.window << " " << c.op;
  }
}

TEST(PageGrant, OpenerScope) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.org/a?b=c", true},
      {"http://127.0.0.1:8080/", true},
      {"http://", true},
      {"mailto:someone@example.org", true},
      {"tel:+821012345678", true},
      {"HTTPS://example.org", false},  // letter case counts
      {"Https://example.org", false},
      {"example.org", false},
      {"ftp://example.org", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {" https://example.org", false},  // tested as given, not normalised
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opener_scope_allows(c.address), c.allowed) << c.address;
  }
}

TEST(PageGrant, WildcardMatch) {
  // A star stands for any run of characters, including none, so "ac" matches as well.
  EXPECT_TRUE(wildcard_match("a*c", "abbbc"));
  EXPECT_TRUE(wildcard_match("a*c", "ac"));
  EXPECT_TRUE(wildcard_match("*", ""));
  // The star also crosses slashes, unlike in file name patterns.
  EXPECT_TRUE(wildcard_match("a*b*c", "a/x/b/y/c"));
  // The pattern has to cover the whole text: "a*c" could end at the "c" of "abcd", but the "d" is
  // left over.
  EXPECT_FALSE(wildcard_match("a*c", "abcd"));
  EXPECT_FALSE(wildcard_match("abc", "ab"));
}
