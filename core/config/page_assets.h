// The page files stored in the program (each one Brotli stream) and the answer to a page request.
// The table itself is generated at build time from src/ (embed_page_assets.cmake).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace skelvane::config {

struct PageAsset {
  std::string_view path;        // "/index.html": the file's path in src/ with a leading "/"
  std::string_view media_type;  // by the file's kind
  const unsigned char* data;    // the Brotli stream
  size_t stored_size;
  size_t raw_size;
};

// The page files, an exact-match map keyed by path.
class PageAssetTable {
public:
  explicit PageAssetTable(std::span<const PageAsset> assets) : assets_(assets) {}
  const PageAsset* find(std::string_view path) const;
  std::span<const PageAsset> entries() const { return assets_; }

private:
  std::span<const PageAsset> assets_;
};

// The table generated from src/.
std::span<const PageAsset> embedded_page_assets();

struct ServedAsset {
  std::string path;  // the entry that answered
  std::string media_type;
  std::string bytes;  // decompressed
};

// Answers a request path: one trailing "/" dropped, percent escapes decoded, one leading "/"
// dropped ("" becomes "index.html"); then the path, path + ".html", path + "/index.html" and
// "index.html" in turn. A stream that does not decompress counts as missing. Empty only when
// even the document is missing or damaged.
std::optional<ServedAsset> serve_page_asset(const PageAssetTable& table, std::string_view path);

// The entry's bytes, or nullopt when its stream is damaged.
std::optional<std::string> decompress_asset(const PageAsset& asset);

}  // namespace skelvane::config
