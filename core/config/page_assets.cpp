// Serving page files from the embedded table. WebKit does not decode "Content-Encoding: br"
// on custom-scheme responses, so every file is decompressed here, whole, per request.
#include "config/page_assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace skelvane::config {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each "%" followed by two hexadecimal digits becomes that byte; anything else stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

const PageAsset* PageAssetTable::find(std::string_view path) const {
  auto it = std::find_if(assets_.begin(), assets_.end(), [&](const PageAsset& a) { return a.path == path; });
  return it == assets_.end() ? nullptr : &*it;
}

std::optional<std::string> decompress_asset(const PageAsset& asset) {
  std::string out(asset.raw_size, '\0');
  size_t decoded = out.size();
  // A zero-length output buffer must still be a valid pointer for the decoder.
  uint8_t empty = 0;
  uint8_t* target = out.empty() ? &empty : reinterpret_cast<uint8_t*>(out.data());
  BrotliDecoderResult result = BrotliDecoderDecompress(asset.stored_size, asset.data, &decoded, target);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.raw_size) return std::nullopt;
  return out;
}

std::optional<ServedAsset> serve_page_asset(const PageAssetTable& table, std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string name = percent_decode(path);
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  if (name.empty()) name = "index.html";

  const std::string candidates[] = {"/" + name, "/" + name + ".html", "/" + name + "/index.html",
                                    "/index.html"};
  for (const std::string& key : candidates) {
    const PageAsset* asset = table.find(key);
    if (!asset) continue;
    std::optional<std::string> bytes = decompress_asset(*asset);
    if (!bytes) continue;
    return ServedAsset{key, std::string(asset->media_type), std::move(*bytes)};
  }
  return std::nullopt;
}

}  // namespace skelvane::config
