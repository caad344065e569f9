#pragma once
// Small images built byte by byte, and the demo accounts the screenshot tests work on.
#include <sodium.h>

#include "fixture.h"

namespace qc::test {

inline std::string b64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A PNG header with the IHDR chunk (enough for a check by content), padded to the size asked.
inline std::string pngBytes(std::size_t size = 64, char fill = 'p') {
  std::string b("\x89PNG\r\n\x1a\n", 8);
  b += std::string("\0\0\0\x0dIHDR", 8);
  b += std::string("\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 13);
  b += std::string("\0\0\0\0", 4);
  if (b.size() < size) b += std::string(size - b.size(), fill);
  return b;
}

inline std::string jpegBytes() {
  // SOI, an SOF0 frame of 16×16, EOI.
  return std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x10\x00\x10\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xFF\xD9", 23);
}

inline json image(const std::string& bytes, const std::string& mime, const std::string& purpose) {
  return {{"data", b64(bytes)}, {"mimeType", mime}, {"purpose", purpose}};
}

class ScreenshotTest : public ServiceTest {
 protected:
  // A demo account of the merchant's company, normal (not voided) unless asked otherwise.
  std::string account(bool voided = false) {
    std::string id;
    sql([&](store::Db& db) {
      auto st = store::query(db,
                             "SELECT id FROM game_accounts WHERE tenant_id = 't_xinghe' AND "
                             "CASE WHEN account_status = '作废号' THEN 1 ELSE 0 END = ? ORDER BY rid LIMIT 1",
                             voided ? 1 : 0);
      if (st.executeStep()) id = st.getColumn(0).getString();
    });
    EXPECT_FALSE(id.empty());
    return id;
  }
  static std::string shots(const std::string& id) { return "/api/v1/game-accounts/" + id + "/screenshots"; }
  std::vector<std::pair<std::string, std::string>> stored(const std::string& id) {
    std::vector<std::pair<std::string, std::string>> out;
    sql([&](store::Db& db) {
      auto st = store::query(db, "SELECT id, purpose FROM account_screenshots WHERE account_id = ? ORDER BY sort_order",
                             id);
      while (st.executeStep()) out.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getString());
    });
    return out;
  }
};

}  // namespace qc::test
