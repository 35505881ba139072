#pragma once
// The generated table behind serve_page; the build writes its one definition from the page build's
// output. Exposed for the tests, which also feed serve_from tables of their own.

#include <cstddef>
#include <span>
#include <string_view>

#include "quobe/config/pages.hpp"

namespace quobe::config::detail {

struct EmbeddedEntry {
  std::string_view path;       // "/index.html", sorted by path
  const unsigned char* data;   // Brotli stream
  std::size_t size;            // of the stream
  std::size_t raw_size;        // of the file it decompresses to
};

std::span<const EmbeddedEntry> embedded_entries();

PageResponse serve_from(std::span<const EmbeddedEntry> table, std::string_view path);

}  // namespace quobe::config::detail
