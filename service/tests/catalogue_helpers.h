#pragma once
// Requests and small fixtures shared by the catalogue tests.
#include <string>

#include "catalogue/usage.h"
#include "fixture.h"

namespace qc::test {

inline Reply patchJson(Client& c, const std::string& path, const json& body) {
  return c.send("PATCH", path, body.dump(), "application/json");
}
inline Reply del(Client& c, const std::string& path) { return c.send("DELETE", path); }

inline std::string base64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += t[(v >> s) & 63];
  }
  if (i + 1 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16;
    out += t[(v >> 18) & 63];
    out += t[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += t[(v >> 18) & 63];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

inline std::string be32(unsigned v) {
  return {char(v >> 24), char((v >> 16) & 255), char((v >> 8) & 255), char(v & 255)};
}
// The start of a PNG file: signature and header chunk with the given size, plus some data.
inline std::string pngBytes(unsigned w, unsigned h, std::size_t padding = 64) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  s += be32(13) + "IHDR" + be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5) + be32(0);
  return s + std::string(padding, '\0');
}
// A JPEG start: SOI, an APP0 segment, then a baseline frame header.
inline std::string jpegBytes(unsigned w, unsigned h) {
  std::string s("\xFF\xD8", 2);
  s += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  s += std::string("\xFF\xC0\x00\x11\x08", 5) + char(h >> 8) + char(h & 255) + char(w >> 8) + char(w & 255);
  s += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  return s + std::string(32, '\0');
}
// A lossless WebP start.
inline std::string webpBytes(unsigned w, unsigned h) {
  const unsigned bits = (w - 1) | ((h - 1) << 14);
  std::string s = "RIFF" + std::string("\x20\x00\x00\x00", 4) + "WEBPVP8L" + std::string("\x10\x00\x00\x00", 4);
  s += '\x2F';
  s += std::string{char(bits & 255), char((bits >> 8) & 255), char((bits >> 16) & 255), char((bits >> 24) & 255)};
  return s + std::string(16, '\0');
}
inline std::string dataUrl(const std::string& mime, const std::string& bytes) {
  return "data:" + mime + ";base64," + base64(bytes);
}

// The catalogue's tests decide themselves which entries accounts use: whatever the demo stock
// uses is forgotten before each test.
class CatalogueTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    sql([](store::Db& db) { db.exec("DELETE FROM catalogue_account_refs"); });
  }
};

// Makes an account of a tenant use catalogue entries, as the inventory records it.
inline void useByAccount(Service& svc, const std::string& tenant, const std::string& account,
                         const catalogue::AccountRefs& refs) {
  svc.app().db().write([&](store::Db& db) { catalogue::setAccountRefs(db, tenant, account, refs); });
}

}  // namespace qc::test
