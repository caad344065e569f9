/*
 * Converts money between decimal text and integer cents digit by digit, without floating point, so
 * no rounding can creep into an amount.
 */
#include "inventory/money.h"

#include <cstdlib>

namespace qc::inventory {

std::optional<std::int64_t> parseCents(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t whole = 0;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Twelve whole digits keep whole * 100 + frac far below the int64 limit; leading zeros count
    // towards the twelve.
    if (++digits > 12) return std::nullopt;
    whole = whole * 10 + (text[i++] - '0');
  }
  std::int64_t frac = 0;
  std::size_t fracDigits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (++fracDigits > 2) return std::nullopt;
      frac = frac * 10 + (text[i++] - '0');
    }
    if (fracDigits == 0 && digits == 0) return std::nullopt;
  }
  if (i != text.size() || (digits == 0 && fracDigits == 0)) return std::nullopt;
  // A single decimal means tenths: "180.5" reads frac 5, which becomes 50, giving 18050 cents.
  if (fracDigits == 1) frac *= 10;
  const std::int64_t cents = whole * 100 + frac;
  return negative ? -cents : cents;
}

std::string formatCents(std::int64_t cents) {
  const bool negative = cents < 0;
  // Adding one before negating lets even the smallest int64 be turned positive without overflow.
  const std::uint64_t a = negative ? static_cast<std::uint64_t>(-(cents + 1)) + 1 : static_cast<std::uint64_t>(cents);
  std::string frac = std::to_string(a % 100);
  if (frac.size() < 2) frac = "0" + frac;
  return (negative ? "-" : "") + std::to_string(a / 100) + "." + frac;
}

}  // namespace qc::inventory
