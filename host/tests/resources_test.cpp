/*
 * Builds small resource tables in memory and checks path lookup, decompression, percent-decoding
 * and content types against them. Fixture collects the stored bytes and entries through add, then
 * table() sorts them and hands out a view that qc::Resources reads. That view points into the
 * fixture, so the fixture must stay alive and unchanged in size while the table is in use.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources.h"

namespace {

// A table built in the test: some entries compressed, some raw, like the embed tool writes them.
struct Fixture {
  std::string blob;
  std::vector<qc::ResourceEntry> entries;
  std::vector<std::string> names;

  // Appends one entry. Its offset is the blob size before the append, so the stored pieces lie end
  // to end. The path stays null for now, because a growing names vector may move its strings.
  void add(const std::string& path, const std::string& data, bool compress) {
    std::string stored = data;
    if (compress) {
      std::string buf(BrotliEncoderMaxCompressedSize(data.size()), '\0');
      // Goes in as the buffer's capacity and comes back as the number of bytes written, which is
      // where the buffer is cut below.
      std::size_t n = buf.size();
      BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                            reinterpret_cast<const std::uint8_t*>(data.data()), &n,
                            reinterpret_cast<std::uint8_t*>(buf.data()));
      stored = buf.substr(0, n);
    }
    names.push_back(path);
    entries.push_back({nullptr, static_cast<std::uint32_t>(blob.size()), static_cast<std::uint32_t>(stored.size()),
                       static_cast<std::uint32_t>(data.size()), compress});
    blob += stored;
  }

  // Call it once, after the last add: entries are reordered but names are not, so a second call
  // would pair entries with the wrong names.
  qc::ResourceTable table() {
    // Names must outlive the table and entries must be sorted.
    std::vector<std::size_t> order(entries.size());
    // Sorts indices instead of entries, so that each entry can still find its name at the same
    // index.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](auto a, auto b) { return names[a] < names[b]; });
    std::vector<qc::ResourceEntry> sorted;
    for (auto i : order) {
      sorted.push_back(entries[i]);
      sorted.back().path = names[i].c_str();
    }
    entries = sorted;
    return {entries.data(), entries.size(), reinterpret_cast<const unsigned char*>(blob.data())};
  }
};

// SetUp builds a new fixture for each test, with entries for the exact, ".html" and "/index.html"
// lookups.
class ResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.names.reserve(16);
    f.add("index.html", "<!doctype html><div id=app></div>", true);
    f.add("favicon.svg", "<svg/>", false);
    f.add("assets/index-1a2b.js", std::string(5000, 'x') + "console.log(1)", true);
    f.add("docs.html", "docs page", false);
    f.add("guide/index.html", "guide index", false);
    f.add("m/upload/index.html", "phone upload", false);
    f.add("a b.txt", "spaced", false);
    table = f.table();
  }
  // Uses a new Resources on every call, so no lookup can depend on an earlier one.
  std::string resolved(const std::string& path) {
    qc::Resources r(table);
    auto e = r.resolve(path);
    return e ? e->path : "(none)";
  }
  Fixture f;
  qc::ResourceTable table{};
};

TEST_F(ResolverTest, MapsRequestPathsOntoTheTable) {
  // Requests that match nothing get index.html. "/m/upload/tok123" does too, although
  // "m/upload/index.html" exists: the lookup does not climb to a parent directory.
  struct Case {
    const char* request;
    const char* entry;
  } cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/favicon.svg", "favicon.svg"},
      {"/favicon.svg/", "favicon.svg"},  // one trailing "/" dropped
      {"/assets/index-1a2b.js", "assets/index-1a2b.js"},
      {"/docs", "docs.html"},             // ".html" appended
      {"/guide", "guide/index.html"},     // "/index.html" below it
      {"/guide/", "guide/index.html"},
      {"/a%20b.txt", "a b.txt"},          // percent-decoded
      {"/tenants", "index.html"},         // client-side route
      {"/m/upload/tok123", "index.html"},
      {"/assets/missing.js", "index.html"},
  };
  for (auto& c : cases) EXPECT_EQ(resolved(c.request), c.entry) << c.request;
}

TEST_F(ResolverTest, EncodedDotSegmentsReachNothingOutsideTheTable) {
  // Dot segments, encoded slashes, a NUL and a malformed escape match no table name, so they end
  // in the same fallback as a client-side route.
  for (const char* p : {"/%2e%2e/%2e%2e/etc/passwd", "/..%2f..%2fetc%2fpasswd", "/assets/%2E%2E/index.html/..",
                        "/%00", "/%zz", "/%2e%2e"})
    EXPECT_EQ(resolved(p), "index.html") << p;
}

TEST_F(ResolverTest, DecodesCompressedAndRawEntriesAndKeepsTheDecodedBytes) {
  qc::Resources r(table);
  auto* js = r.find("assets/index-1a2b.js");
  ASSERT_NE(js, nullptr);
  ASSERT_TRUE(js->compressed);
  auto first = r.load(*js);
  ASSERT_TRUE(first);
  // The first star opens the result, the second the shared buffer. The text is 5014 bytes after
  // decoding.
  EXPECT_EQ(**first, std::string(5000, 'x') + "console.log(1)");
  auto second = r.load(*js);
  EXPECT_EQ(first->get(), second->get()) << "the second request must reuse the decoded buffer";
  EXPECT_EQ(r.text("favicon.svg"), "<svg/>");
}

TEST(Resources, TruncatedCompressedEntryIsAnError) {
  Fixture g;
  g.add("app.js", std::string(4000, 'y') + "tail", true);
  auto t = g.table();
  // Halves the stored length after the table is built. The table points at these same entries, so
  // the decoder runs out of input before the end.
  g.entries[0].storedSize /= 2;
  qc::Resources r(t);
  auto loaded = r.load(g.entries[0]);
  ASSERT_FALSE(loaded);
  // The error has to name the entry that failed.
  EXPECT_NE(loaded.error().find("app.js"), std::string::npos);
}

TEST(PercentDecode, KeepsMalformedSequences) {
  // Three escapes decode to the three UTF-8 bytes of one character.
  EXPECT_EQ(qc::percentDecode("%E6%99%B4"), "晴");
  EXPECT_EQ(qc::percentDecode("100%"), "100%");
  EXPECT_EQ(qc::percentDecode("%4"), "%4");
  EXPECT_EQ(qc::percentDecode("%g1x"), "%g1x");
}

TEST(ContentTypes, FromTheExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"assets/index-1a2b.js", "text/javascript; charset=utf-8"},
      {"assets/app.CSS", "text/css; charset=utf-8"},
      {"favicon.svg", "image/svg+xml"},
      {"assets/noto-sans-sc-0.woff2", "font/woff2"},
      {"assets/hero.jpg", "image/jpeg"},
      {"index.html", "text/html; charset=utf-8"},
      {"icons/128x128.png", "image/png"},
      {"data.json", "application/json"},
      {"LICENSE", "application/octet-stream"},
      {"dir.d/file", "application/octet-stream"},
  };
  // The extension is compared without regard to case, as ".CSS" shows, and a dot in a directory
  // name does not count: "dir.d/file" has no extension.
  for (auto& c : cases) EXPECT_EQ(qc::contentTypeFor(c.path), c.type) << c.path;
}

}  // namespace
