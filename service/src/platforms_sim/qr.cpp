/*
 * Draws a text as a QR code and writes it as a grayscale PNG in memory. qrPng returns the raw
 * bytes, and qrDataUrl wraps them in base64 for direct use as an image source.
 */
#include "platforms_sim/qr.h"

#include <png.h>
#include <qrencode.h>
#include <sodium.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace qc::platforms_sim {

namespace {

// A code of 21 modules gives an image (21 + 2 * 4) * 6 = 174 pixels wide.
constexpr int kScale = 6, kMargin = 4;  // pixels per module, quiet zone in modules

void appendPng(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), n);
}

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The length reported by sodium counts the NUL, which would otherwise end up inside the URL.
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace

std::string qrPng(const std::string& text) {
  // Version 0 lets the library choose the size, and the last argument keeps upper and lower case
  // apart.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
                                                        QRcode_free);
  if (!code) throw std::runtime_error("QR encoding failed");
  const int modules = code->width, side = (modules + 2 * kMargin) * kScale;
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("PNG writer unavailable");
  }
  // libpng reports errors by jumping back to this point, so both structs are released here before
  // the exception.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("PNG encoding failed");
  }
  png_set_write_fn(png, &bytes, appendPng, nullptr);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(side);
  for (int y = 0; y < side; ++y) {
    // Pixels 0 to 23 give modules -4 to -1, the quiet zone; pixel 24 is module 0.
    const int my = y / kScale - kMargin;
    for (int x = 0; x < side; ++x) {
      const int mx = x / kScale - kMargin;
      // Only the lowest bit of a module's byte says whether it is dark.
      const bool dark = my >= 0 && my < modules && mx >= 0 && mx < modules && (code->data[my * modules + mx] & 1);
      row[x] = dark ? 0 : 255;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

std::string qrDataUrl(const std::string& text) { return "data:image/png;base64," + base64(qrPng(text)); }

}  // namespace qc::platforms_sim
