/*
 * Answers page requests from a table of Brotli-compressed files. serve_page hands the generated
 * table to serve_from, which normalises the request path, finds the entry by its exact path and
 * decompresses it into a buffer of the entry's recorded size. A missing path gives a 404, and a
 * stream that fails or decodes to another length gives a 500; both are plain text naming the
 * normalised path. The content type comes from content_type_for, which matches the lower-cased
 * last extension against a fixed list. page_paths lists the table's paths in the table's own
 * order.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <utility>

#include <brotli/decode.h>

#include "quobe/config/embedded_table.hpp"
#include "quobe/config/pages.hpp"

namespace quobe::config {

namespace {

constexpr std::string_view k_plain_text = "text/plain; charset=utf-8";

// Matched against the lower-cased extension with its dot, so "X.JS" and "x.js" both get the script
// type. An extension not listed gets application/octet-stream.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> k_content_types{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".woff2", "font/woff2"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".txt", k_plain_text},
}};

// "/assets/x.js?v=1#top" -> "/assets/x.js"; "" and "/" -> "/index.html".
std::string normalise(std::string_view path) {
  // find_first_of gives npos when there is no '?' or '#', and substr with npos keeps the whole
  // path. Only the part before the first of them counts, so "?x" becomes empty and then
  // "/index.html".
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") return "/index.html";
  std::string out;
  // A path without a leading slash is given one, so "index.html" finds the same entry as
  // "/index.html".
  if (path.front() != '/') out.push_back('/');
  out.append(path);
  return out;
}

PageResponse plain(int status, std::string body) {
  return PageResponse{.status = status, .content_type = k_plain_text, .body = std::move(body)};
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name, as in "/v1.2/readme". Such a path, like
  // one with no dot at all, has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // substr keeps the dot and everything after the last one, so "/a/b.tar.gz" is looked up as
  // ".gz".
  std::string extension(path.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : k_content_types) {
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

PageResponse serve_page(std::string_view path) { return detail::serve_from(detail::embedded_entries(), path); }

std::vector<std::string_view> page_paths() {
  std::vector<std::string_view> paths;
  for (const auto& entry : detail::embedded_entries()) paths.push_back(entry.path);
  return paths;
}

namespace detail {

PageResponse serve_from(std::span<const EmbeddedEntry> table, std::string_view request_path) {
  const std::string path = normalise(request_path);
  // A linear search on the exact normalised path. The table's sort order is not relied on, so a
  // table passed in by a test need not be sorted.
  const auto entry = std::find_if(table.begin(), table.end(),
                                  [&path](const EmbeddedEntry& e) { return e.path == path; });
  if (entry == table.end()) return plain(404, "Not found: " + path);

  // The body is sized to the recorded raw size up front and decoded into in place, so no growing
  // is needed.
  std::string body(entry->raw_size, '\0');
  std::size_t decoded = body.size();
  // The stored size bounds the output: a stream that would decode to more fails instead.
  const auto result = BrotliDecoderDecompress(entry->size, entry->data, &decoded,
                                              reinterpret_cast<std::uint8_t*>(body.data()));
  // A stream that ends early leaves decoded below raw_size and counts as damage too, so a 200 body
  // is exactly raw_size bytes.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry->raw_size) {
    return plain(500, "Damaged page: " + path);
  }
  return PageResponse{.status = 200, .content_type = content_type_for(path), .body = std::move(body)};
}

}  // namespace detail

}  // namespace quobe::config
