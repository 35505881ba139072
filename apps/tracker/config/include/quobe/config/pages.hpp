#pragma once
// The three pages with their scripts, stylesheet and fonts, compiled into the program as a table
// of Brotli-compressed files keyed by path. A lookup decompresses one entry.

#include <string>
#include <string_view>
#include <vector>

namespace quobe::config {

struct PageResponse {
  int status = 0;                 // 200, 404 for a path not in the table, 500 for a damaged entry
  std::string_view content_type;  // of the body
  std::string body;
};

// Answers a request for `path` ("/index.html", "/assets/...") from the table. A query or fragment
// is ignored, and "/" stands for "/index.html".
PageResponse serve_page(std::string_view path);

// The paths in the table, sorted.
std::vector<std::string_view> page_paths();

// The content type a file is served with, by its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace quobe::config
