/*
 * Checks the embedded page table against the page build's output folder, QUOBE_WEB_DIST: the same
 * sorted set of paths, the expected pages, scripts, stylesheet and six font faces, and bodies that
 * come back byte for byte. It also checks that the stored total is smaller than the raw total,
 * that content types follow the extension, and which request paths serve_page maps to entries or
 * answers with 404. Last, it checks that detail::serve_from answers a damaged entry with a 500.
 * built_paths and built_file read the folder from disk, so the expectations never come from the
 * table under test.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quobe/config/embedded_table.hpp"
#include "quobe/config/pages.hpp"

namespace quobe::config {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

// What the page build wrote, read straight from its output folder.
std::vector<std::string> built_paths() {
  std::vector<std::string> paths;
  // The iterator also descends into subfolders such as assets, and only regular files are kept.
  for (const auto& entry : fs::recursive_directory_iterator(QUOBE_WEB_DIST)) {
    if (entry.is_regular_file()) {
      // Each path is made relative to the folder and written with forward slashes and a leading
      // "/", so <dist>/assets/x.js becomes "/assets/x.js".
      paths.push_back("/" + fs::relative(entry.path(), QUOBE_WEB_DIST).generic_string());
    }
  }
  // EXPECT_EQ on two vectors also compares order, so the first test needs page_paths in this same
  // sorted order.
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string built_file(const std::string& path) {
  // Binary mode keeps the bytes exact for comparison, and a file that cannot be opened reads as an
  // empty string.
  std::ifstream in(std::string(QUOBE_WEB_DIST) + path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the paths that the whole pattern matches, in input order. regex_match rejects a pattern
// that fits only part of a path.
std::vector<std::string> matching(const std::vector<std::string_view>& paths, const std::string& pattern) {
  const std::regex re(pattern);
  std::vector<std::string> out;
  for (auto p : paths) {
    if (std::regex_match(p.begin(), p.end(), re)) out.emplace_back(p);
  }
  return out;
}

TEST(EmbeddedPages, HoldExactlyWhatThePageBuildWrote) {
  const auto paths = page_paths();
  const std::vector<std::string> held(paths.begin(), paths.end());
  EXPECT_EQ(held, built_paths());
}

TEST(EmbeddedPages, HoldThePagesScriptsStylesheetAndSixFonts) {
  const auto paths = page_paths();
  EXPECT_THAT(paths, Contains("/index.html"));
  EXPECT_THAT(paths, Contains("/tray.html"));
  EXPECT_THAT(paths, Contains("/popup.html"));
  // Each page needs exactly one script, named after the page, then a dash and a hash made of
  // letters, digits, '_' or '-'.
  for (const std::string page : {"main", "tray", "popup"}) {
    EXPECT_EQ(matching(paths, "/assets/" + page + "-[A-Za-z0-9_-]+\\.js").size(), 1u) << page;
  }
  EXPECT_EQ(matching(paths, "/assets/.*\\.css").size(), 1u);

  const auto fonts = matching(paths, "/assets/.*\\.woff2");
  // ASSERT ends the test here, so the indexed loop below never reads past the end of fonts.
  ASSERT_EQ(fonts.size(), 6u);
  // The faces are in sorted order because fonts keeps page_paths' order, and face i must match
  // font i.
  const std::vector<std::string> faces{
      "archivo-latin-ext-wdth-normal",    "archivo-latin-wdth-normal",    "archivo-vietnamese-wdth-normal",
      "public-sans-latin-ext-wght-normal", "public-sans-latin-wght-normal", "public-sans-vietnamese-wght-normal",
  };
  for (std::size_t i = 0; i < faces.size(); ++i) {
    EXPECT_THAT(fonts[i], ::testing::MatchesRegex("/assets/" + faces[i] + "-[A-Za-z0-9_-]+\\.woff2"));
  }
}

TEST(EmbeddedPages, EachEntryDecompressesToTheBytesViteWrote) {
  for (const auto& path : built_paths()) {
    const PageResponse response = serve_page(path);
    ASSERT_EQ(response.status, 200) << path;
    // EXPECT_TRUE on == keeps a whole file body out of the failure message, which shows only the
    // path.
    EXPECT_TRUE(response.body == built_file(path)) << path << " differs from the built file";
  }
}

TEST(EmbeddedPages, AreStoredCompressed) {
  std::size_t stored = 0;
  std::size_t raw = 0;
  // Only the totals are compared, so a single entry may still be stored larger than its raw size.
  for (const auto& entry : detail::embedded_entries()) {
    stored += entry.size;
    raw += entry.raw_size;
  }
  EXPECT_LT(stored, raw);
}

TEST(EmbeddedPages, EveryAssetAPageOrStylesheetNamesIsInTheTable) {
  // A reference ends at the first character outside the set, such as a quote or ')', so
  // url(/assets/f.woff2) yields /assets/f.woff2.
  const std::regex reference(R"(/assets/[A-Za-z0-9._-]+)");
  const auto paths = page_paths();
  std::set<std::string> referenced;
  for (const auto& path : paths) {
    // Only text bodies are scanned for references, and fonts are skipped.
    if (!path.ends_with(".html") && !path.ends_with(".css") && !path.ends_with(".js")) continue;
    const std::string body = serve_page(path).body;
    for (std::sregex_iterator it(body.begin(), body.end(), reference), end; it != end; ++it) {
      referenced.insert(it->str());
    }
  }
  // At least one font must be referenced, so the status loop below covers fonts as well.
  EXPECT_THAT(referenced, Contains(::testing::EndsWith(".woff2")));
  for (const auto& asset : referenced) EXPECT_EQ(serve_page(asset).status, 200) << asset;
}

TEST(ContentType, FollowsTheExtension) {
  // Matching ignores case (".PNG"), an unknown last extension such as ".gz" falls back to
  // octet-stream, and a dot inside a folder name is no extension.
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/main-abc.js", "text/javascript; charset=utf-8"},
      {"/assets/style-abc.css", "text/css; charset=utf-8"},
      {"/assets/font.woff2", "font/woff2"},
      {"/data.json", "application/json"},
      {"/icon.svg", "image/svg+xml"},
      {"/icon.PNG", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/notes.txt", "text/plain; charset=utf-8"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/no-extension", "application/octet-stream"},
      {"/dotted.folder/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(ServePage, AnswersWithTheRightTypes) {
  for (const auto& path : page_paths()) {
    EXPECT_EQ(serve_page(path).content_type, content_type_for(path)) << path;
  }
  EXPECT_EQ(serve_page("/index.html").content_type, "text/html; charset=utf-8");
}

TEST(ServePage, MapsRequestPathsToEntries) {
  const std::string index = serve_page("/index.html").body;
  ASSERT_THAT(index, HasSubstr("<div id=\"root\"></div>"));
  // The query and the fragment are dropped, a missing leading "/" is accepted, and both "/" and ""
  // stand for /index.html.
  for (std::string_view path : {"/", "", "index.html", "/index.html?x=1", "/index.html#top", "/?x"}) {
    const auto response = serve_page(path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_TRUE(response.body == index) << path;
  }
}

TEST(ServePage, AnswersUnknownPathsWith404) {
  // Paths match entries exactly: no listing of a folder, no ".." resolved, no case folding and no
  // collapsing of doubled slashes.
  for (std::string_view path : {"/missing.html", "/assets/", "/assets/../index.html", "/INDEX.HTML", "//index.html"}) {
    const auto response = serve_page(path);
    EXPECT_EQ(response.status, 404) << path;
    EXPECT_EQ(response.content_type, "text/plain; charset=utf-8");
    EXPECT_THAT(response.body, HasSubstr("Not found"));
  }
}

TEST(ServePage, ReportsADamagedEntryInsteadOfServingPartOfIt) {
  const auto entries = detail::embedded_entries();
  // The test builds its own table around index.html's stored bytes, so no damaged entry has to be
  // embedded.
  const auto index = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.path == "/index.html"; });
  ASSERT_NE(index, entries.end());
  const std::vector<unsigned char> garbage(64, 0xff);

  // Each row after the first breaks one thing: half the stored bytes, a raw_size one below or
  // above the real length, or bytes that are no compressed data.
  const std::vector<detail::EmbeddedEntry> table{
      {"/whole.html", index->data, index->size, index->raw_size},
      {"/truncated.html", index->data, index->size / 2, index->raw_size},
      {"/longer.html", index->data, index->size, index->raw_size - 1},
      {"/shorter.html", index->data, index->size, index->raw_size + 1},
      {"/garbage.html", garbage.data(), garbage.size(), 100},
  };
  EXPECT_EQ(detail::serve_from(table, "/whole.html").status, 200);
  for (std::string_view path : {"/truncated.html", "/longer.html", "/shorter.html", "/garbage.html"}) {
    const auto response = detail::serve_from(table, path);
    // Every damaged case gets a 500 with plain text, never a 200 with part of the page.
    EXPECT_EQ(response.status, 500) << path;
    EXPECT_EQ(response.content_type, "text/plain; charset=utf-8") << path;
    EXPECT_THAT(response.body, HasSubstr("Damaged")) << path;
  }
}

}  // namespace
}  // namespace quobe::config
