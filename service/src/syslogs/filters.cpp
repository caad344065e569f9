/*
 * Reads the query values of log lists, builds their WHERE clause and converts instants to and from
 * epoch milliseconds. Conditions and their values collect in a Where. Its sql() joins the
 * conditions and bind() numbers the values in the order they were added, so the placeholders must
 * stand in that order.
 */
#include "syslogs/filters.h"

#include <cctype>
#include <ctime>

#include "http/fields.h"
#include "util/encoding.h"

namespace qc::syslogs {

std::string Where::sql() const {
  std::string out;
  for (auto& p : parts) out += (out.empty() ? " WHERE " : " AND ") + p;
  return out;
}

void Where::bind(store::Statement& st, int first) const {
  int i = first;
  for (auto& b : binds) {
    if (auto* s = std::get_if<std::string>(&b)) st.bind(i++, *s);
    else st.bind(i++, std::get<std::int64_t>(b));
  }
}

std::string Where::like(const std::string& text) {
  std::string out = "%";
  for (char c : text) {
    // With the escapes, 50%_a becomes %50\%\_a%.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

std::optional<std::string> text(const app::Call& c, const std::string& name) {
  auto v = c.query(name);
  if (!v) return std::nullopt;
  std::string t = util::trim(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<std::int64_t> instantMs(const app::Call& c, const std::string& name, const std::string& label) {
  auto v = text(c, name);
  if (!v) return std::nullopt;
  auto seconds = http::fields::checkInstant(*v, {name, label});
  if (!seconds) return std::nullopt;
  // checkInstant keeps whole seconds; the fraction is read here (".999" of an end of day counts).
  std::int64_t millis = 0;
  const auto t = v->find('T');
  const auto dot = t == std::string::npos ? std::string::npos : v->find('.', t);
  if (dot != std::string::npos) {
    int scale = 100;
    for (std::size_t i = dot + 1; i < v->size() && std::isdigit(static_cast<unsigned char>((*v)[i])) && scale > 0; ++i) {
      // Digits weigh 100, 10 and 1, so .5 gives 500 and .999 gives 999; further digits are cut,
      // not rounded.
      millis += ((*v)[i] - '0') * scale;
      scale /= 10;
    }
  }
  return *seconds * 1000 + millis;
}

std::string isoMillis(std::int64_t ms) {
  // Division rounds towards zero, so negative values are shifted down first: -1 gives second -1
  // and 999 ms, 1969-12-31T23:59:59.999Z.
  std::time_t s = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(((ms % 1000) + 1000) % 1000));
  return buf;
}

}  // namespace qc::syslogs
