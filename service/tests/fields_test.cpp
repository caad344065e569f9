// The one vocabulary of input checks: each reader over a table of inputs, with the value it
// gives or the message of its 422.
#include <gtest/gtest.h>

#include <functional>

#include "http/fields.h"

namespace qc::test {
namespace {

using http::json;
namespace fields = http::fields;

struct Case {
  const char* why;
  std::function<json()> read;  // the reader's result as JSON (null for none)
  json body;
  json expected;               // the value, when accepted
  const char* message = nullptr;  // the refusal, when refused
};

template <class T>
json out(const std::optional<T>& v) {
  return v ? json(*v) : json();
}

TEST(Fields, EachReaderAcceptsItsFormAndNamesTheFieldWhenRefusing) {
  const fields::Field name{"name", "名称"};
  const fields::Field notes{"notes", "备注"};
  const fields::Field count{"count", "数量"};
  const fields::Field on{"enabled", "启用"};
  const fields::Field price{"price", "报价"};
  const fields::Field at{"at", "付款时间"};
  const fields::Field day{"day", "换绑时间"};
  const fields::Field ids{"ids", "账号标签"};
  json body;
  auto text = [&](fields::TextRule r) { return [&body, &name, r] { return out(fields::text(body, name, r)); }; };
  const fields::TextRule short20{.maxChars = 20, .required = true};
  std::vector<Case> cases = {
      {"trimmed", text(short20), {{"name", "  常用  "}}, "常用"},
      {"twenty characters", text(short20), {{"name", std::string(20 * 3, 'x').substr(0, 20)}}, std::string(20, 'x')},
      {"twenty-one characters", text(short20), {{"name", "一二三四五六七八九十一二三四五六七八九十一"}}, {}, "名称最多 20 个字"},
      {"blank when required", text(short20), {{"name", "   "}}, {}, "请填写名称"},
      {"absent when required", text(short20), json::object(), {}, "请填写名称"},
      {"absent", text({}), json::object(), nullptr},
      {"null", text({}), {{"name", nullptr}}, nullptr},
      {"a number", text({}), {{"name", 5}}, {}, "名称格式不正确"},
      {"NUL", text({}), {{"name", std::string("a\0b", 3)}}, {}, "名称不能包含控制字符"},
      {"escape", text({}), {{"name", "a\x1b[31m"}}, {}, "名称不能包含控制字符"},
      {"DEL", text({}), {{"name", "a\x7f"}}, {}, "名称不能包含控制字符"},
      {"C1 control", text({}), {{"name", "a\xc2\x85"}}, {}, "名称不能包含控制字符"},
      {"newline on one line", text({}), {{"name", "a\nb"}}, {}, "名称不能包含控制字符"},
      {"invalid UTF-8", text({}), {{"name", "\xff\xfe"}}, {}, "名称含有无法识别的字符"},
      {"tab and newline in a multi-line field", [&] { return out(fields::text(body, notes, {.multiLine = true})); },
       {{"notes", "一\t二\r\n三"}}, "一\t二\r\n三"},
      {"a bell in a multi-line field", [&] { return out(fields::text(body, notes, {.multiLine = true})); },
       {{"notes", "一\a"}}, {}, "备注不能包含控制字符"},

      {"whole", [&] { return out(fields::whole(body, count)); }, {{"count", 7}}, 7},
      {"whole as 3.0", [&] { return out(fields::whole(body, count)); }, {{"count", 3.0}}, 3},
      {"fraction", [&] { return out(fields::whole(body, count)); }, {{"count", 1.5}}, {}, "数量须为整数"},
      {"text digits", [&] { return out(fields::whole(body, count)); }, {{"count", "7"}}, {}, "数量须为整数"},
      {"past the range", [&] { return out(fields::whole(body, count, {.min = 1, .max = 10})); }, {{"count", 11}}, {},
       "数量须为 1 到 10 的整数"},
      {"own message", [&] { return out(fields::whole(body, count, {.min = 0, .message = "排序须为整数"})); },
       {{"count", -1}}, {}, "排序须为整数"},

      {"flag", [&] { return out(fields::flag(body, on)); }, {{"enabled", false}}, false},
      {"flag as text", [&] { return out(fields::flag(body, on)); }, {{"enabled", "true"}}, {}, "启用格式不正确"},

      {"money", [&] { return out(fields::money(body, price)); }, {{"price", "180.5"}}, 18050},
      {"money trimmed", [&] { return out(fields::money(body, price)); }, {{"price", " 8 "}}, 800},
      {"money as a number", [&] { return out(fields::money(body, price)); }, {{"price", 12.25}}, 1225},
      {"money empty", [&] { return out(fields::money(body, price)); }, {{"price", ""}}, nullptr},
      {"money at twelve digits", [&] { return out(fields::money(body, price)); }, {{"price", "999999999999.99"}},
       99999999999999},
      {"money past twelve digits", [&] { return out(fields::money(body, price)); }, {{"price", "1000000000000"}}, {},
       "报价格式不正确，请输入最多两位小数的金额"},
      {"three decimals", [&] { return out(fields::money(body, price)); }, {{"price", "1.005"}}, {},
       "报价格式不正确，请输入最多两位小数的金额"},
      {"a point without decimals", [&] { return out(fields::money(body, price)); }, {{"price", "1."}}, {},
       "报价格式不正确，请输入最多两位小数的金额"},
      {"exponent", [&] { return out(fields::money(body, price)); }, {{"price", "1e3"}}, {},
       "报价格式不正确，请输入最多两位小数的金额"},
      {"negative", [&] { return out(fields::money(body, price)); }, {{"price", "-1"}}, {}, "报价不能为负数"},
      {"negative allowed", [&] { return out(fields::money(body, price, {.negative = true})); }, {{"price", "-3.25"}},
       -325},
      {"ten digits where ten are allowed", [&] { return out(fields::money(body, price, {.wholeDigits = 10})); },
       {{"price", "12345678901"}}, {}, "报价格式不正确，请输入最多两位小数的金额"},

      {"instant", [&] { return out(fields::instant(body, at)); }, {{"at", "2026-12-20T10:00:00Z"}}, 1797760800},
      {"instant on no real day", [&] { return out(fields::instant(body, at)); }, {{"at", "2026-02-30T10:00:00Z"}}, {},
       "付款时间格式不正确，请填写有效的日期时间"},
      {"instant as words", [&] { return out(fields::instant(body, at)); }, {{"at", "yesterday"}}, {},
       "付款时间格式不正确，请填写有效的日期时间"},
      {"local day", [&] { return out(fields::localDay(body, day)); }, {{"day", "2026-12-20"}}, 1797724800 - 8 * 3600},
      {"leap day", [&] { return out(fields::localDay(body, day)); }, {{"day", "2028-02-29"}}, 1835395200 - 8 * 3600},
      {"no leap day", [&] { return out(fields::localDay(body, day)); }, {{"day", "2026-02-29"}}, {},
       "换绑时间格式不正确，请填写有效的日期，例如 2026-12-20"},
      {"day with a time", [&] { return out(fields::localDay(body, day)); }, {{"day", "2026-12-20T00:00"}}, {},
       "换绑时间格式不正确，请填写有效的日期，例如 2026-12-20"},

      {"ids without repeats", [&] { return out(fields::idList(body, ids)); }, {{"ids", {"hot", "rare", "hot"}}},
       json{"hot", "rare"}},
      {"ids not a list", [&] { return out(fields::idList(body, ids)); }, {{"ids", "hot"}}, {}, "账号标签格式不正确"},
      {"an empty id", [&] { return out(fields::idList(body, ids)); }, {{"ids", {"hot", ""}}}, {}, "账号标签格式不正确"},
      {"an id with NUL", [&] { return out(fields::idList(body, ids)); }, {{"ids", {std::string("a\0", 2)}}}, {},
       "账号标签格式不正确"},
      {"too many ids", [&] { return out(fields::idList(body, ids, {.maxItems = 2})); }, {{"ids", {"a", "b", "c"}}}, {},
       "账号标签最多 2 个"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.why);
    body = k.body;
    if (k.message) {
      try {
        const json got = k.read();
        ADD_FAILURE() << "accepted as " << got.dump();
      } catch (const http::ApiError& e) {
        EXPECT_EQ(e.status(), 422);
        EXPECT_EQ(e.code(), "VALIDATION_ERROR");
        EXPECT_EQ(e.message(), k.message);
      }
    } else {
      EXPECT_EQ(k.read(), k.expected);
    }
  }
}

TEST(Fields, ASearchKeywordOfControlCharactersIsNothingToSearchFor) {
  EXPECT_EQ(fields::keyword(std::string("\0\0\0", 3)), "");
  EXPECT_EQ(fields::keyword(" A00\x01" "1 "), "A00 1");
  EXPECT_EQ(fields::keyword("\xff"), "");
  EXPECT_EQ(fields::keyword("王者\t荣耀"), "王者 荣耀");
}

}  // namespace
}  // namespace qc::test
