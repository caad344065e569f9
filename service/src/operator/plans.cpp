/*
 * Serves the plans, edition defaults, deployment offer and data boundary texts, each kept as one
 * JSON document in saas_settings. Reads go through stored() and fall back to the values built in
 * here when nothing usable is saved. Saves check the body, replace the whole document and then
 * write an audit entry. Plans and the offer have a fixed structure: the operator edits prices and
 * texts but cannot add, remove or rename an id. Where a save builds on the current document, that
 * document is read inside the same write.
 */
#include "operator/plans.h"

#include <algorithm>
#include <cctype>

#include "app/app.h"
#include "app/hooks.h"
#include "http/fields.h"
#include "search/search.h"

namespace qc::operator_ {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;
namespace fields = http::fields;

namespace {

constexpr std::int64_t kMaxPriceCents = 100000000;  // ¥1,000,000

struct Cycle { const char* id; const char* caption; int months; };
// The order matters: shippedPlans pairs these rows by index with its list of discounts.
const Cycle kCycles[] = {{"monthly", "月", 1}, {"quarterly", "季", 3}, {"half_yearly", "半年", 6}, {"annual", "年", 12}};

// A missing row and text that is not valid JSON both give nullopt, because parse is told not to
// throw. Callers then use the shipped values in either case.
std::optional<json> stored(store::Db& db, const std::string& name) {
  auto st = query(db, "SELECT value FROM saas_settings WHERE name = ?", name);
  if (!st.executeStep()) return std::nullopt;
  json v = json::parse(st.getColumn(0).getString(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// Replaces the whole document under the name, merging nothing, so callers must pass it complete.
void store_(store::Db& db, const std::string& name, const json& value, std::int64_t now) {
  exec(db,
       "INSERT INTO saas_settings (name, value, updated_at) VALUES (?, ?, ?) ON CONFLICT (name) DO UPDATE SET value = "
       "excluded.value, updated_at = excluded.updated_at",
       name, value.dump(), now);
}

// The values are positional, in the order of the Entitlements fields: employees, accounts, storage
// in MiB, screenshots, listings, public product. Free thus means 2 employees, 200 accounts, 1 GiB
// and no listings. Any name not tested here gets the flagship set.
Entitlements shippedDefaults(const std::string& edition) {
  if (edition == "free") return {2, 200, 1024, true, false, true};
  if (edition == "standard") return {10, 2000, 10 * 1024, true, true, true};
  if (edition == "professional") return {30, 10000, 50 * 1024, true, true, true};
  return {kUnlimited, kUnlimited, 200 * 1024, true, true, true};
}

// Yields 13 plans: the free one, then four cycles for each of three paid editions. Ids are edition
// and cycle joined by an underscore, such as professional_monthly, and saved documents and
// subscriptions refer to them.
std::vector<Plan> shippedPlans() {
  std::vector<Plan> out;
  out.push_back({"free", "free", "free", 12, "免费版", 0, 10000, "长期有效\n自助注册默认开通"});
  const struct { const char* id; std::int64_t monthly; } prices[] = {{"standard", 9900}, {"professional", 19900}, {"flagship", 39900}};
  // Basis points of the price still to be paid, one per row of kCycles: 10000 is full price, 8500
  // is 85 percent.
  const std::int64_t discounts[] = {10000, 9500, 9000, 8500};
  for (auto& p : prices)
    for (int i = 0; i < 4; ++i) {
      const auto& c = kCycles[i];
      // The price is for the whole cycle before discount. For standard_quarterly that is 9900 * 3
      // = 29700 cents, stored beside 9500 basis points, which comes to 28215 cents.
      out.push_back({std::string(p.id) + "_" + c.id, p.id, c.id, c.months, editionLabel(p.id) + " · " + c.caption + "付",
                     p.monthly * c.months, discounts[i], std::string("按") + c.caption + "付费"});
    }
  return out;
}

// Both the API's answer and the stored form, so plansOf must be able to read whatever is written
// here. A plan without a price carries an explicit null.
json planJson(const Plan& p) {
  return {{"id", p.id},     {"edition", p.edition},
          {"cycle", p.cycle}, {"months", p.months},
          {"name", p.name}, {"priceCents", p.priceCents ? json(*p.priceCents) : json(nullptr)},
          {"discountBasisPoints", p.discountBasisPoints}, {"description", p.description}};
}

// Besides being the default text, this fixes the structure of the offer: readOffer accepts only
// the same editions and items, by id and in this order. Prices are in cents, so 6800000 is
// ¥68,000.
json shippedOffer() {
  auto item = [](const char* id, const char* title, std::int64_t cents, const char* qualifier, const char* unit,
                 const char* description) {
    return json{{"id", id},           {"title", title}, {"priceCents", cents}, {"discountBasisPoints", 10000},
                {"qualifier", qualifier}, {"unit", unit}, {"description", description}};
  };
  return {{"title", "独立部署方案"},
          {"note", "独立部署报价为参考价，实际以合同为准。"},
          {"editions",
           {{{"id", "standard"},
             {"name", "标准部署版"},
             {"features", "部署在客户服务器\n包含全部库存与上架功能\n远程部署与培训"},
             {"items",
              {item("buyout", "软件买断 + 首次部署", 6800000, "起", "一次性", "含一次远程部署与使用培训"),
               item("maintenance", "后续更新维护", 1200000, "", "年", "版本更新与故障支持")}}},
            {{"id", "enterprise"},
             {"name", "企业部署版"},
             {"features", "多公司与集团架构\n专属功能定制\n上门部署与培训"},
             {"items",
              {item("buyout", "软件买断 + 首次部署", 16800000, "起", "一次性", "含上门部署、数据迁移与培训"),
               item("maintenance", "后续更新维护", 3000000, "", "年", "专属技术支持与版本更新")}}}}}};
}

// Has the same five keys that readBoundary demands, so a saved document can stand in for this one.
json shippedBoundary() {
  return {{"title", "数据边界说明"},
          {"saasTitle", "SaaS 订阅"},
          {"saasDescription", "业务数据保存在平台服务中，按租户隔离。\n平台仅为运维需要访问数据，所有操作记录在操作日志。"},
          {"privateTitle", "独立部署"},
          {"privateDescription", "应用与业务数据部署在客户自己的环境。\n平台不保存客户的业务数据。"}};
}

// ASCII case ignored, as the other groups' LIKE does.
bool containsFolded(std::string hay, std::string needle) {
  auto lower = [](std::string& s) {
    // The cast is needed because tolower is undefined for negative values, which the bytes of
    // Chinese text in UTF-8 can be where char is signed.
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  };
  lower(hay);
  lower(needle);
  return hay.find(needle) != std::string::npos;
}

// Lists every edition, with shipped values for those never saved, so the result is complete enough
// to be stored as it stands.
json editionsJson(store::Db& db) {
  json out = json::object();
  for (auto& e : editionIds()) out[e] = entitlementsJson(editionDefaults(db, e));
  return out;
}

// Turns a field without a value into an empty string, so callers need not tell the two apart.
std::string text(const json& b, const fields::Field& f, std::size_t max, bool required, bool multiLine = false) {
  return fields::text(b, f, {.maxChars = max, .required = required, .multiLine = multiLine}).value_or("");
}

// No value means 10000, the full price. The label is put in front of the field's caption so that a
// refusal can name the plan concerned.
std::int64_t basisPoints(const json& b, const std::string& label) {
  return fields::whole(b, {"discountBasisPoints", label + "折扣"}, {.min = 0, .max = 10000}).value_or(10000);
}

// Checks the body against the current offer position by position: the counts must match and each
// id must equal the one at the same index, so a reordered list is refused. The result is built
// anew from known fields, which drops anything else the body contains.
json readOffer(const json& body, const json& current) {
  const json& b = http::body::object(body);
  json out = {{"title", text(b, {"title", "展示标题"}, 80, true)}, {"note", text(b, {"note", "底部备注"}, 1000, false, true)}};
  if (!b.contains("editions") || !b["editions"].is_array() || b["editions"].size() != current["editions"].size())
    throw fields::invalid("请提交全部独立部署版本");
  out["editions"] = json::array();
  for (std::size_t i = 0; i < b["editions"].size(); ++i) {
    const json& e = http::body::object(b["editions"][i]);
    const json& cur = current["editions"][i];
    if (e.value("id", "") != cur["id"]) throw fields::invalid("独立部署版本不存在");
    json next = {{"id", cur["id"]},
                 {"name", text(e, {"name", "版本名称"}, 40, true)},
                 {"features", text(e, {"features", "包含内容"}, 2000, false, true)},
                 {"items", json::array()}};
    if (!e.contains("items") || !e["items"].is_array() || e["items"].size() != cur["items"].size())
      throw fields::invalid("请提交全部报价项目");
    for (std::size_t k = 0; k < e["items"].size(); ++k) {
      const json& it = http::body::object(e["items"][k]);
      if (it.value("id", "") != cur["items"][k]["id"]) throw fields::invalid("报价项目不存在");
      // A missing price becomes 0 here, whereas readPlans keeps a missing price as none.
      next["items"].push_back(
          {{"id", cur["items"][k]["id"]},
           {"title", text(it, {"title", "展示标题"}, 80, false)},
           {"priceCents", fields::whole(it, {"priceCents", "原价"}, {.min = 0, .max = kMaxPriceCents}).value_or(0)},
           {"discountBasisPoints", basisPoints(it, "")},
           {"qualifier", text(it, {"qualifier", "价格后缀"}, 16, false)},
           {"unit", text(it, {"unit", "计费单位"}, 20, false)},
           {"description", text(it, {"description", "说明"}, 2000, false, true)}});
    }
    out["editions"].push_back(std::move(next));
  }
  return out;
}

json readBoundary(const json& body) {
  const json& b = http::body::object(body);
  // The text is read as optional and then tested for emptiness, so that each of the five fields is
  // refused with the same wording.
  auto one = [&](const char* key, const char* label, std::size_t max, bool multi) {
    std::string v = text(b, {key, label}, max, false, multi);
    if (v.empty()) throw fields::invalid(fields::Field{key, label}, "请输入文案");
    return v;
  };
  return {{"title", one("title", "区块标题", 80, false)},
          {"saasTitle", one("saasTitle", "SaaS 标题", 80, false)},
          {"saasDescription", one("saasDescription", "SaaS 数据边界说明", 4000, true)},
          {"privateTitle", one("privateTitle", "独立部署标题", 80, false)},
          {"privateDescription", one("privateDescription", "独立部署数据边界说明", 4000, true)}};
}

// Works on a copy of the current plans and takes only price, discount and description from the
// body. Edition, cycle, months and name stay as they are whatever is sent, and an unknown id is
// refused.
std::vector<Plan> readPlans(const json& body, const std::vector<Plan>& current) {
  const json& b = http::body::object(body);
  if (!b.contains("items") || !b["items"].is_array()) throw fields::invalid("请提交全部套餐");
  std::vector<Plan> next = current;
  std::size_t seen = 0;
  for (const json& raw : b["items"]) {
    const json& it = http::body::object(raw);
    const std::string id = it.value("id", "");
    auto p = std::find_if(next.begin(), next.end(), [&](const Plan& x) { return x.id == id; });
    if (p == next.end()) throw fields::invalid("套餐「" + id.substr(0, 40) + "」不存在");
    ++seen;
    // No price is kept as null rather than turned into 0, so a plan without a price stays distinct
    // from one that costs nothing.
    p->priceCents = fields::whole(it, {"priceCents", p->name + "原价"}, {.min = 0, .max = kMaxPriceCents});
    p->discountBasisPoints = basisPoints(it, p->name);
    p->description = text(it, {"description", p->name + "展示描述"}, 2000, false, true);
  }
  if (seen != current.size()) throw fields::invalid("请提交全部套餐");
  return next;
}

}  // namespace

// The order here is the order in which editionsJson visits the editions.
const std::vector<std::string>& editionIds() {
  static const std::vector<std::string> ids = {"free", "standard", "professional", "flagship"};
  return ids;
}

// The empty result also serves as the test for an unknown edition in the route that saves edition
// defaults. An edition added to editionIds needs a label here, or its defaults cannot be saved.
std::string editionLabel(const std::string& edition) {
  if (edition == "free") return "免费版";
  if (edition == "standard") return "标准版";
  if (edition == "professional") return "专业版";
  if (edition == "flagship") return "旗舰版";
  return "";
}

// Saved values pass through readEntitlements again on the way out. A set it refuses is ignored and
// the shipped one used, so an outdated document does not block new subscriptions.
Entitlements editionDefaults(store::Db& db, const std::string& edition) {
  if (auto all = stored(db, "edition-entitlements"); all && all->contains(edition)) {
    try {
      return readEntitlements((*all)[edition]);
    } catch (const http::ApiError&) {
    }
  }
  return shippedDefaults(edition);
}

// Starts from the shipped plans and lays the saved price, discount and description over those with
// the same id. Saved entries with an unknown id are ignored, while plans missing from the document
// keep their shipped values. Names and months therefore always come from the code.
std::vector<Plan> plansOf(store::Db& db) {
  auto plans = shippedPlans();
  if (auto saved = stored(db, "plans"); saved && saved->is_array())
    for (const json& s : *saved)
      for (auto& p : plans)
        if (p.id == s.value("id", "")) {
          // A saved null clears the price and does not bring the shipped one back.
          p.priceCents = s["priceCents"].is_number_integer() ? std::optional(s["priceCents"].get<std::int64_t>()) : std::nullopt;
          p.discountBasisPoints = s.value("discountBasisPoints", std::int64_t{10000});
          p.description = s.value("description", "");
        }
  return plans;
}

// Searches the merged list, so the plan carries the saved price. An unknown or empty id gives
// nullopt.
std::optional<Plan> planById(store::Db& db, const std::string& id) {
  for (auto& p : plansOf(db))
    if (p.id == id) return p;
  return std::nullopt;
}

void planRoutes(app::Api& api) {
  const auto P = app::Workspace::Platform;
  const app::RouteOptions view{.permission = "platform.plans.view", .workspace = P};
  const app::RouteOptions manage{.permission = "platform.plans.manage", .workspace = P};
  // The tenant dialogs read the plans and the edition defaults too.
  const app::RouteOptions either{.anyOf = {"platform.plans.view", "platform.tenants.manage"}, .workspace = P};

  api.get("/saas/edition-entitlements", either,
          [](Call& c) { return Response::ok(c.app().db().read([](store::Db& db) { return editionsJson(db); })); });
  api.put("/saas/edition-entitlements/{edition}", manage, [](Call& c) {
    const std::string edition = c.param("edition");
    if (editionLabel(edition).empty()) throw http::notFound("版本不存在");
    const Entitlements e = readEntitlements(c.body());
    c.app().db().write([&](store::Db& db) {
      // The full set is read within the write, so saving one edition keeps what was saved for the
      // others. It also means the first save stores the shipped values of all the others, and
      // later changes to shippedDefaults no longer reach this database.
      json all = editionsJson(db);
      all[edition] = entitlementsJson(e);
      store_(db, "edition-entitlements", all, c.app().clock().now());
    });
    c.audit("plans.edition.update", edition, entitlementsJson(e));
    return Response::noContent();
  });
  api.get("/saas/plans", either, [](Call& c) {
    json items = json::array();
    c.app().db().read([&](store::Db& db) {
      for (auto& p : plansOf(db)) items.push_back(planJson(p));
    });
    return Response::ok({{"items", items}});
  });
  api.put("/saas/plans", manage, [](Call& c) {
    json items = json::array();
    c.app().db().write([&](store::Db& db) {
      // The body is checked against the plans as they are inside this write, and a refusal is
      // thrown before anything is stored.
      const auto next = readPlans(c.body(), plansOf(db));
      for (auto& p : next) items.push_back(planJson(p));
      store_(db, "plans", items, c.app().clock().now());
    });
    json prices = json::object();
    // Records each plan as a pair of price and discount, for example standard_monthly with 9900
    // and 10000. Descriptions are left out of the audit entry.
    for (auto& p : items) prices[p["id"].get<std::string>()] = {p["priceCents"], p["discountBasisPoints"]};
    c.audit("plans.update", "plans", {{"prices", prices}});
    return Response::ok({{"items", items}});
  });
  api.get("/saas/deployment-offer", view, [](Call& c) {
    return Response::ok(c.app().db().read([](store::Db& db) { return stored(db, "deployment-offer").value_or(shippedOffer()); }));
  });
  api.put("/saas/deployment-offer", manage, [](Call& c) {
    json next;
    c.app().db().write([&](store::Db& db) {
      // The current offer acts as the template, so it is read in the same write that replaces it.
      next = readOffer(c.body(), stored(db, "deployment-offer").value_or(shippedOffer()));
      store_(db, "deployment-offer", next, c.app().clock().now());
    });
    c.audit("plans.offer.update", "deployment-offer", {{"title", next["title"]}});
    return Response::ok(next);
  });
  api.get("/saas/data-boundary", view, [](Call& c) {
    return Response::ok(c.app().db().read([](store::Db& db) { return stored(db, "data-boundary").value_or(shippedBoundary()); }));
  });
  api.put("/saas/data-boundary", manage, [](Call& c) {
    // Needs nothing from the database, so a bad body is refused before a write is begun.
    const json next = readBoundary(c.body());
    c.app().db().write([&](store::Db& db) { store_(db, "data-boundary", next, c.app().clock().now()); });
    c.audit("plans.boundary.update", "data-boundary", {{"title", next["title"]}});
    return Response::ok(next);
  });
}

// Every term must occur somewhere in the name, id or edition label, each on its own. The terms 旗舰
// and annual together find flagship_annual, whose name is 旗舰版 · 年付. Without terms every plan
// matches.
void addPlanSearch(app::SearchGroups& groups) {
  groups.add({"plans", "套餐", app::Workspace::Platform,
              [](const auth::Principal& p) { return p.can("platform.plans.view"); },
              [](store::Db& db, const app::SearchQuery& q) {
                json items = json::array();
                for (auto& p : plansOf(db)) {
                  const std::string hay = p.name + " " + p.id + " " + editionLabel(p.edition);
                  bool all = true;
                  for (auto& t : q.terms) all = all && containsFolded(hay, t);
                  if (all)
                    items.push_back({{"id", p.id}, {"label", p.name}, {"description", editionLabel(p.edition)},
                                     {"path", "/settings/tenant-entitlements?planId=" + p.id}, {"match", p.name}});
                }
                // Counted before the list is cut to the group limit, so the panel can tell how
                // many matches there are in all.
                const auto total = items.size();
                if (items.size() > search::kGroupLimit) items.erase(items.begin() + search::kGroupLimit, items.end());
                return json{{"items", items}, {"total", total}};
              }});
}

}  // namespace qc::operator_
