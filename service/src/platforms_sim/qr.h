#pragma once
#include <string>

namespace qc::platforms_sim {

// The text as a QR code in a PNG: its bytes, and as a "data:image/png;base64," URL.
std::string qrPng(const std::string& text);
std::string qrDataUrl(const std::string& text);

}  // namespace qc::platforms_sim
