#pragma once
// The one vocabulary of input checks. Each reader takes a field with the label users know it
// by; a refusal is a 422 VALIDATION_ERROR whose Chinese message names that label. Readers of a
// body treat an absent or null field as not sent (none); the value checks work on text already
// taken from a body or a query.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/types.h"

namespace qc::http::fields {

struct Field {
  std::string key;    // the name on the wire
  std::string label;  // the name in messages
  Field(const char* k) : key(k), label(k) {}
  Field(std::string k, std::string l) : key(std::move(k)), label(std::move(l)) {}
};

// A 422 refusal with this message.
ApiError invalid(std::string message);
// A 422 refusal naming the field: the label followed by what is wrong ("最多 20 个字").
ApiError invalid(const Field& f, const std::string& what);

bool sent(const json& body, const Field& f);  // present and not null

struct TextRule {
  std::size_t maxChars = 0;  // characters after trimming; 0: no limit of its own
  bool required = false;     // blank refused with "请填写<label>"
  bool multiLine = false;    // tab and line breaks allowed
  bool trim = true;          // surrounding blanks dropped (a password keeps them)
};
// Valid UTF-8, no control characters (tab and line breaks only where multi-line), trimmed,
// within the length; returns the (trimmed) text.
std::string checkText(std::string_view value, const Field& f, const TextRule& rule = {});
std::optional<std::string> text(const json& body, const Field& f, const TextRule& rule = {});
// Whether the text holds a control character (tab and line breaks allowed when multiLine).
bool hasControl(std::string_view value, bool multiLine = false);
// A search keyword: invalid UTF-8 and control characters count as blanks, then trimmed.
std::string keyword(std::string_view value);

struct WholeRule {
  std::optional<std::int64_t> min, max;
  std::string message;  // the refusal instead of the standard one
};
// A whole number (a number without a fraction; 3.0 counts).
std::optional<std::int64_t> whole(const json& body, const Field& f, const WholeRule& rule = {});
std::optional<bool> flag(const json& body, const Field& f);

// Money is decimal text with at most two decimals, computed in integer cents.
inline constexpr int kMoneyDigits = 12;  // digits before the point
inline constexpr std::int64_t kMaxCents = 99999999999999;  // 999999999999.99
struct MoneyRule {
  int wholeDigits = kMoneyDigits;
  bool negative = false;  // a minus sign allowed
};
// "" → none; "180", "180.5", " 8 " → cents; anything else refused.
std::optional<std::int64_t> checkMoney(std::string_view text, const Field& f, const MoneyRule& rule = {});
// A string field, or a JSON number written as its decimal text.
std::optional<std::int64_t> money(const json& body, const Field& f, const MoneyRule& rule = {});
// Whether a computed amount stays within what the input may hold.
inline bool moneyInRange(std::int64_t cents) { return cents >= -kMaxCents && cents <= kMaxCents; }

// An instant as ISO 8601 text on a real calendar day → epoch seconds; "" → none.
std::optional<std::int64_t> checkInstant(std::string_view text, const Field& f);
std::optional<std::int64_t> instant(const json& body, const Field& f);
// A local day "YYYY-MM-DD" (UTC+8) → the start of that day in epoch seconds; "" → none.
inline constexpr std::int64_t kLocalOffset = 8 * 3600;
std::optional<std::int64_t> parseLocalDay(std::string_view ymd);
std::optional<std::int64_t> checkLocalDay(std::string_view text, const Field& f);
std::optional<std::int64_t> localDay(const json& body, const Field& f);

struct IdListRule {
  std::size_t maxItems = 500;
  std::size_t maxLength = 64;  // bytes of one id
};
// A list of distinct non-empty ids (repeats dropped, order kept); null → none.
std::optional<std::vector<std::string>> idList(const json& body, const Field& f, const IdListRule& rule = {});

}  // namespace qc::http::fields
