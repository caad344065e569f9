/*
 * Turns raw JSON fields and query text into checked C++ values, throwing a 422 ApiError at the
 * first rule broken. Most body readers share one path: find() fetches the field, the reader checks
 * the JSON type, and a value check such as checkText, checkMoney or checkLocalDay applies the
 * rules to the text. An empty optional means there was no value to read, while bad input throws,
 * so callers can tell the two apart. The character checks decode UTF-8 without bounds checks, so
 * validUtf8 has to run before hasControl or codePoint.
 */
#include "http/fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "util/clock.h"
#include "util/encoding.h"

namespace qc::http::fields {

ApiError invalid(std::string message) { return ApiError(422, "VALIDATION_ERROR", std::move(message)); }
ApiError invalid(const Field& f, const std::string& what) { return invalid(f.label + what); }

// Unlike the readers built on find(), this answers false for a body that is not an object instead
// of throwing.
bool sent(const json& body, const Field& f) {
  if (!body.is_object()) return false;
  auto it = body.find(f.key);
  return it != body.end() && !it->is_null();
}

namespace {

// Absent and null both give nullptr, so readers can't tell them apart. The pointer looks into the
// body and lives only as long as the body does.
const json* find(const json& body, const Field& f) {
  if (!body.is_object()) throw badRequest("INVALID_BODY", "请求内容必须是 JSON 对象");
  auto it = body.find(f.key);
  if (it == body.end() || it->is_null()) return nullptr;
  return &*it;
}

// The code point starting at s[i] (valid UTF-8 assumed) and its length.
std::uint32_t codePoint(std::string_view s, std::size_t i, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return len = 1, c;
  // Two-byte form: C2 85 gives (2 << 6) | 5 = 0x85. The range 0x80 to 0x9F that control() refuses
  // arrives in this form, so testing single bytes would miss it.
  if ((c >> 5) == 0x6) return len = 2, ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
  if ((c >> 4) == 0xE) {
    len = 3;
    return ((c & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
           (static_cast<unsigned char>(s[i + 2]) & 0x3F);
  }
  len = 4;
  return 0x10000;  // beyond the controls
}

// Covers the ASCII controls, DEL and the block 0x80 to 0x9F. Only tab, line feed and carriage
// return are let through for multi-line text.
bool control(std::uint32_t cp, bool multiLine) {
  if (multiLine && (cp == '\t' || cp == '\n' || cp == '\r')) return false;
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
}

// A real calendar day at the start of an ISO text: the time parser lets 2026-02-30 roll over.
bool realDay(std::string_view text) {
  int y = 0, m = 0, d = 0;
  if (std::sscanf(std::string(text.substr(0, 10)).c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // February gains a day in leap years: 2028-02-29 passes, 2026-02-29 fails because 29 > 28. The
  // month range test above must come first, since m - 1 indexes the table.
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

bool hasControl(std::string_view value, bool multiLine) {
  // Steps by whole code points, so a continuation byte between 0x80 and 0x9F inside a longer
  // character is not taken for a control.
  for (std::size_t i = 0; i < value.size();) {
    std::size_t len = 1;
    if (control(codePoint(value, i, len), multiLine)) return true;
    i += len;
  }
  return false;
}

// The order matters: validity first, because the control scan reads ahead without bounds checks,
// then trimming, so that surrounding blanks don't count toward the limit.
std::string checkText(std::string_view value, const Field& f, const TextRule& rule) {
  if (!util::validUtf8(value)) throw invalid(f, "含有无法识别的字符");
  if (hasControl(value, rule.multiLine)) throw invalid(f, "不能包含控制字符");
  std::string out = rule.trim ? util::trim(value) : std::string(value);
  // Trims again for the test only, so a required value kept untrimmed is still refused when it
  // holds nothing but blanks.
  if (rule.required && util::trim(out).empty()) throw invalid("请填写" + f.label);
  if (rule.maxChars && util::utf8Length(out) > rule.maxChars)
    throw invalid(f, "最多 " + std::to_string(rule.maxChars) + " 个字");
  return out;
}

// A field sent as "" and not required comes back as an empty string, not as none, so a caller can
// tell clearing a text from leaving it out.
std::optional<std::string> text(const json& body, const Field& f, const TextRule& rule) {
  const json* v = find(body, f);
  if (!v) {
    if (rule.required) throw invalid("请填写" + f.label);
    return std::nullopt;
  }
  if (!v->is_string()) throw invalid(f, "格式不正确");
  return checkText(v->get_ref<const std::string&>(), f, rule);
}

// Never throws: invalid UTF-8 gives an empty keyword. A control character becomes a space rather
// than vanishing, so "a\tb" stays two words, "a b".
std::string keyword(std::string_view value) {
  if (!util::validUtf8(value)) return {};
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    std::size_t len = 1;
    const bool ctl = control(codePoint(value, i, len), false);
    if (ctl) out += ' ';
    else out.append(value.substr(i, len));
    i += len;
  }
  return util::trim(out);
}

std::optional<std::int64_t> whole(const json& body, const Field& f, const WholeRule& rule) {
  const json* v = find(body, f);
  if (!v) return std::nullopt;
  // Built only when a check fails. A custom message replaces the whole text, label included;
  // otherwise the wording follows which bounds are set.
  auto refuse = [&] {
    if (!rule.message.empty()) return invalid(rule.message);
    if (rule.min && rule.max)
      return invalid(f, "须为 " + std::to_string(*rule.min) + " 到 " + std::to_string(*rule.max) + " 的整数");
    if (rule.min) return invalid(f, "须为不小于 " + std::to_string(*rule.min) + " 的整数");
    if (rule.max) return invalid(f, "须为不大于 " + std::to_string(*rule.max) + " 的整数");
    return invalid(f, "须为整数");
  };
  std::int64_t n = 0;
  if (v->is_number_integer()) {
    // An unsigned value above INT64_MAX would turn negative in the conversion below and could slip
    // under a maximum.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) throw refuse();
    n = v->get<std::int64_t>();
  } else if (v->is_number_float()) {
    const double d = v->get<double>();
    // The limit 9.0e15 lies below 2^53 (about 9.007e15), where doubles still hold each integer
    // exactly, so the cast loses nothing. 3.0 gives 3; 3.5 is refused.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15) throw refuse();
    n = static_cast<std::int64_t>(d);
  } else {
    throw refuse();
  }
  if ((rule.min && n < *rule.min) || (rule.max && n > *rule.max)) throw refuse();
  return n;
}

std::optional<bool> flag(const json& body, const Field& f) {
  const json* v = find(body, f);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) throw invalid(f, "格式不正确");
  return v->get<bool>();
}

// Works digit by digit on integers, so no floating-point rounding enters. "180.5" gives whole 180
// and frac 5, scaled to 50, hence 18050 cents.
std::optional<std::int64_t> checkMoney(std::string_view raw, const Field& f, const MoneyRule& rule) {
  const std::string text = util::trim(raw);
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  const bool minus = text[0] == '-';
  if (minus) {
    if (!rule.negative) {
      // Picks the message only: "-5" is told that negatives are not allowed, while "-abc" falls
      // through to the format refusal below.
      bool number = text.size() > 1;
      for (std::size_t k = 1; k < text.size(); ++k) number = number && ((text[k] >= '0' && text[k] <= '9') || text[k] == '.');
      if (number) throw invalid(f, "不能为负数");
    }
    ++i;
  }
  const auto bad = [&] { return invalid(f, "格式不正确，请输入最多两位小数的金额"); };
  std::int64_t whole = 0;
  int digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Counts leading zeros too. Stopping at wholeDigits, 12 by default, keeps whole * 100 far
    // inside 64 bits.
    if (++digits > rule.wholeDigits) throw bad();
    whole = whole * 10 + (text[i++] - '0');
  }
  if (digits == 0 || (minus && !rule.negative)) throw bad();
  std::int64_t frac = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    int fracDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (++fracDigits > 2) throw bad();
      frac = frac * 10 + (text[i++] - '0');
    }
    // A bare trailing point such as "5." is refused, as is ".5", which has no whole digits.
    if (fracDigits == 0) throw bad();
    if (fracDigits == 1) frac *= 10;
  }
  if (i != text.size()) throw bad();
  const std::int64_t cents = whole * 100 + frac;
  return minus ? -cents : cents;
}

std::optional<std::int64_t> money(const json& body, const Field& f, const MoneyRule& rule) {
  const json* v = find(body, f);
  if (!v) return std::nullopt;
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    if (!util::validUtf8(s) || hasControl(s)) throw invalid(f, "格式不正确，请输入最多两位小数的金额");
    return checkMoney(s, f, rule);
  }
  // dump() writes the shortest text that reads back as the same number, so 180.5 becomes "180.5".
  // A computed 0.30000000000000004 has too many decimals, and an exponent form fails as well.
  if (v->is_number_integer() || v->is_number_float()) return checkMoney(v->dump(), f, rule);
  throw invalid(f, "格式不正确，请输入最多两位小数的金额");
}

std::optional<std::int64_t> checkInstant(std::string_view raw, const Field& f) {
  const std::string text = util::trim(raw);
  if (text.empty()) return std::nullopt;
  auto t = util::parseIsoTime(text);
  // Both tests are needed: the parser supplies the instant, and realDay refuses a date the parser
  // would roll into the next month.
  if (!t || !realDay(text)) throw invalid(f, "格式不正确，请填写有效的日期时间");
  return t;
}

std::optional<std::int64_t> instant(const json& body, const Field& f) {
  const json* v = find(body, f);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw invalid(f, "格式不正确，请填写有效的日期时间");
  return checkInstant(v->get_ref<const std::string&>(), f);
}

std::optional<std::int64_t> parseLocalDay(std::string_view ymd) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // The length test and the extra %c reject trailing text: exactly three conversions means nothing
  // followed the day.
  if (ymd.size() != 10 || std::sscanf(std::string(ymd).c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
    return std::nullopt;
  if (ymd[4] != '-' || ymd[7] != '-' || y < 1970 || y > 9999 || !realDay(ymd)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  // timegm reads the fields as UTC; local midnight comes eight hours earlier, so 1970-01-01 gives
  // 0 - 28800 = -28800. Using timegm keeps the server's own time zone out of the result.
  return static_cast<std::int64_t>(timegm(&tm)) - kLocalOffset;
}

std::optional<std::int64_t> checkLocalDay(std::string_view raw, const Field& f) {
  const std::string text = util::trim(raw);
  if (text.empty()) return std::nullopt;
  if (auto t = parseLocalDay(text)) return t;
  throw invalid(f, "格式不正确，请填写有效的日期，例如 2026-12-20");
}

std::optional<std::int64_t> localDay(const json& body, const Field& f) {
  const json* v = find(body, f);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw invalid(f, "格式不正确，请填写有效的日期，例如 2026-12-20");
  return checkLocalDay(v->get_ref<const std::string&>(), f);
}

std::optional<std::vector<std::string>> idList(const json& body, const Field& f, const IdListRule& rule) {
  const json* v = find(body, f);
  if (!v) return std::nullopt;
  if (!v->is_array()) throw invalid(f, "格式不正确");
  // Counts the items as sent, before repeats are dropped, which also bounds the linear duplicate
  // search below.
  if (v->size() > rule.maxItems) throw invalid(f, "最多 " + std::to_string(rule.maxItems) + " 个");
  std::vector<std::string> out;
  for (auto& e : *v) {
    if (!e.is_string()) throw invalid(f, "格式不正确");
    const auto& s = e.get_ref<const std::string&>();
    if (s.empty() || s.size() > rule.maxLength || !util::validUtf8(s) || hasControl(s))
      throw invalid(f, "格式不正确");
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

}  // namespace qc::http::fields
