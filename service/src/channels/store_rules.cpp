/*
 * Checks what is sent for a store and turns it into the form that is kept. checkDistribution lays
 * the sent fields over a base object, fills gaps from defaultDistribution and throws at the first
 * bad field, so a caller gets a complete object or none. readStoreFields checks the rest of the
 * form but passes the distribution on as sent; it still has to go through checkDistribution. Money
 * is parsed to cents and written back as text by centsText.
 */
#include "channels/store_rules.h"

#include <regex>

#include "http/fields.h"

namespace qc::channels {

using http::fields::Field;
using http::fields::invalid;

// The sign is handled apart because -5 / 100 is 0 and would lose it: -5 gives a = 5, frac "05" and
// the text "-0.05".
std::string centsText(std::int64_t cents) {
  const bool neg = cents < 0;
  const std::int64_t a = neg ? -cents : cents;
  std::string frac = std::to_string(a % 100);
  if (frac.size() < 2) frac = "0" + frac;
  return (neg ? "-" : "") + std::to_string(a / 100) + "." + frac;
}

// Also the list of keys that checkDistribution fills in. A new option needs its default here, so
// that objects saved without it gain it.
json defaultDistribution() {
  return {{"listDelayMinutes", 0},      {"intervalSeconds", 3},
          {"pushEnabled", true},        {"ratio", 100},
          {"markup", "0.00"},           {"priceRanges", json::array()},
          {"renovateEnabled", false},   {"renovateWindows", json::array({{{"start", "09:00"}, {"end", "22:00"}}})},
          {"renovateAfterDays", 7},     {"renovateDailyLimit", 100},
          {"renovateGameIds", json::array()}};
}

namespace {

// A markup may be below zero and so lower the price; the bounds of a price range may not.
const http::fields::MoneyRule kMarkup{.wholeDigits = 8, .negative = true};
const http::fields::MoneyRule kBound{.wholeDigits = 8, .negative = false};

// A missing number is an error here. checkDistribution calls it only for fields that were sent,
// but a price range must always carry its ratio.
std::int64_t whole(const json& b, const Field& f, std::int64_t min, std::int64_t max) {
  const auto v = http::fields::whole(b, f, {.min = min, .max = max});
  if (!v) throw invalid(f, "须为整数");
  return *v;
}

// Minutes of the day of "HH:MM", or none.
std::optional<int> minuteOf(const json& v) {
  static const std::regex re("^([01][0-9]|2[0-3]):([0-5][0-9])$");
  std::smatch m;
  if (!v.is_string()) return std::nullopt;
  // The match results point into this string, so it has to outlive their use below.
  const std::string s = v.get<std::string>();
  if (!std::regex_match(s, m, re)) return std::nullopt;
  // "22:00" gives 22 * 60 + 0 = 1320. The pattern wants two digits for the hour and stops at
  // 23:59, so "9:00" and "24:00" give none.
  return std::stoi(m[1]) * 60 + std::stoi(m[2]);
}

json moneyText(const json& b, const Field& f, const http::fields::MoneyRule& rule) {
  const auto cents = http::fields::money(b, f, rule);
  if (!cents) throw invalid(f, "须为金额，最多两位小数");
  return centsText(*cents);
}

json priceRanges(const json& list) {
  if (!list.is_array()) throw invalid("区间价格格式无效");
  if (list.size() > 10) throw invalid("区间价格最多 10 个");
  json out = json::array();
  int i = 0;
  for (const auto& band : list) {
    ++i;
    if (!band.is_object()) throw invalid("区间价格格式无效");
    // Counts from 1, so the message names the range as a person would.
    const std::string at = "第 " + std::to_string(i) + " 个区间";
    json b;
    b["min"] = moneyText(band, Field("min", at + "最小价格"), kBound);
    const auto max = http::fields::money(band, Field("max", at + "最大价格"), kBound);
    // moneyText has already refused a range without a minimum, which is why *min is read below
    // without a test. Keep that call first.
    const auto min = http::fields::money(band, Field("min", at + "最小价格"), kBound);
    if (max && *max <= *min) throw invalid(Field("max", at + "最大价格"), "须大于最小价格");
    // An empty text stands for a range without an upper limit.
    b["max"] = max ? json(centsText(*max)) : json("");
    b["ratio"] = whole(band, Field("ratio", at + "比例"), 1, 1000);
    b["markup"] = moneyText(band, Field("markup", at + "固定加价"), kMarkup);
    out.push_back(std::move(b));
  }
  return out;
}

json windows(const json& list) {
  if (!list.is_array() || list.empty()) throw invalid("翻新时段至少一段");
  if (list.size() > 5) throw invalid("翻新时段最多 5 段");
  json out = json::array();
  for (const auto& w : list) {
    if (!w.is_object()) throw invalid("翻新时段格式无效");
    const auto start = minuteOf(w.value("start", json()));
    const auto end = minuteOf(w.value("end", json()));
    if (!start || !end) throw invalid("翻新时段格式为 HH:MM");
    // A window cannot run past midnight: 22:00 to 06:00 is 1320 to 360 and is refused. Equal times
    // are refused as well.
    if (*end <= *start) throw invalid("翻新时段的结束时间须晚于开始时间");
    // Copies the two times only, so other keys that were sent are not stored.
    out.push_back({{"start", w["start"]}, {"end", w["end"]}});
  }
  return out;
}

}  // namespace

json checkDistribution(const json& sent, const json& base) {
  if (!sent.is_object()) throw invalid("分发设置格式无效");
  // Anything but an object as base, such as null for a new store, starts from the defaults.
  json d = base.is_object() ? base : defaultDistribution();
  const json defaults = defaultDistribution();
  for (auto& [k, v] : defaults.items())
    if (!d.contains(k)) d[k] = v;
  // A null counts as not sent, so the base value stays.
  auto has = [&](const char* k) { return sent.contains(k) && !sent[k].is_null(); };
  if (has("listDelayMinutes")) d["listDelayMinutes"] = whole(sent, Field("listDelayMinutes", "上架延迟"), 0, 1440);
  if (has("intervalSeconds")) d["intervalSeconds"] = whole(sent, Field("intervalSeconds", "操作间隔"), 0, 600);
  if (has("pushEnabled")) d["pushEnabled"] = http::fields::flag(sent, Field("pushEnabled", "改价与资料同步到平台")).value();
  if (has("ratio")) d["ratio"] = whole(sent, Field("ratio", "默认比例"), 1, 1000);
  if (has("markup")) d["markup"] = moneyText(sent, Field("markup", "默认固定加价"), kMarkup);
  // The sent list replaces the old one as a whole; ranges are not merged.
  if (has("priceRanges")) d["priceRanges"] = priceRanges(sent["priceRanges"]);
  if (has("renovateEnabled")) d["renovateEnabled"] = http::fields::flag(sent, Field("renovateEnabled", "自动翻新")).value();
  if (has("renovateWindows")) d["renovateWindows"] = windows(sent["renovateWindows"]);
  if (has("renovateAfterDays")) d["renovateAfterDays"] = whole(sent, Field("renovateAfterDays", "翻新周期"), 1, 90);
  if (has("renovateDailyLimit"))
    d["renovateDailyLimit"] = whole(sent, Field("renovateDailyLimit", "每天翻新上限"), 0, 1000);
  if (has("renovateGameIds"))
    d["renovateGameIds"] = http::fields::idList(sent, Field("renovateGameIds", "指定翻新游戏")).value_or(std::vector<std::string>{});
  return d;
}

StoreFields readStoreFields(const json& b) {
  using http::fields::text;
  // An empty text passes unmatched and is returned, so a contact field can be cleared, while an
  // absent one comes back as none.
  auto pattern = [&](const char* key, const char* label, const std::regex& re, const char* what) {
    auto v = text(b, Field(key, label), {.maxChars = 64});
    if (v && !v->empty() && !std::regex_match(*v, re)) throw invalid(Field(key, label), what);
    return v;
  };
  StoreFields f;
  f.accountType = text(b, Field("accountType", "账号身份"));
  if (f.accountType && *f.accountType != "merchant" && *f.accountType != "personal")
    throw invalid("账号身份须为商家身份或个人身份");
  f.storeName = text(b, Field("storeName", "店铺名称"), {.maxChars = 50});
  f.notes = text(b, Field("notes", "备注"), {.maxChars = 1000, .multiLine = true});
  f.sellerPhone = pattern("sellerPhone", "联系手机号", std::regex("^[0-9+-]{5,20}$"),
                          "只能包含数字、加号或短横线，5 到 20 位");
  f.contactQq = pattern("contactQq", "联系 QQ", std::regex("^[1-9][0-9]{4,11}$"), "须为 5 到 12 位数字");
  f.contactWechat = pattern("contactWechat", "联系微信", std::regex("^[A-Za-z0-9_-]{5,30}$"),
                            "只能包含字母、数字、下划线或短横线，5 到 30 位");
  f.subAccountId = pattern("subAccountId", "默认子账号", std::regex("^[A-Za-z0-9_-]{1,64}$"),
                           "只能包含字母、数字、下划线或短横线");
  f.loginAccount = text(b, Field("loginAccount", "登录账号"), {.maxChars = 100});
  f.password = text(b, Field("password", "登录密码"), {.maxChars = 64, .trim = false});
  // Unlike the contact fields, a blank login or password is treated as not sent.
  if (f.loginAccount && f.loginAccount->empty()) f.loginAccount.reset();
  if (f.password && f.password->empty()) f.password.reset();
  f.enabled = http::fields::flag(b, Field("enabled", "启用店铺"));
  // Only presence is looked at here; the contents are still unchecked.
  if (b.contains("distribution") && !b["distribution"].is_null()) f.distribution = b["distribution"];
  return f;
}

}  // namespace qc::channels
