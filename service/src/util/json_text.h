#pragma once
// JSON written straight into one string, for the answers built on every call: no tree of nodes
// to allocate, fill and walk again. Strings are escaped as the tree's dump escapes them, so an
// answer written here reads byte for byte like the tree's when its keys come in byte order.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace qc::util {

class JsonText {
 public:
  explicit JsonText(std::string& out) : out_(out) {}

  JsonText& beginObject() { return open('{'); }
  JsonText& endObject() { return close('}'); }
  JsonText& beginArray() { return open('['); }
  JsonText& endArray() { return close(']'); }
  JsonText& key(std::string_view k);

  JsonText& value(std::string_view s);
  JsonText& value(const std::string& s) { return value(std::string_view(s)); }
  JsonText& value(const char* s) { return value(std::string_view(s)); }
  JsonText& value(bool b) { return raw(b ? "true" : "false"); }
  JsonText& value(std::nullptr_t) { return raw("null"); }
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  JsonText& value(T n) { return raw(std::to_string(n)); }
  JsonText& value(const nlohmann::json& j);
  JsonText& value(const std::vector<std::string>& items);
  // Text that already is JSON (an array or object written elsewhere).
  JsonText& raw(std::string_view json);

  template <class T>
  JsonText& field(std::string_view k, const T& v) {
    key(k);
    return value(v);
  }

 private:
  JsonText& open(char c);
  JsonText& close(char c);
  void separate();

  std::string& out_;
  // Whether the container at each depth has had a member yet; deeper answers do not occur.
  bool started_[32] = {};
  int depth_ = 0;
  bool afterKey_ = false;
};

// Appends s as a JSON string, quoted and escaped as the tree's dump does (invalid UTF-8 replaced).
void appendJsonString(std::string& out, std::string_view s);

}  // namespace qc::util
