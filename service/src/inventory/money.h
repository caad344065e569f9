#pragma once
// Money travels as decimal text with two decimals; the service computes in integer cents.
#include <cstdint>
#include <optional>
#include <string>

namespace qc::inventory {

// "180", "180.5", "-3.25" → cents; none for anything else (more than two decimals included).
std::optional<std::int64_t> parseCents(const std::string& text);
std::string formatCents(std::int64_t cents);  // 18000 → "180.00", -5 → "-0.05"

}  // namespace qc::inventory
