// The routes of automatic pricing: rules, batches with the daily quota, and the price log.
// Long because the three share their field readers and rule record; split by tab if it grows.
#include "pricing/routes.h"

#include <variant>

#include "app/app.h"
#include "http/fields.h"
#include "inventory/money.h"
#include "pricing/engine.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::pricing {

using http::fields::Field;
using store::exec;
using store::query;

namespace {

namespace fields = http::fields;

// Percentages go through the money reader, so they are held in hundredths of a percent: 5 %
// becomes 500. Its ApiError is replaced by one that speaks of a percentage. An empty optional is
// passed on, and the caller picks the default.
std::optional<std::int64_t> percentOf(const json& b, const Field& f) {
  try {
    return fields::money(b, f, {.wholeDigits = 4});
  } catch (const http::ApiError&) {
    throw fields::invalid(f, "须为百分比，最多两位小数");
  }
}

// Amounts come out in cents, with up to 10 digits before the point. An empty optional is passed
// on: for the two price bounds it means no bound, while startBatch refuses it.
std::optional<std::int64_t> moneyOf(const json& b, const Field& f) {
  try {
    return fields::money(b, f, {.wholeDigits = 10});
  } catch (const http::ApiError&) {
    throw fields::invalid(f, "须为金额，最多两位小数");
  }
}

// A field that is not given counts as 7 days. A given value has to lie in the range, so 2 is
// refused, not raised to 3.
std::int64_t days(const json& b, const Field& f) {
  return fields::whole(b, f, {.min = 3, .max = 365, .message = "须为 3 到 365 之间的整数"}).value_or(7);
}

// The first of values doubles as the default for missing or empty text, so the list must not be
// empty and its order matters: basis falls back to "stocked", batchType to "oldest".
std::string oneOf(const json& b, const Field& f, std::initializer_list<const char*> values) {
  auto v = fields::text(b, f);
  if (!v || v->empty()) return *values.begin();
  for (auto* x : values)
    if (*v == x) return *v;
  throw fields::invalid(f, "取值不正确");
}

// The criteria both forms share; `rule` makes games required.
Criteria criteriaOf(const json& b, bool rule, std::int64_t defaultRate) {
  Criteria c;
  c.gameIds = fields::idList(b, Field("gameIds", "游戏")).value_or(std::vector<std::string>{});
  // A rule has to name its games; a batch may go on with an empty list.
  if (rule && c.gameIds.empty()) throw fields::invalid("请选择游戏");
  c.tagIds = fields::idList(b, Field("distributionTagIds", "分发标签")).value_or(std::vector<std::string>{});
  // Owners are read for batches alone. For a rule ownerIds stays empty, and the owner loop in
  // checkRefs has nothing to look up.
  if (!rule) c.ownerIds = fields::idList(b, Field("ownerIds", "归属人")).value_or(std::vector<std::string>{});
  c.minPrice = moneyOf(b, Field("minPrice", "报价最小金额"));
  c.maxPrice = moneyOf(b, Field("maxPrice", "报价最大金额"));
  // Compared when both bounds are given, so one open end is fine. Equal bounds pass.
  if (c.minPrice && c.maxPrice && *c.minPrice > *c.maxPrice) throw fields::invalid("最小金额不能大于最大金额");
  c.basis = oneOf(b, Field("basis", "降价依据"), {"stocked", "renovated"});
  c.batchType = oneOf(b, Field("batchType", "批次类型"), {"oldest", "rolling"});
  c.waitDays = days(b, Field("waitDays", rule ? "等待时间" : "滞销时长"));
  // defaultRate is in hundredths of a percent like the parsed value: ruleOf passes 1000 (10 %),
  // startBatch passes 0.
  c.minProfitRate = percentOf(b, Field("minProfitRate", "最小利润率")).value_or(defaultRate);
  return c;
}

// The names of ids, in their order, from a table of (id, name) rows of the tenant (or shared).
std::vector<std::string> namesOf(store::Db& db, const std::string& sql, const std::vector<std::string>& ids,
                                 const std::string& tenantId) {
  // The answer has exactly one entry per id, so names can be matched to ids by position. An id
  // without a row stands in for its own name.
  std::vector<std::string> out;
  for (auto& id : ids) {
    // An empty tenantId is the sign for SQL with a single placeholder. Otherwise the tenant is
    // bound first and the id second, so the statement must name them in that order.
    auto st = tenantId.empty() ? query(db, sql, id) : query(db, sql, tenantId, id);
    out.push_back(st.executeStep() ? st.getColumn(0).getString() : id);
  }
  return out;
}
std::vector<std::string> gameNames(store::Db& db, const std::vector<std::string>& ids) {
  return namesOf(db, "SELECT name FROM games WHERE id = ?", ids, "");
}
std::vector<std::string> tagNames(store::Db& db, const std::string& t, const std::vector<std::string>& ids) {
  return namesOf(db, "SELECT label FROM dictionary_items WHERE tenant_id = ? AND id = ?", ids, t);
}
// The join on memberships limits the lookup to users of this tenant; for others namesOf hands back
// the bare id. An empty display name is turned into NULL first, so that COALESCE moves on to the
// username.
std::vector<std::string> ownerNames(store::Db& db, const std::string& t, const std::vector<std::string>& ids) {
  return namesOf(db,
                 "SELECT COALESCE(NULLIF(u.display_name, ''), u.username) FROM users u JOIN memberships m ON m.user_id "
                 "= u.id WHERE m.tenant_id = ? AND u.id = ?",
                 ids, t);
}

// NULL becomes an empty string in the answer, which keeps "no bound" apart from a bound of zero.
json moneyText(const store::Column& c) { return c.isNull() ? json("") : json(inventory::formatCents(c.getInt64())); }
std::optional<std::int64_t> optInt(const store::Column& c) {
  return c.isNull() ? std::nullopt : std::optional(c.getInt64());
}
// Parsed without exceptions: text that is not JSON, or is not an array, gives an empty list
// instead of failing the whole listing. An array with elements other than strings would still
// throw in get.
std::vector<std::string> ids(const std::string& text) {
  const json v = json::parse(text, nullptr, false);
  return v.is_array() ? v.get<std::vector<std::string>>() : std::vector<std::string>{};
}
std::string operatorOf(app::Call& c) {
  const auto& p = c.principal();
  return p.displayName.empty() ? p.username : p.displayName;
}

// ---- rules ----------------------------------------------------------------------------------

constexpr const char* kRuleCols =
    "id, game_ids, tag_ids, min_price_cents, max_price_cents, basis, batch_type, wait_days, percent, min_profit_rate, "
    "run_time, daily_limit, enabled, last_run_at, last_run_count";

// percent and criteria.minProfitRate are in hundredths of a percent, so the 500 here is 5 %.
// runTime is local time as HH:MM. The two lastRun fields stay empty until runRule has finished a
// run.
struct Rule {
  std::string id;
  Criteria criteria;
  std::int64_t percent = 500, dailyLimit = 50;
  std::string runTime = "03:00";
  bool enabled = true;
  std::optional<std::int64_t> lastRunAt, lastRunCount;
};

// The statement must stand on a row selected with kRuleCols: the indexes 0 to 14 follow that list,
// so a column added in its middle shifts the ones after it here.
Rule readRule(store::Statement& st) {
  Rule r;
  r.id = st.getColumn(0).getString();
  r.criteria.gameIds = ids(st.getColumn(1).getString());
  r.criteria.tagIds = ids(st.getColumn(2).getString());
  r.criteria.minPrice = optInt(st.getColumn(3));
  r.criteria.maxPrice = optInt(st.getColumn(4));
  r.criteria.basis = st.getColumn(5).getString();
  r.criteria.batchType = st.getColumn(6).getString();
  r.criteria.waitDays = st.getColumn(7).getInt64();
  r.percent = st.getColumn(8).getInt64();
  r.criteria.minProfitRate = st.getColumn(9).getInt64();
  r.runTime = st.getColumn(10).getString();
  r.dailyLimit = st.getColumn(11).getInt64();
  r.enabled = st.getColumn(12).getInt64() != 0;
  r.lastRunAt = optInt(st.getColumn(13));
  r.lastRunCount = optInt(st.getColumn(14));
  return r;
}

// Costs several queries per rule: one per game and tag for the names, plus covered for
// productCount, which is worked out for now and not stored. Both percentages can use formatCents
// because they are hundredths too.
json ruleJson(store::Db& db, const std::string& tenantId, const Rule& r, std::int64_t now) {
  auto cents = [](const std::optional<std::int64_t>& v) { return v ? json(inventory::formatCents(*v)) : json(""); };
  return {{"id", r.id},
          {"gameIds", r.criteria.gameIds},
          {"gameNames", gameNames(db, r.criteria.gameIds)},
          {"distributionTagIds", r.criteria.tagIds},
          {"distributionTagNames", tagNames(db, tenantId, r.criteria.tagIds)},
          {"minPrice", cents(r.criteria.minPrice)},
          {"maxPrice", cents(r.criteria.maxPrice)},
          {"basis", r.criteria.basis},
          {"batchType", r.criteria.batchType},
          {"waitDays", r.criteria.waitDays},
          {"percent", inventory::formatCents(r.percent)},
          {"minProfitRate", inventory::formatCents(r.criteria.minProfitRate)},
          {"runTime", r.runTime},
          {"dailyLimit", r.dailyLimit},
          {"enabled", r.enabled},
          {"productCount", covered(db, tenantId, r.criteria, now)},
          {"lastRunAt", r.lastRunAt ? json(util::isoTime(*r.lastRunAt)) : json(nullptr)},
          {"lastRunCount", r.lastRunCount ? json(*r.lastRunCount) : json(nullptr)}};
}

// The tenant is part of the condition, so the id of another tenant's rule reads as absent and the
// callers answer not found.
std::optional<Rule> loadRule(store::Db& db, const std::string& tenantId, const std::string& id) {
  auto st = query(db, std::string("SELECT ") + kRuleCols + " FROM pricing_rules WHERE tenant_id = ? AND id = ?", tenantId, id);
  if (!st.executeStep()) return std::nullopt;
  return readRule(st);
}

// Minutes since midnight: "03:00" gives 180 and "23:59" gives 1439. It expects text already
// checked as HH:MM, since stoi throws on anything without leading digits.
int minuteOf(const std::string& hhmm) { return std::stoi(hhmm.substr(0, 2)) * 60 + std::stoi(hhmm.substr(3, 2)); }

// Starts from a fresh Rule, not the stored one, so on an update a field left out of the body gets
// its default: without percent the rule goes to 500. The id is left empty for saveRule to set.
Rule ruleOf(const json& raw) {
  const json& b = http::body::object(raw);
  Rule r;
  r.criteria = criteriaOf(b, true, 1000);
  const Field pf("percent", "降价幅度");
  r.percent = percentOf(b, pf).value_or(500);
  // In hundredths of a percent, so 100 is 1 % and 9900 is 99 %.
  if (r.percent < 100 || r.percent > 9900) throw fields::invalid(pf, "须在 1% 到 99% 之间");
  const Field tf("runTime", "执行时刻");
  const std::string t = fields::text(b, tf).value_or("03:00");
  // The length test comes first in each call, so no position is read beyond a shorter text. "9:30"
  // has four characters and fails at d(0).
  const auto d = [&](std::size_t i) { return t.size() == 5 && t[i] >= '0' && t[i] <= '9'; };
  // The order of these tests matters: stoi runs once the digits and the colon are known to be
  // there, so it cannot throw. "24:00" and "12:60" have the right shape but fail the range tests.
  if (!(d(0) && d(1) && t[2] == ':' && d(3) && d(4)) || std::stoi(t.substr(0, 2)) > 23 || std::stoi(t.substr(3, 2)) > 59)
    throw fields::invalid(tf, "格式为 HH:MM");
  r.runTime = t;
  r.dailyLimit = fields::whole(b, Field("dailyLimit", "每天处理数量"), {.min = 1, .max = 1000, .message = "须为 1 到 1000 之间的整数"})
                     .value_or(50);
  r.enabled = fields::flag(b, Field("enabled", "启用")).value_or(true);
  return r;
}

// The day whose run a rule saved now no longer makes up: today's, once its time has passed.
std::optional<std::int64_t> passedDay(const std::string& runTime, std::int64_t now) {
  // Minutes since local midnight. At 10:15 this is 615: a rule for 03:00 (180) has passed and
  // today is returned, one for 11:00 (660) has not. The very minute of the run time counts as
  // passed.
  const std::int64_t minute = ((now + kLocalOffset) % kDay) / 60;
  if (minute >= minuteOf(runTime)) return localDay(now);
  return std::nullopt;
}

// Throws at the first unknown id. Games are looked up without a tenant, tags and owners within it,
// and a tag must also be of type distribution_tag, so an id of another dictionary type is refused.
void checkRefs(store::Db& db, const std::string& tenantId, const Criteria& c) {
  for (auto& g : c.gameIds)
    if (!query(db, "SELECT 1 FROM games WHERE id = ?", g).executeStep()) throw fields::invalid("所选游戏不存在");
  for (auto& t : c.tagIds)
    if (!query(db, "SELECT 1 FROM dictionary_items WHERE tenant_id = ? AND id = ? AND type = 'distribution_tag'", tenantId, t)
             .executeStep())
      throw fields::invalid("所选分发标签不存在");
  for (auto& o : c.ownerIds)
    if (!query(db, "SELECT 1 FROM memberships WHERE tenant_id = ? AND user_id = ?", tenantId, o).executeStep())
      throw fields::invalid("所选归属人不存在");
}

// Fills 13 placeholders in a row, from first to first + 12, in the column order shared by the
// INSERT and the UPDATE in saveRule. With first = 3 the next free one is 16, with first = 1 it is
// 14. A new column has to be added in both statements and here.
void bindRule(store::Statement& st, int first, const Rule& r) {
  // A missing bound is stored as NULL, which optInt reads back as an empty optional.
  auto opt = [&](int i, const std::optional<std::int64_t>& v) {
    if (v) st.bind(i, *v);
    else st.bind(i);
  };
  st.bind(first, json(r.criteria.gameIds).dump());
  st.bind(first + 1, json(r.criteria.tagIds).dump());
  opt(first + 2, r.criteria.minPrice);
  opt(first + 3, r.criteria.maxPrice);
  // run_minute is derived from runTime here and stored beside it, so the two stay in step.
  // dueRules compares the number and never parses the text.
  store::bindAll(st, first + 4, r.criteria.basis, r.criteria.batchType, r.criteria.waitDays, r.percent,
                 r.criteria.minProfitRate, r.runTime, static_cast<std::int64_t>(minuteOf(r.runTime)), r.dailyLimit,
                 r.enabled ? 1 : 0);
}

http::Response listRules(app::Call& c) {
  const auto now = c.app().clock().now();
  const std::string tenant = c.tenantId();
  const auto gameId = c.query("gameId").value_or("");
  const auto enabled = c.query("enabled").value_or("");
  return c.app().db().read([&](store::Db& db) {
    json items = json::array();
    auto st = query(db, std::string("SELECT ") + kRuleCols + " FROM pricing_rules WHERE tenant_id = ? ORDER BY created_at DESC, rowid DESC",
                    tenant);
    std::vector<Rule> rules;
    while (st.executeStep()) rules.push_back(readRule(st));
    for (auto& r : rules) {
      // Both filters come before ruleJson, which spares the name and count queries for rules that
      // are dropped. The game is compared here because game_ids is one JSON text in its column.
      if (!gameId.empty() && std::find(r.criteria.gameIds.begin(), r.criteria.gameIds.end(), gameId) == r.criteria.gameIds.end())
        continue;
      // A value other than "true" or "false", the empty one included, filters nothing.
      if ((enabled == "true" && !r.enabled) || (enabled == "false" && r.enabled)) continue;
      items.push_back(ruleJson(db, tenant, r, now));
    }
    const auto n = static_cast<std::int64_t>(items.size());
    return http::Response::ok({{"items", items}, {"total", n}});
  });
}

// Serves create and update. The body is checked in full before the write begins; the references
// and the existing rule are checked inside it, ahead of the first change.
http::Response saveRule(app::Call& c, bool create) {
  Rule r = ruleOf(c.body());
  const auto now = c.app().clock().now();
  const std::string tenant = c.tenantId();
  return c.app().db().write([&](store::Db& db) {
    checkRefs(db, tenant, r.criteria);
    const auto passed = passedDay(r.runTime, now);
    if (create) {
      r.id = "pr_" + util::randomHex(8);
      store::Statement st(db,
                          "INSERT INTO pricing_rules (id, tenant_id, game_ids, tag_ids, min_price_cents, max_price_cents, "
                          "basis, batch_type, wait_days, percent, min_profit_rate, run_time, run_minute, daily_limit, "
                          "enabled, last_run_day, created_by, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                          "?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
      store::bindAll(st, 1, r.id, tenant);
      bindRule(st, 3, r);
      // A rule for 03:00 created at 10:15 starts with today as its last run day, so dueRules
      // passes over it until tomorrow. One for 11:00 starts with NULL and is due today.
      if (passed) st.bind(16, *passed);
      else st.bind(16);
      store::bindAll(st, 17, c.principal().userId, now, now);
      st.exec();
    } else {
      r.id = c.param("id");
      // Loaded before the UPDATE for two reasons: to answer not found, and to keep the old run
      // time, which is compared below once the row holds the new one.
      auto old = loadRule(db, tenant, r.id);
      if (!old) throw http::notFound("定时降价规则不存在或已被删除");
      store::Statement st(db,
                          "UPDATE pricing_rules SET game_ids = ?, tag_ids = ?, min_price_cents = ?, max_price_cents = ?, "
                          "basis = ?, batch_type = ?, wait_days = ?, percent = ?, min_profit_rate = ?, run_time = ?, "
                          "run_minute = ?, daily_limit = ?, enabled = ?, updated_at = ? WHERE tenant_id = ? AND id = ?");
      // Takes placeholders 1 to 13, leaving 14 to 16 for the time, the tenant and the id.
      bindRule(st, 1, r);
      store::bindAll(st, 14, now, tenant, r.id);
      st.exec();
      // a time moved to one already past today waits for tomorrow
      if (passed && old->runTime != r.runTime)
        exec(db, "UPDATE pricing_rules SET last_run_day = ? WHERE id = ? AND (last_run_day IS NULL OR last_run_day < ?)",
             *passed, r.id, *passed);
    }
    c.audit(create ? "auto-pricing.rule.create" : "auto-pricing.rule.update", r.id);
    // Read back instead of answering from r, because r comes from the body and knows nothing of
    // the last run's time and count, which an update leaves in the row.
    auto saved = loadRule(db, tenant, r.id);
    const json answer = ruleJson(db, tenant, *saved, now);
    return create ? http::Response::created(answer) : http::Response::ok(answer);
  });
}

http::Response switchRule(app::Call& c) {
  const json& b = http::body::object(c.body());
  const auto enabled = fields::flag(b, Field("enabled", "启用"));
  // Here the flag is required, whereas ruleOf takes a missing one as on.
  if (!enabled) throw fields::invalid("请选择启用或停用");
  const auto now = c.app().clock().now();
  const std::string tenant = c.tenantId(), id = c.param("id");
  return c.app().db().write([&](store::Db& db) {
    auto r = loadRule(db, tenant, id);
    if (!r) throw http::notFound("定时降价规则不存在或已被删除");
    // The id is enough here, as loadRule has just tied it to the tenant. r keeps the state from
    // before this update, which the next check needs to tell a real switch-on from a repeated one.
    exec(db, "UPDATE pricing_rules SET enabled = ?, updated_at = ? WHERE id = ?", *enabled ? 1 : 0, now, id);
    // switched on after its time: from tomorrow on
    if (*enabled && !r->enabled)
      if (auto passed = passedDay(r->runTime, now))
        exec(db, "UPDATE pricing_rules SET last_run_day = ? WHERE id = ? AND (last_run_day IS NULL OR last_run_day < ?)",
             *passed, id, *passed);
    c.audit("auto-pricing.rule.switch", id, {{"enabled", *enabled}});
    return http::Response::ok({{"id", id}, {"enabled", *enabled}});
  });
}

http::Response deleteRule(app::Call& c) {
  const std::string tenant = c.tenantId(), id = c.param("id");
  return c.app().db().write([&](store::Db& db) {
    // exec answers the number of rows changed, so zero means the id is unknown in this tenant. No
    // separate lookup is needed.
    if (exec(db, "DELETE FROM pricing_rules WHERE tenant_id = ? AND id = ?", tenant, id) == 0)
      throw http::notFound("定时降价规则不存在或已被删除");
    c.audit("auto-pricing.rule.delete", id);
    return http::Response::ok({{"id", id}});
  });
}

// ---- batches --------------------------------------------------------------------------------

std::int64_t todayRuns(store::Db& db, const std::string& tenantId, std::int64_t now) {
  auto st = query(db, "SELECT runs FROM pricing_batch_days WHERE tenant_id = ? AND day = ?", tenantId, localDay(now));
  return st.executeStep() ? st.getColumn(0).getInt64() : 0;
}

http::Response listBatches(app::Call& c) {
  const auto now = c.app().clock().now();
  const std::string tenant = c.tenantId();
  const auto gameId = c.query("gameId").value_or(""), ownerId = c.query("ownerId").value_or("");
  return c.app().db().read([&](store::Db& db) {
    json items = json::array();
    // The newest 500 batches are fetched, and the two filters below then work on those rows. The
    // column numbers used further down follow the order of this SELECT.
    auto st = query(db,
                    "SELECT id, created_at, game_ids, owner_ids, tag_ids, min_price_cents, max_price_cents, wait_days, "
                    "amount_cents, min_profit_rate, basis, batch_type, count, operator FROM pricing_batches WHERE "
                    "tenant_id = ? ORDER BY created_at DESC, rowid DESC LIMIT 500",
                    tenant);
    while (st.executeStep()) {
      const auto games = ids(st.getColumn(2).getString()), owners = ids(st.getColumn(3).getString()),
                 tags = ids(st.getColumn(4).getString());
      if (!gameId.empty() && std::find(games.begin(), games.end(), gameId) == games.end()) continue;
      if (!ownerId.empty() && std::find(owners.begin(), owners.end(), ownerId) == owners.end()) continue;
      items.push_back({{"id", st.getColumn(0).getString()},
                       {"createdAt", util::isoTime(st.getColumn(1).getInt64())},
                       {"gameIds", games},
                       {"gameNames", gameNames(db, games)},
                       {"ownerIds", owners},
                       {"ownerNames", ownerNames(db, tenant, owners)},
                       {"distributionTagIds", tags},
                       {"distributionTagNames", tagNames(db, tenant, tags)},
                       {"minPrice", moneyText(st.getColumn(5))},
                       {"maxPrice", moneyText(st.getColumn(6))},
                       {"waitDays", st.getColumn(7).getInt64()},
                       {"amount", moneyText(st.getColumn(8))},
                       {"minProfitRate", moneyText(st.getColumn(9))},
                       {"basis", st.getColumn(10).getString()},
                       {"batchType", st.getColumn(11).getString()},
                       {"count", st.getColumn(12).getInt64()},
                       {"operator", st.getColumn(13).getString()}});
    }
    // The runs used and the limit go out together, so what is left can be worked out: with 1 run
    // used of 3, 2 remain.
    return http::Response::ok({{"items", items},
                               {"todayRuns", todayRuns(db, tenant, now)},
                               {"dailyLimit", static_cast<std::int64_t>(kDailyBatches)}});
  });
}

// The order matters: input and references are checked first, so a faulty request takes nothing
// from the quota; then a run is taken, the prices are cut, and the batch is recorded with its
// count. A batch that reduces no account still uses up its run.
http::Response startBatch(app::Call& c) {
  const json& b = http::body::object(c.body());
  Criteria crit = criteriaOf(b, false, 0);
  const Field af("amount", "固定金额减价");
  const auto amount = moneyOf(b, af);
  // An absent amount has no default, unlike the other fields. Zero and negative amounts are turned
  // away next, so the cut lowers prices.
  if (!amount) throw fields::invalid(af, "须为金额，最多两位小数");
  if (*amount <= 0) throw fields::invalid(af, "须大于 0");
  const auto now = c.app().clock().now();
  const std::string tenant = c.tenantId(), who = operatorOf(c);
  return c.app().db().write([&](store::Db& db) {
    checkRefs(db, tenant, crit);
    // The quota is counted in one row per tenant and day: the row's lock orders concurrent
    // batches, also from other processes, and the condition refuses the one past the limit.
    const int taken = exec(db,
                           "INSERT INTO pricing_batch_days (tenant_id, day, runs) VALUES (?, ?, 1) ON CONFLICT (tenant_id, "
                           "day) DO UPDATE SET runs = pricing_batch_days.runs + 1 WHERE pricing_batch_days.runs < ?",
                           tenant, localDay(now), kDailyBatches);
    // With a limit of 3 the first batch inserts runs = 1, and the next two raise it to 2 and 3.
    // For the fourth 3 < 3 is false, no row changes and exec answers 0.
    if (taken == 0)
      throw http::conflict("PRICING_QUOTA_USED_UP", "为维持第三方平台稳定，每天最多执行 " + std::to_string(kDailyBatches) +
                                                        " 次，今天已用完，请明天再试");
    // Made before the cut, since the same id goes into the cut as its source and into the batch
    // row afterwards.
    const std::string id = "pb_" + util::randomHex(8);
    // Here value is in cents, while runRule gives hundredths of a percent; percent tells the two
    // apart. Unlike runRule, it sets skipReducedToday and gives no limit.
    Cut cut{.percent = false, .value = *amount, .skipReducedToday = true, .source = "batch", .sourceId = id,
            .operatorName = who};
    const int count = reduce(db, tenant, crit, cut, now);
    // Written after reduce, because the row holds the number of accounts reduced. The operator's
    // name is stored as text beside the id, so the list shows the name as it was at the time.
    store::Statement st(db,
                        "INSERT INTO pricing_batches (id, tenant_id, created_at, game_ids, owner_ids, tag_ids, "
                        "min_price_cents, max_price_cents, wait_days, amount_cents, min_profit_rate, basis, batch_type, "
                        "count, operator_id, operator) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    store::bindAll(st, 1, id, tenant, now, json(crit.gameIds).dump(), json(crit.ownerIds).dump(), json(crit.tagIds).dump());
    // The bounds may be NULL and are bound one by one as 7 and 8, between the runs 1 to 6 and 9 to
    // 16. The numbers must follow the column list above.
    if (crit.minPrice) st.bind(7, *crit.minPrice);
    else st.bind(7);
    if (crit.maxPrice) st.bind(8, *crit.maxPrice);
    else st.bind(8);
    store::bindAll(st, 9, crit.waitDays, *amount, crit.minProfitRate, crit.basis, crit.batchType,
                   static_cast<std::int64_t>(count), c.principal().userId, who);
    st.exec();
    c.audit("auto-pricing.batch", id, {{"count", count}});
    return http::Response::created({{"id", id}, {"count", count}});
  });
}

// ---- logs -----------------------------------------------------------------------------------

http::Response listLogs(app::Call& c) {
  const std::string tenant = c.tenantId();
  const auto page = c.page();
  const std::string keyword = fields::keyword(c.query("keyword").value_or(""));
  const auto from = fields::checkLocalDay(c.query("from").value_or(""), Field("from", "开始日期"));
  const auto to = fields::checkLocalDay(c.query("to").value_or(""), Field("to", "结束日期"));
  std::string where = " WHERE tenant_id = ?";
  // Each condition added to where puts its value here in the same step, so placeholders and values
  // keep the same order. The variant lets times be bound as integers and the rest as text.
  std::vector<std::variant<std::int64_t, std::string>> binds{tenant};
  if (!keyword.empty()) {
    std::string pattern = "%";
    for (char ch : keyword) {
      // Wildcards in the keyword are escaped so that they match themselves: A_1 becomes %A\_1% and
      // does not find AB1. The backslash is the escape character, so it is escaped too.
      if (ch == '%' || ch == '_' || ch == '\\') pattern += '\\';
      pattern += ch;
    }
    pattern += "%";
    where += " AND UPPER(number) LIKE UPPER(?) ESCAPE '\\'";
    binds.emplace_back(pattern);
  }
  if (from) {
    where += " AND created_at >= ?";
    binds.emplace_back(*from);
  }
  if (to) {
    where += " AND created_at < ?";
    // The end day is included: the limit is the start of the day after it, itself left out. With
    // from and to on the same day, that whole day is covered.
    binds.emplace_back(*to + kDay);
  }
  // Used for the count and for the page, so total goes by the same conditions as the items.
  // Returns the next free placeholder: 2 with the tenant alone, 5 with keyword, from and to.
  auto bindAllOf = [&](store::Statement& st) {
    int i = 1;
    for (auto& v : binds) std::visit([&](auto& x) { st.bind(i++, x); }, v);
    return i;
  };
  return c.app().db().read([&](store::Db& db) {
    std::int64_t total = 0;
    {
      store::Statement st(db, "SELECT COUNT(*) FROM pricing_logs" + where);
      bindAllOf(st);
      if (st.executeStep()) total = st.getColumn(0).getInt64();
    }
    json items = json::array();
    // Entries of the same second are ordered by id as well; without that their order could change
    // between requests, and a page could repeat or miss some.
    store::Statement st(db,
                        "SELECT id, number, game_name, old_price_cents, new_price_cents, stores, source, operator, "
                        "created_at FROM pricing_logs" +
                            where + " ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?");
    const int next = bindAllOf(st);
    store::bindAll(st, next, static_cast<std::int64_t>(page.pageSize), static_cast<std::int64_t>(page.offset()));
    while (st.executeStep()) {
      // Stored text that is not a JSON array is shown as an empty list of stores, and the log
      // entry itself is kept.
      const json stores = json::parse(st.getColumn(5).getString(), nullptr, false);
      items.push_back({{"id", std::to_string(st.getColumn(0).getInt64())},
                       {"number", st.getColumn(1).getString()},
                       {"gameName", st.getColumn(2).getString()},
                       {"oldPrice", moneyText(st.getColumn(3))},
                       {"newPrice", moneyText(st.getColumn(4))},
                       {"stores", stores.is_array() ? stores : json::array()},
                       {"source", st.getColumn(6).getString()},
                       {"operator", st.getColumn(7).getString()},
                       {"createdAt", util::isoTime(st.getColumn(8).getInt64())}});
    }
    return app::listResponse(items, total, page);
  });
}

}  // namespace

// Reading asks for the view permission, every change for manage. All routes are bound to the
// tenant workspace, as the handlers rely on c.tenantId(). POST and PUT on rules share saveRule and
// differ in its create flag.
void addRoutes(app::Api& api) {
  const auto T = app::Workspace::Tenant;
  const app::RouteOptions view{.permission = "auto-pricing.view", .workspace = T};
  const app::RouteOptions manage{.permission = "auto-pricing.manage", .workspace = T};
  api.get("/auto-pricing/rules", view, listRules);
  api.post("/auto-pricing/rules", manage, [](app::Call& c) { return saveRule(c, true); });
  api.put("/auto-pricing/rules/{id}", manage, [](app::Call& c) { return saveRule(c, false); });
  api.patch("/auto-pricing/rules/{id}", manage, switchRule);
  api.del("/auto-pricing/rules/{id}", manage, deleteRule);
  api.get("/auto-pricing/batches", view, listBatches);
  api.post("/auto-pricing/batches", manage, startBatch);
  api.get("/auto-pricing/logs", view, listLogs);
}

// ---- the scheduled run ----------------------------------------------------------------------

std::vector<DueRule> dueRules(store::Db& db, std::int64_t now) {
  // Worked out as in passedDay, so a saved rule and this check agree on when a time has passed.
  const std::int64_t minute = ((now + kLocalOffset) % kDay) / 60;
  std::vector<DueRule> due;
  // "At or before" lets a late check catch up: at 10:15 (615) a rule for 180 that last ran
  // yesterday is due, one for 660 is not. At local midnight the minute falls back to 0, so a turn
  // missed until then is not made up.
  auto st = query(db,
                  "SELECT tenant_id, id FROM pricing_rules WHERE enabled <> 0 AND run_minute <= ? AND (last_run_day IS "
                  "NULL OR last_run_day < ?) ORDER BY run_minute, created_at, id",
                  minute, localDay(now));
  while (st.executeStep()) due.push_back({st.getColumn(0).getString(), st.getColumn(1).getString()});
  return due;
}

// An empty result means the rule did not run: the day was taken, or the rule was switched off or
// deleted after dueRules listed it. A result of 0 means it ran and reduced nothing.
std::optional<int> runRule(store::Db& db, const DueRule& d, std::int64_t now) {
  const std::int64_t today = localDay(now);
  // claimed for today first: a second process, or a restart, finds the day taken
  if (exec(db,
           "UPDATE pricing_rules SET last_run_day = ? WHERE tenant_id = ? AND id = ? AND enabled <> 0 AND (last_run_day "
           "IS NULL OR last_run_day < ?)",
           today, d.tenantId, d.ruleId, today) == 0)
    return std::nullopt;
  // Loaded after the claim, so the run uses the rule as it stands now, not as it was when listed.
  auto r = loadRule(db, d.tenantId, d.ruleId);
  if (!r) return std::nullopt;
  Cut cut{.percent = true, .value = r->percent, .limit = r->dailyLimit, .source = "rule", .sourceId = r->id,
          .operatorName = "系统"};
  const int n = reduce(db, d.tenantId, r->criteria, cut, now);
  // Written once reduce has returned and shown in the rule list. Whether a rule is due depends on
  // last_run_day alone, not on these two.
  exec(db, "UPDATE pricing_rules SET last_run_at = ?, last_run_count = ? WHERE id = ?", now, static_cast<std::int64_t>(n),
       r->id);
  return n;
}

}  // namespace qc::pricing
