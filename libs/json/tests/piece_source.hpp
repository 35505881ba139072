#pragma once
// A text handed out in pieces of a given size, as a file read in small pieces would be: for the
// reader's tests and its fuzz target, which read the same text whole and streamed.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "quobe/json/json.hpp"

namespace quobe::json::test {

class PieceSource final : public ByteSource {
 public:
  PieceSource(std::string_view text, std::size_t piece) : text_(text), piece_(piece) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, piece_, text_.size()});
    std::copy_n(text_.data(), n, buffer);
    text_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view text_;
  std::size_t piece_;
};

}  // namespace quobe::json::test
