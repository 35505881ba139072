// json-form: reads one JSON document on standard input and writes it in the tracker's pretty,
// compact or sorted form, byte for byte as the tracker writes its files (no final line feed).
// A document the tracker's reader refuses prints the reader's error and exits with 1.
//
//   json-form pretty < queue.json
//   json-form sorted < body.json > body.sorted.json

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quobe/json/json.hpp"

namespace json = quobe::json;

int main(int argc, char** argv) {
  const std::string_view name = argc == 2 ? argv[1] : "";
  json::Form form;
  if (name == "pretty") {
    form = json::Form::pretty;
  } else if (name == "compact") {
    form = json::Form::compact;
  } else if (name == "sorted") {
    form = json::Form::sorted;
  } else {
    std::cerr << "usage: json-form pretty|compact|sorted < document.json\n";
    return 2;
  }

  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  auto doc = json::parse<nlohmann::ordered_json>(input);
  if (!doc) {
    std::cerr << doc.error().text() << '\n';
    return 1;
  }
  const std::string out = json::serialize(*doc, form);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
