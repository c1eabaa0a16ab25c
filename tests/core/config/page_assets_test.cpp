// The embedded page files and the request-path rules of serve_page_asset, against the real
// generated table and the files of src/.
#include "config/page_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_context.h"

namespace fs = std::filesystem;
using skelvane::config::PageAsset;
using skelvane::config::PageAssetTable;
using skelvane::config::serve_page_asset;

namespace {

// Reads in binary mode so that the bytes arrive unchanged. A file that cannot be opened gives an
// empty string rather than an error, and the comparison with the served bytes then fails unless
// those are empty too.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const fs::path kPageDir = fs::path(SKELVANE_SOURCE_DIR) / "src";

PageAssetTable embedded() { return PageAssetTable(skelvane::config::embedded_page_assets()); }

}  // namespace

TEST(PageAssets, EveryServedFileEqualsTheFileOfThePageFolder) {
  PageAssetTable table = embedded();
  ASSERT_NE(table.find("/index.html"), nullptr);
  size_t on_disk = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kPageDir)) {
    if (entry.is_regular_file()) ++on_disk;
  }
  // The loop below matches each entry to a file on disk. The equal count covers the other
  // direction, a file in the folder that was never embedded.
  EXPECT_EQ(table.entries().size(), on_disk) << "every file of src/ is one entry";
  for (const PageAsset& asset : table.entries()) {
    SCOPED_TRACE(std::string(asset.path));
    auto served = serve_page_asset(table, asset.path);
    ASSERT_TRUE(served.has_value());
    // A path that is missing or damaged is answered with /index.html, so getting a result is not
    // enough: the path shows that the asset itself was served.
    EXPECT_EQ(served->path, asset.path);
    // The leading slash has to go. Joined to kPageDir, "/main.js" would count as an absolute path
    // and replace the folder instead of extending it.
    std::string expected = read_file(kPageDir / std::string(asset.path.substr(1)));
    EXPECT_EQ(served->bytes.size(), asset.raw_size);
    // Compared as a plain condition, so a mismatch does not print two whole files into the log.
    EXPECT_TRUE(served->bytes == expected);
  }
}

TEST(PageAssets, MediaTypeFollowsTheFileKind) {
  PageAssetTable table = embedded();
  struct Case {
    const char* ext;
    const char* type;
  };
  const Case cases[] = {{".html", "text/html"},
                        {".js", "text/javascript"},
                        {".css", "text/css"},
                        {".png", "image/png"},
                        {".svg", "image/svg+xml"}};
  // Walks the real table, so a kind in the list that the page does not use is simply never
  // compared.
  for (const PageAsset& asset : table.entries()) {
    for (const Case& c : cases) {
      if (fs::path(std::string(asset.path)).extension() == c.ext) {
        EXPECT_EQ(asset.media_type, c.type) << asset.path;
      }
    }
  }
}

// A small table of real streams, so the path rules are checked independently of the page.
class PathRules : public ::testing::Test {
protected:
  void SetUp() override {
    PageAssetTable real = embedded();
    const PageAsset* doc = real.find("/index.html");
    ASSERT_NE(doc, nullptr);
    // Each intact entry carries the same bytes of the real document and differs only by path, so
    // the tests tell them apart by the path served. The paths are views of string literals, which
    // outlive the table.
    auto stream = [&](std::string_view path) {
      return PageAsset{path, "text/plain", doc->data, doc->stored_size, doc->raw_size};
    };
    // Half of the stored stream, paired below with the full raw size, cannot decode to the
    // promised length. The bytes live in a member because the entries keep a pointer to them, so
    // this vector must not change once assets_ is filled.
    damaged_ = std::vector<unsigned char>(doc->data, doc->data + doc->stored_size / 2);
    assets_ = {
        stream("/index.html"),
        stream("/main.js"),
        stream("/assets/addon-fit.js"),
        stream("/about.html"),
        stream("/docs/index.html"),
        stream("/a b.js"),
        PageAsset{"/broken.js", "text/javascript", damaged_.data(), damaged_.size(), doc->raw_size},
        PageAsset{"/broken2.html", "text/html", damaged_.data(), damaged_.size(), doc->raw_size},
        stream("/broken2/index.html"),
    };
  }
  // Turns "nothing served" into a text of its own, so one comparison covers both outcomes.
  std::string served_path(std::string_view request) {
    auto served = serve_page_asset(PageAssetTable(assets_), request);
    return served ? served->path : "<none>";
  }
  std::vector<unsigned char> damaged_;
  std::vector<PageAsset> assets_;
};

TEST_F(PathRules, RequestPathsResolveAsSpecified) {
  struct Case {
    const char* request;
    const char* served;
  };
  // Two requests traced: "/docs/" loses its slash, "/docs" and "/docs.html" are not in the table,
  // and "/docs/index.html" is. For "/broken2", the entry "/broken2.html" exists but does not
  // decode, so the search moves on to "/broken2/index.html" instead of stopping at the document.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/main.js", "/main.js"},
      {"/main.js/", "/main.js"},                           // one trailing slash dropped
      {"main.js", "/main.js"},                             // no leading slash
      {"/assets/addon%2Dfit.js", "/assets/addon-fit.js"},  // escapes decoded before lookup
      {"/assets/addon%2dfit.js", "/assets/addon-fit.js"},
      {"/a%20b.js", "/a b.js"},
      {"/%zz", "/index.html"},        // not an escape: kept, then missing
      {"/about", "/about.html"},      // ".html" fallback
      {"/docs", "/docs/index.html"},  // "/index.html" fallback
      {"/docs/", "/docs/index.html"},
      {"/nothing/here", "/index.html"},     // the document in the last resort
      {"/main.js//", "/index.html"},        // only one trailing slash is dropped
      {"/broken.js", "/index.html"},        // damaged stream counts as missing
      {"/broken2", "/broken2/index.html"},  // ... and the lookup goes on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(served_path(c.request), c.served) << "request " << c.request;
  }
}

// The last resort is the document itself. When that is damaged too, the result is empty, and a
// caller has to handle this case.
TEST_F(PathRules, DamagedDocumentLeavesNothingToServe) {
  std::vector<PageAsset> only_broken = {
      PageAsset{"/index.html", "text/html", damaged_.data(), damaged_.size(), assets_[0].raw_size}};
  EXPECT_FALSE(serve_page_asset(PageAssetTable(only_broken), "/").has_value());
}

TEST(AppContext, FixedConfiguration) {
  auto context = skelvane::config::build_app_context(embedded());
  EXPECT_EQ(context.identifier, "com.orbelin.skelvane");
  // Stops the test here if the count is wrong, since the next line takes a reference to the first
  // window.
  ASSERT_EQ(context.windows.size(), 1u);
  const auto& window = context.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Skelvane 1.0.7");
  EXPECT_EQ(window.width, 1200);
  EXPECT_EQ(window.height, 800);
  // The page's address uses the application's own scheme, and its path is one that the embedded
  // table must contain.
  EXPECT_EQ(context.start_url(window), "skelvane://localhost/index.html");
  ASSERT_EQ(context.plugin_settings.size(), 1u);
  EXPECT_EQ(context.plugin_settings[0].first, "dialog");
  // The setting is the four-letter text "null", not an absent value.
  EXPECT_EQ(context.plugin_settings[0].second, "null");
}
