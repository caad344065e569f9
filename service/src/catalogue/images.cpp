/*
 * Checks uploaded pictures by their bytes, stores them under random names, and builds the names,
 * addresses and headers for serving them. An upload enters through acceptImage, or through
 * acceptImageUrl, which first turns a kept address back into a file name. The data: text is then
 * decoded, sniffed for type and size, passed through storableImage, measured against the ImageRule
 * and put in the file store. The functions that rebuild a picture read its first bytes without
 * checking, so they rely on an earlier successful sniff. No state is kept between calls.
 */
#include "catalogue/images.h"

#include <sodium.h>

#include <algorithm>

#include "http/fields.h"
#include "http/types.h"
#include "util/encoding.h"

namespace qc::catalogue {

namespace {

// Big-endian, as PNG stores its numbers. The caller must make sure that at + 3 is inside b. The
// casts through unsigned char keep bytes from 0x80 up from being sign-extended over the higher
// bits.
std::uint32_t be32(std::string_view b, std::size_t at) {
  return (std::uint32_t(static_cast<unsigned char>(b[at])) << 24) | (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 8) | std::uint32_t(static_cast<unsigned char>(b[at + 3]));
}
unsigned u8(std::string_view b, std::size_t at) { return static_cast<unsigned char>(b[at]); }
// Little-endian, as WebP stores its numbers: bytes 0x34 0x12 read as 0x1234.
unsigned le16(std::string_view b, std::size_t at) { return u8(b, at) | (u8(b, at + 1) << 8); }
unsigned le24(std::string_view b, std::size_t at) { return le16(b, at) | (u8(b, at + 2) << 16); }

std::optional<ImageInfo> png(std::string_view b) {
  static const char sig[] = "\x89PNG\r\n\x1a\n";
  // 33 bytes hold the signature (8) and a whole IHDR chunk: length 4, type 4, data 13, CRC 4. IHDR
  // has to come first, which puts the width at 16 and the height at 20.
  if (b.size() < 33 || b.substr(0, 8) != std::string_view(sig, 8) || b.substr(12, 4) != "IHDR") return std::nullopt;
  // The cap keeps the cast to int positive: 0x80000000 becomes 1 << 30 and goes on to the pixel
  // limit as a huge side, not a negative one.
  ImageInfo i{"png", "image/png", static_cast<int>(std::min<std::uint32_t>(be32(b, 16), 1u << 30)),
              static_cast<int>(std::min<std::uint32_t>(be32(b, 20), 1u << 30))};
  if (i.width <= 0 || i.height <= 0) return std::nullopt;
  return i;
}

std::optional<ImageInfo> jpeg(std::string_view b) {
  if (b.size() < 4 || u8(b, 0) != 0xFF || u8(b, 1) != 0xD8 || u8(b, 2) != 0xFF) return std::nullopt;
  // Walk the segments to the first start-of-frame, which carries the size.
  std::size_t p = 2;
  while (p + 4 <= b.size()) {
    if (u8(b, p) != 0xFF) return std::nullopt;
    unsigned marker = u8(b, p + 1);
    // Extra 0xFF bytes may pad the space before a marker, so step one byte and look again.
    if (marker == 0xFF) { ++p; continue; }
    // These markers have no length field, so only their own two bytes are skipped.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) { p += 2; continue; }
    const std::size_t len = (u8(b, p + 2) << 8) | u8(b, p + 3);
    if (len < 2) return std::nullopt;
    // 0xC4, 0xC8 and 0xCC lie inside the frame range but are not frame headers, so reading a size
    // from them would give nonsense.
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      // Marker 2, length 2, precision 1, height 2 and width 2 make 9 bytes; the height comes
      // before the width.
      if (p + 9 > b.size()) return std::nullopt;
      ImageInfo i{"jpg", "image/jpeg", static_cast<int>((u8(b, p + 7) << 8) | u8(b, p + 8)),
                  static_cast<int>((u8(b, p + 5) << 8) | u8(b, p + 6))};
      if (i.width <= 0 || i.height <= 0) return std::nullopt;
      return i;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame header before the data
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 puts
    // the next one at 20.
    p += 2 + len;
  }
  return std::nullopt;
}

std::optional<ImageInfo> webp(std::string_view b) {
  // 30 bytes cover the furthest read below, the VP8X height at 27 to 29.
  if (b.size() < 30 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WEBP") return std::nullopt;
  const auto chunk = b.substr(12, 4);
  ImageInfo i{"webp", "image/webp", 0, 0};
  if (chunk == "VP8 ") {
    // The chunk's data starts at 20 with a 3-byte frame tag, then this start code. The top two
    // bits of each size field are a scaling hint, hence the 14-bit masks.
    if (u8(b, 23) != 0x9D || u8(b, 24) != 0x01 || u8(b, 25) != 0x2A) return std::nullopt;
    i.width = static_cast<int>(le16(b, 26) & 0x3FFF);
    i.height = static_cast<int>(le16(b, 28) & 0x3FFF);
  } else if (chunk == "VP8L") {
    if (u8(b, 20) != 0x2F) return std::nullopt;
    // Width and height are packed as 14 bits each, stored one less than the real side: 639 means
    // 640.
    const std::uint32_t bits = u8(b, 21) | (u8(b, 22) << 8) | (u8(b, 23) << 16) | (std::uint32_t(u8(b, 24)) << 24);
    i.width = static_cast<int>((bits & 0x3FFF) + 1);
    i.height = static_cast<int>(((bits >> 14) & 0x3FFF) + 1);
  } else if (chunk == "VP8X") {
    i.width = static_cast<int>(le24(b, 24) + 1);
    i.height = static_cast<int>(le24(b, 27) + 1);
  } else {
    return std::nullopt;
  }
  if (i.width <= 0 || i.height <= 0) return std::nullopt;
  return i;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  std::string out(text.size() * 3 / 4 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder can stop at a foreign character and still report success, so
  // the text counts as valid only if end reached its last byte. Spaces and line breaks are
  // skipped.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n",
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// Markup that makes a browser treat bytes as a document, wherever it appears.
bool holdsMarkup(std::string_view bytes) {
  static const char* const tags[] = {"<html", "<head", "<body", "<script", "<iframe", "<svg", "<!doctype", "<?xml",
                                     "<object", "<embed", "<meta", "<style", "<img", "<a ", "<div", "javascript:"};
  std::string lower(bytes);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* t : tags)
    if (lower.find(t) != std::string::npos) return true;
  return false;
}

std::optional<std::string> pngPicture(std::string_view b) {
  static const std::string_view keep[] = {"IHDR", "PLTE", "tRNS", "IDAT", "IEND", "gAMA", "cHRM", "sRGB", "iCCP", "pHYs",
                                          "acTL", "fcTL", "fdAT"};
  std::string out(b.substr(0, 8));
  for (std::size_t p = 8; p + 12 <= b.size();) {
    const std::size_t len = be32(b, p);
    // Compared with what remains after the 12 bytes of length, type and CRC; the loop condition
    // keeps that subtraction from wrapping.
    if (len > b.size() - p - 12) return std::nullopt;
    const auto type = b.substr(p + 4, 4);
    // The chunk is copied whole with its CRC, which stays valid because neither type nor data
    // changes.
    if (std::find(std::begin(keep), std::end(keep), type) != std::end(keep)) out.append(b.substr(p, len + 12));
    p += len + 12;
    // Stopping here drops whatever follows the picture; data that runs out before IEND gives none.
    if (type == "IEND") return out;
  }
  return std::nullopt;
}

std::optional<std::string> jpegPicture(std::string_view b) {
  std::string out(b.substr(0, 2));
  std::size_t p = 2;
  while (p + 4 <= b.size()) {
    if (u8(b, p) != 0xFF) return std::nullopt;
    const unsigned marker = u8(b, p + 1);
    if (marker == 0xFF) { ++p; continue; }
    if (marker == 0xD9) return out + "\xFF\xD9";
    const std::size_t len = (u8(b, p + 2) << 8) | u8(b, p + 3);
    if (len < 2 || p + 2 + len > b.size()) return std::nullopt;
    // Comments and application data are dropped, except JFIF, Exif, the colour profile and Adobe's.
    const bool app = marker >= 0xE0 && marker <= 0xEF;
    const bool kept = (!app && marker != 0xFE) || marker == 0xE0 || marker == 0xE1 || marker == 0xE2 || marker == 0xEE;
    if (kept) out.append(b.substr(p, 2 + len));
    p += 2 + len;
    // The length of this segment covers only its header. The scan data after it has no length, so
    // its end must be searched for; the outer loop then carries on, as a picture may have several
    // scans.
    if (marker == 0xDA) {
      // Entropy-coded data up to the next marker that is neither a stuffed byte nor a restart.
      std::size_t q = p;
      while (q + 1 < b.size() && !(u8(b, q) == 0xFF && u8(b, q + 1) != 0x00 && (u8(b, q + 1) < 0xD0 || u8(b, q + 1) > 0xD7))) ++q;
      if (q + 1 >= b.size()) return std::nullopt;
      out.append(b.substr(p, q - p));
      p = q;
    }
  }
  return std::nullopt;
}

std::optional<std::string> webpPicture(std::string_view b) {
  static const std::string_view keep[] = {"VP8 ", "VP8L", "VP8X", "ALPH", "ANIM", "ANMF", "ICCP"};
  std::string body = "WEBP";
  // The size field at 4 counts from offset 8, hence the + 8; bytes past that end are not copied.
  const std::size_t end = std::min<std::size_t>(b.size(), std::size_t(le16(b, 4) | (le16(b, 6) << 16)) + 8);
  for (std::size_t p = 12; p + 8 <= end;) {
    const std::size_t len = le16(b, p + 4) | (std::size_t(le16(b, p + 6)) << 16);
    // Chunks are padded to an even length that the length field leaves out: 5 data bytes take up
    // 6.
    const std::size_t padded = len + (len & 1);
    if (padded > end - p - 8) return std::nullopt;
    if (std::find(std::begin(keep), std::end(keep), b.substr(p, 4)) != std::end(keep)) body.append(b.substr(p, 8 + padded));
    p += 8 + padded;
  }
  // Dropped chunks change the total, so the size is written anew; it includes the "WEBP" that body
  // starts with.
  const std::uint32_t size = static_cast<std::uint32_t>(body.size());
  return "RIFF" + std::string{char(size & 255), char((size >> 8) & 255), char((size >> 16) & 255), char(size >> 24)} + body;
}

std::string humanSize(std::size_t bytes) { return std::to_string(bytes / (1024 * 1024)) + "MiB"; }

}  // namespace

std::optional<ImageInfo> sniffImage(std::string_view bytes) {
  if (auto i = png(bytes)) return i;
  if (auto i = jpeg(bytes)) return i;
  if (auto i = webp(bytes)) return i;
  return std::nullopt;
}

std::optional<std::string> storableImage(std::string_view bytes, const ImageInfo& info) {
  if (!holdsMarkup(bytes)) return std::string(bytes);
  auto picture = info.ext == "png" ? pngPicture(bytes) : info.ext == "jpg" ? jpegPicture(bytes) : webpPicture(bytes);
  // A kept part can itself hold a tag, for instance in Exif data or a colour profile, so the
  // rebuilt bytes are searched again.
  if (!picture || holdsMarkup(*picture)) return std::nullopt;
  auto again = sniffImage(*picture);
  if (!again || again->mime != info.mime) return std::nullopt;
  return picture;
}

ServedImage servedImage(std::string_view bytes, const std::string& file) {
  // Opening the address saves the file instead of showing it; an <img> shows it all the same.
  const std::string disposition = "attachment; filename=\"" + file + "\"";
  if (auto info = sniffImage(bytes)) return {info->mime, disposition};
  return {"application/octet-stream", disposition};
}

std::string imageName(const std::string& file) { return "catalogue-images/" + file; }
// No file gives no address, so callers can pass an empty name straight through.
std::string imageUrl(const std::string& file) { return file.empty() ? std::string() : "/api/v1/catalogue/images/" + file; }

bool validImageFile(std::string_view f) {
  const auto dot = f.find('.');
  // 32 is the length of 16 random bytes in hex, as acceptImage names its files. Since this is the
  // first dot and only lower-case hex may precede it, path separators and double extensions fail.
  if (dot != 32) return false;
  for (std::size_t i = 0; i < 32; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(f[i])) || std::isupper(static_cast<unsigned char>(f[i]))) return false;
  const auto ext = f.substr(33);
  return ext == "png" || ext == "jpg" || ext == "webp";
}

std::string acceptImage(app::FileStore& files, const std::string& current, const std::string& sent,
                        const ImageRule& rule, const std::string& field) {
  if (sent.empty()) return {};
  if (!current.empty() && sent == imageUrl(current)) return current;
  if (!sent.starts_with("data:")) throw http::fields::invalid(rule.what + "必须是新选择的图片或原有地址");
  const auto comma = sent.find(',');
  // "data:" is 5 characters and ";base64" 7, so a comma before 12 would make the two overlap; the
  // shortest accepted prefix is "data:;base64,".
  if (comma == std::string::npos || comma < 12 || sent.compare(comma - 7, 7, ";base64") != 0)
    throw http::fields::invalid(rule.what + "数据无法读取，请重新选择图片");
  // The declared type is ignored: the bytes decide.
  auto bytes = decodeBase64(std::string_view(sent).substr(comma + 1));
  if (!bytes) throw http::fields::invalid(rule.what + "数据无法读取，请重新选择图片");
  auto info = sniffImage(*bytes);
  if (!info || std::find(rule.types.begin(), rule.types.end(), info->ext) == rule.types.end())
    throw http::fields::invalid(rule.typeMessage);
  auto picture = storableImage(*bytes, *info);
  if (!picture) throw http::fields::invalid(rule.what + "含有图片以外的内容，请重新导出图片后上传");
  bytes = std::move(picture);
  // Measured on the bytes to be stored, so parts dropped by storableImage do not count.
  if (bytes->size() > rule.maxBytes)
    throw http::fields::invalid(rule.what + "不能超过" + humanSize(rule.maxBytes));
  if (info->width > rule.maxPixels || info->height > rule.maxPixels)
    throw http::fields::invalid(rule.what + "宽高不能超过" + std::to_string(rule.maxPixels) + "像素");

  // Each upload gets a new name, so a changed picture also gets a new address. The previous file
  // is not deleted here.
  const std::string file = util::randomHex(16) + "." + info->ext;
  files.put(imageName(file), *bytes);
  return file;
}

std::string acceptImageUrl(app::FileStore& files, const std::string& current, const std::string& sent,
                           const ImageRule& rule) {
  if (!current.empty() && sent == current) return current;
  // The address prefix is taken from imageUrl with a dummy name, because an empty name would
  // return an empty string.
  const std::string base = imageUrl("x").substr(0, imageUrl("x").size() - 1);
  // A current value outside this prefix counts as no file, so only that exact value, an empty one
  // or a data: URL is accepted.
  const std::string file = current.rfind(base, 0) == 0 ? current.substr(base.size()) : std::string();
  return imageUrl(acceptImage(files, file, sent, rule, rule.what));
}

}  // namespace qc::catalogue
