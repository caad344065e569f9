#include <algorithm>
#include <cmath>
#include <regex>
#include <mutex>
#include <set>

#include "inventory/credentials.h"
#include "inventory/entry.h"
#include "inventory/export.h"
#include "inventory/inventory.h"
#include "inventory/money.h"
#include "inventory/seed.h"
#include "inventory/store.h"
#include "inventory/usage.h"
#include "screenshots/screenshots.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::inventory {

using app::Call;
using http::Response;
using store::exec;
using store::query;

Viewer viewerOf(const Call& c) {
  const auto& p = c.principal();
  return {c.tenantId(), p.userId, p.isAdmin, p.can("account.cost")};
}

namespace {

struct PlatformRow {
  std::string id, name;
};
std::vector<PlatformRow> platforms(store::Db& db) {
  std::vector<PlatformRow> out;
  auto st = query(db, "SELECT id, name FROM trading_platforms WHERE enabled = 1 ORDER BY sort_order, id");
  while (st.executeStep()) out.push_back({st.getColumn(0).getString(), st.getColumn(1).getString()});
  return out;
}

// Accounts in stock: neither sold nor void.
bool inStock(const std::string& status, const std::string& condition) {
  return (status == "待上架" || status == "已上架" || status == "出售中") && condition != "作废号";
}

// One pass over the filtered rows, grouped by what decides each figure; the figures are summed
// from the groups, so the rows are read from the statistics index without evaluating per row.
json statistics(store::Db& db, const Viewer& v, const Query& q, std::int64_t now, std::int64_t& total) {
  const auto plats = platforms(db);
  SQLite::Statement st(db,
                       "SELECT a.list_state, a.status, a.account_status, a.online_channels, COUNT(*), SUM(a.cost_cents), "
                       "SUM(a.price_cents), SUM(a.stock_since), SUM(a.price_cents - a.cost_cents), "
                       "COUNT(a.price_cents - a.cost_cents) FROM game_accounts a WHERE " +
                           q.where + " GROUP BY a.list_state, a.status, a.account_status, a.online_channels");
  bindValues(st, q.binds);
  std::map<std::string, std::int64_t> counts;
  std::int64_t cost = 0, price = 0, inStockCount = 0, profit = 0, covered = 0;
  double ageSeconds = 0;
  std::vector<std::int64_t> online(plats.size(), 0);
  total = 0;
  while (st.executeStep()) {
    const std::int64_t n = st.getColumn(4).getInt64();
    counts[st.getColumn(0).getString()] += n;
    total += n;
    const std::string channels = st.getColumn(3).getString();
    for (std::size_t i = 0; i < plats.size(); ++i)
      if (channels.find("," + plats[i].id + ",") != std::string::npos) online[i] += n;
    if (!inStock(st.getColumn(1).getString(), st.getColumn(2).getString())) continue;
    cost += st.getColumn(5).getInt64();
    price += st.getColumn(6).getInt64();
    ageSeconds += double(now) * double(n) - st.getColumn(7).getDouble();
    inStockCount += n;
    profit += st.getColumn(8).getInt64();
    covered += st.getColumn(9).getInt64();
  }
  json statuses = json::array();
  for (auto& s : q.states) statuses.push_back({{"status", s}, {"count", counts.count(s) ? counts[s] : 0}});
  json onlineList = json::array();
  for (std::size_t i = 0; i < plats.size(); ++i)
    onlineList.push_back({{"channelId", plats[i].id}, {"channelName", plats[i].name}, {"count", online[i]}});
  json avg;
  if (inStockCount) avg = std::round(std::max(0.0, ageSeconds / 86400.0 / double(inStockCount)) * 10) / 10;
  json stats = {{"avgStockDays", avg}, {"statuses", std::move(statuses)}, {"online", std::move(onlineList)}};
  json out = {{"totalSellingPrice", formatCents(price)}, {"stats", std::move(stats)}};
  if (v.cost) {
    out["totalCost"] = formatCents(cost);
    out["stats"]["expectedProfit"] = formatCents(profit);
    out["stats"]["profitCovered"] = covered;
  }
  return out;
}

// Statistics per tenant, filter and permission, valid while the tenant's stamp is unchanged and
// within the minute (the stock age moves with the clock).
class StatsCache {
 public:
  std::optional<json> get(const std::string& key, std::int64_t& total) {
    std::lock_guard g(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    total = it->second.second;
    return it->second.first;
  }
  void put(const std::string& key, const json& stats, std::int64_t total) {
    std::lock_guard g(mu_);
    if (entries_.size() >= 512) entries_.clear();
    entries_[key] = {stats, total};
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::pair<json, std::int64_t>> entries_;
};

// The cache belongs to the service (App::state), not to the process.
json cachedStatistics(StatsCache& cache, store::Db& db, const Viewer& v, const Query& q, std::int64_t now, std::int64_t& total) {
  std::optional<std::int64_t> gen;
  {
    auto st = query(db, "SELECT gen FROM inventory_generations WHERE tenant_id = ?", v.tenantId);
    if (st.executeStep()) gen = st.getColumn(0).getInt64();
  }
  if (!gen) return statistics(db, v, q, now, total);
  std::string key = db.getFilename() + '\n' + v.tenantId + '\n' + std::to_string(*gen) + '\n' +
                    std::to_string(now / 60) + '\n' + (v.cost ? "c" : "-") + '\n' + q.where;
  for (auto& b : q.binds) {
    key += '\x1f';
    if (auto i = std::get_if<std::int64_t>(&b)) key += "i" + std::to_string(*i);
    else if (auto d = std::get_if<double>(&b)) key += "d" + std::to_string(*d);
    else key += "s" + std::get<std::string>(b);
  }
  // The states the figures are listed for are part of the answer too.
  for (auto& s : q.states) key += '\x1e' + s;
  if (auto hit = cache.get(key, total)) return *hit;
  json stats = statistics(db, v, q, now, total);
  cache.put(key, stats, total);
  return stats;
}

Params paramsOf(const Call& c) {
  Params p;
  for (auto& [k, v] : c.request().query) p.emplace(k, v);
  return p;
}

Response listAccounts(Call& c) {
  const Viewer v = viewerOf(c);
  const auto page = c.page(20, 100);
  const auto now = c.app().clock().now();
  const Params params = paramsOf(c);
  return c.app().db().read([&](store::Db& db) {
    // One snapshot: the count (perhaps kept from an earlier call under the same stock stamp)
    // and the page agree, which reading a page from the end relies on.
    SQLite::Transaction snapshot(db);
    const Query q = buildQuery(db, v, params, now);
    std::int64_t total = 0;
    json body = cachedStatistics(c.app().state<StatsCache>(), db, v, q, now, total);
    // A page past the middle is read backwards from the end of the order, so no page walks more
    // than half of the matches before its rows.
    const std::int64_t offset = page.offset();
    const bool fromEnd = offset < total && offset > total - offset;
    const std::int64_t limit = fromEnd ? std::min<std::int64_t>(page.pageSize, total - offset) : page.pageSize;
    const std::int64_t skip = fromEnd ? std::max<std::int64_t>(0, total - offset - page.pageSize) : offset;
    std::vector<std::int64_t> rids;
    SQLite::Statement st(db, pageSelect(q, fromEnd) + " LIMIT ? OFFSET ?");
    bindValues(st, q.binds);
    const int n = static_cast<int>(q.binds.size());
    st.bind(n + 1, static_cast<int64_t>(limit));
    st.bind(n + 2, static_cast<int64_t>(skip));
    while (st.executeStep()) rids.push_back(st.getColumn(0).getInt64());
    if (fromEnd) std::reverse(rids.begin(), rids.end());
    body["items"] = loadAccounts(db, v, rids, now, q.recoveryView);
    body["total"] = total;
    body["page"] = page.page;
    body["pageSize"] = page.pageSize;
    snapshot.commit();
    return Response::ok(body);
  });
}

struct Row {
  std::int64_t rid = 0, version = 0;
  std::string id, number, createdBy, accountStatus;
  std::optional<std::int64_t> price;
  json tags;
};

std::optional<Row> loadRow(store::Db& db, const std::string& tenant, const std::string& id) {
  auto st = query(db,
                  "SELECT rid, version, id, number, created_by, account_status, price_cents, tag_ids FROM game_accounts "
                  "WHERE tenant_id = ? AND id = ?",
                  tenant, id);
  if (!st.executeStep()) return std::nullopt;
  Row r;
  r.rid = st.getColumn(0).getInt64();
  r.version = st.getColumn(1).getInt64();
  r.id = st.getColumn(2).getString();
  r.number = st.getColumn(3).getString();
  r.createdBy = st.getColumn(4).getString();
  r.accountStatus = st.getColumn(5).getString();
  if (!st.getColumn(6).isNull()) r.price = st.getColumn(6).getInt64();
  r.tags = json::parse(st.getColumn(7).getString(), nullptr, false);
  if (!r.tags.is_array()) r.tags = json::array();
  return r;
}

bool mayEdit(const Viewer& v, const Row& r) { return v.admin || r.createdBy == v.actorId; }

bool dictionaryItem(store::Db& db, const std::string& tenant, const std::string& type, const std::string& id) {
  auto st = query(db,
                  "SELECT 1 FROM dictionary_items WHERE tenant_id = ? AND type = ? AND id = ? AND deleted_at IS NULL",
                  tenant, type, id);
  return st.executeStep();
}

std::vector<std::string> stringList(const json& body, const char* field) {
  if (!body.contains(field) || !body[field].is_array()) throw http::invalidField(field, "应为字符串列表");
  std::vector<std::string> out;
  for (auto& e : body[field]) {
    if (!e.is_string() || e.get<std::string>().empty()) throw http::invalidField(field, "应为字符串列表");
    if (std::find(out.begin(), out.end(), e.get<std::string>()) == out.end()) out.push_back(e.get<std::string>());
  }
  return out;
}

struct PriceChange {
  std::string mode;
  std::int64_t value = 0;  // cents for set/add, hundredths of a percent for percent
};

PriceChange priceChangeOf(const json& body) {
  if (!body.contains("priceChange") || !body["priceChange"].is_object())
    throw http::invalidField("priceChange", "请填写改价方式和数值");
  const json& pc = body["priceChange"];
  PriceChange p;
  p.mode = pc.value("mode", "");
  if (p.mode != "set" && p.mode != "add" && p.mode != "percent") throw http::invalidField("priceChange.mode", "改价方式无效");
  std::string raw = pc.contains("value") && pc["value"].is_string() ? util::trim(pc["value"].get<std::string>())
                    : pc.contains("value") && pc["value"].is_number() ? pc["value"].dump()
                                                                      : std::string();
  auto cents = parseCents(raw);
  if (!cents) throw http::invalidField("priceChange.value", "请输入最多两位小数的数值");
  if (p.mode == "set" && *cents < 0) throw http::invalidField("priceChange.value", "报价不能小于 0");
  if (p.mode == "percent" && *cents <= -10000) throw http::invalidField("priceChange.value", "降价比例须小于 100%");
  p.value = *cents;
  return p;
}

// The new price in cents, or a refusal reason.
std::variant<std::int64_t, std::string> applyPrice(const PriceChange& p, const std::optional<std::int64_t>& price) {
  if (p.mode == "set") return p.value;
  if (!price) return std::string("账号没有报价，不能按加减金额或百分比改价");
  std::int64_t next = 0;
  if (p.mode == "add") next = *price + p.value;
  else {
    const std::int64_t num = *price * (10000 + p.value);
    next = (num + 5000) / 10000;  // half up; num is never negative here
  }
  if (next < 0) return std::string("改价后报价不能小于 0");
  return next;
}

void bump(store::Db& db, std::int64_t rid, std::int64_t now) {
  exec(db, "UPDATE game_accounts SET version = version + 1, updated_at = ? WHERE rid = ?", now, rid);
}

Response batch(Call& c) {
  const Viewer v = viewerOf(c);
  const json& body = http::body::object(c.body());
  const auto now = c.app().clock().now();
  const bool tagScope = body.contains("distributionTagIds");
  c.audit("account.batch", "", {{"fields", app::fieldNames(body)}});
  return c.app().db().write([&](store::Db& db) {
    json items = json::array();
    auto fail = [&](const std::string& id, const std::string& number, const std::string& reason) {
      items.push_back({{"id", id}, {"number", number}, {"success", false}, {"reason", reason}});
    };
    auto ok = [&](const Row& r) { items.push_back({{"id", r.id}, {"number", r.number}, {"success", true}}); };

    if (tagScope) {
      for (const char* f : {"items", "tagIds", "tagMode", "distributionTagId"})
        if (body.contains(f)) throw http::badRequest("VALIDATION_ERROR", "按分发标签改价只能改报价");
      const auto tags = stringList(body, "distributionTagIds");
      if (tags.empty()) throw http::invalidField("distributionTagIds", "请选择分发标签");
      const PriceChange pc = priceChangeOf(body);
      std::string in;
      for (std::size_t i = 0; i < tags.size(); ++i) in += i ? ",?" : "?";
      std::string sql =
          "SELECT id FROM game_accounts WHERE tenant_id = ? AND distribution_tag_id IN (" + in +
          ") AND status IN ('待上架', '已上架') AND account_status <> '作废号'";
      if (!v.admin) sql += " AND created_by = ?";
      SQLite::Statement st(db, sql + " ORDER BY number");
      std::vector<SqlValue> binds = {v.tenantId};
      for (auto& t : tags) binds.push_back(t);
      if (!v.admin) binds.push_back(v.actorId);
      bindValues(st, binds);
      std::vector<std::string> ids;
      while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
      for (auto& id : ids) {
        auto r = loadRow(db, v.tenantId, id);
        auto next = applyPrice(pc, r->price);
        if (auto reason = std::get_if<std::string>(&next)) {
          fail(r->id, r->number, *reason);
          continue;
        }
        exec(db, "UPDATE game_accounts SET price_cents = ? WHERE rid = ?", std::get<std::int64_t>(next), r->rid);
        bump(db, r->rid, now);
        ok(*r);
      }
      return Response::ok({{"items", std::move(items)}});
    }

    if (!body.contains("items") || !body["items"].is_array() || body["items"].empty())
      throw http::invalidField("items", "请选择要修改的账号");
    if (body["items"].size() > 500) throw http::invalidField("items", "一次最多修改 500 个账号");
    const int ops = int(body.contains("priceChange")) + int(body.contains("tagMode") || body.contains("tagIds")) +
                    int(body.contains("distributionTagId"));
    if (ops != 1) throw http::badRequest("VALIDATION_ERROR", "请只选择一种批量修改：改价、账号标签或分发标签");

    std::optional<PriceChange> pc;
    std::string tagMode;
    std::vector<std::string> tagIds;
    std::optional<std::string> distribution;
    if (body.contains("priceChange")) pc = priceChangeOf(body);
    else if (body.contains("distributionTagId")) {
      if (!body["distributionTagId"].is_string()) throw http::invalidField("distributionTagId", "分发标签无效");
      distribution = body["distributionTagId"].get<std::string>();
      if (!distribution->empty() && !dictionaryItem(db, v.tenantId, "distribution_tag", *distribution))
        throw http::invalidField("distributionTagId", "分发标签不存在或已删除");
    } else {
      tagMode = body.value("tagMode", "");
      if (tagMode != "add" && tagMode != "remove" && tagMode != "set") throw http::invalidField("tagMode", "修改方式无效");
      tagIds = body.contains("tagIds") ? stringList(body, "tagIds") : std::vector<std::string>{};
      if (tagIds.empty() && tagMode != "set") throw http::invalidField("tagIds", "请选择账号标签");
      if (tagMode != "remove")
        for (auto& t : tagIds)
          if (!dictionaryItem(db, v.tenantId, "account_tag", t)) throw http::invalidField("tagIds", "账号标签不存在或已删除");
    }

    std::set<std::string> seen;
    for (auto& item : body["items"]) {
      if (!item.is_object() || !item.contains("id") || !item["id"].is_string())
        throw http::invalidField("items", "每一项都需要账号 id 和 version");
      const std::string id = item["id"];
      if (!seen.insert(id).second) continue;
      auto r = loadRow(db, v.tenantId, id);
      if (!r) {
        fail(id, "", "账号不存在或已被删除");
        continue;
      }
      if (!item.contains("version") || !item["version"].is_number_integer()) {
        fail(r->id, r->number, "缺少版本号，请刷新后重试");
        continue;
      }
      if (r->accountStatus == "作废号") {
        fail(r->id, r->number, "作废号不能修改");
        continue;
      }
      if (!mayEdit(v, *r)) {
        fail(r->id, r->number, "只能修改自己录入的账号");
        continue;
      }
      if (item["version"].get<std::int64_t>() != r->version) {
        fail(r->id, r->number, "账号已被他人修改，请刷新后重试");
        continue;
      }
      if (pc) {
        auto next = applyPrice(*pc, r->price);
        if (auto reason = std::get_if<std::string>(&next)) {
          fail(r->id, r->number, *reason);
          continue;
        }
        exec(db, "UPDATE game_accounts SET price_cents = ? WHERE rid = ?", std::get<std::int64_t>(next), r->rid);
      } else if (distribution) {
        exec(db, "UPDATE game_accounts SET distribution_tag_id = ? WHERE rid = ?", *distribution, r->rid);
      } else {
        std::vector<std::string> tags;
        if (tagMode != "set")
          for (auto& t : r->tags)
            if (t.is_string()) tags.push_back(t);
        if (tagMode == "remove")
          tags.erase(std::remove_if(tags.begin(), tags.end(),
                                    [&](const std::string& t) {
                                      return std::find(tagIds.begin(), tagIds.end(), t) != tagIds.end();
                                    }),
                     tags.end());
        else
          for (auto& t : tagIds)
            if (std::find(tags.begin(), tags.end(), t) == tags.end()) tags.push_back(t);
        exec(db, "UPDATE game_accounts SET tag_ids = ? WHERE rid = ?", json(tags).dump(), r->rid);
        indexTags(db, v.tenantId, r->rid, tags);
      }
      bump(db, r->rid, now);
      ok(*r);
    }
    return Response::ok({{"items", std::move(items)}});
  });
}

Response detail(Call& c) {
  const Viewer v = viewerOf(c);
  const auto now = c.app().clock().now();
  return c.app().db().read([&](store::Db& db) {
    auto rid = findAccount(db, v.tenantId, c.param("id"));
    if (!rid) throw http::notFound("账号不存在或已被删除");
    auto items = loadAccounts(db, v, {*rid}, now, true);
    return Response::ok({{"account", items.at(0)},
                         {"screenshots", screenshots::listForAccount(db, v.tenantId, c.param("id"))}});
  });
}

Response reveal(Call& c) {
  const Viewer v = viewerOf(c);
  const std::string key = c.app().credentialKey();
  return c.app().db().write([&](store::Db& db) {
    auto rid = findAccount(db, v.tenantId, c.param("id"));
    if (!rid) throw http::notFound("账号不存在或已被删除");
    auto st = query(db, "SELECT nonce, sealed FROM game_account_credentials WHERE account_rid = ?", *rid);
    if (!st.executeStep()) throw http::notFound("该账号没有保存密码");
    const auto nonce = st.getColumn(0);
    const auto box = st.getColumn(1);
    auto password = openSecret(key, std::string(static_cast<const char*>(nonce.getBlob()), nonce.getBytes()),
                               std::string(static_cast<const char*>(box.getBlob()), box.getBytes()));
    if (!password) throw std::runtime_error("credential cannot be opened with the key of this data directory");
    // Written before the answer leaves; if it cannot be written, the password is not shown.
    c.audit("account.credentials.reveal", c.param("id"));
    return Response::ok({{"password", *password}});
  });
}

// Saved views of the list, per user and workspace.
const std::regex& viewIdPattern() {
  static const std::regex re("^[A-Za-z0-9_-]{1,64}$");
  return re;
}

json viewsOf(store::Db& db, const std::string& user, const std::string& tenant) {
  json views = json::array();
  auto st = query(db,
                  "SELECT id, name, tab, filters, columns FROM account_views WHERE user_id = ? AND tenant_id = ? ORDER "
                  "BY position",
                  user, tenant);
  while (st.executeStep()) {
    json view = {{"id", st.getColumn(0).getString()},
                 {"name", st.getColumn(1).getString()},
                 {"tab", st.getColumn(2).getString()},
                 {"filters", json::parse(st.getColumn(3).getString())}};
    if (!st.getColumn(4).isNull()) view["columns"] = json::parse(st.getColumn(4).getString());
    views.push_back(std::move(view));
  }
  return views;
}

Response putViews(Call& c) {
  const Viewer v = viewerOf(c);
  const json& body = http::body::object(c.body());
  if (!body.contains("views") || !body["views"].is_array()) throw http::invalidField("views", "请提交常用筛选列表");
  const json& views = body["views"];
  if (views.size() > 200) throw http::invalidField("views", "常用筛选最多 200 个");
  struct View {
    std::string id, name, tab, filters;
    std::optional<std::string> columns;
  };
  std::vector<View> out;
  std::set<std::string> ids, names;
  for (auto& e : views) {
    if (!e.is_object()) throw http::invalidField("views", "常用筛选格式无效");
    View w;
    w.id = e.value("id", "");
    if (!std::regex_match(w.id, viewIdPattern()) || !ids.insert(w.id).second)
      throw http::invalidField("views", "常用筛选的编号无效或重复");
    w.name = util::trim(e.contains("name") && e["name"].is_string() ? e["name"].get<std::string>() : "");
    if (w.name.empty()) throw http::invalidField("name", "请填写名称");
    if (util::utf8Length(w.name) > 20) throw http::invalidField("name", "最多 20 个字");
    w.tab = e.value("tab", "");
    if (w.tab != "recovery" && w.tab != "manage" && w.tab != "sales" && w.tab != "after-sale")
      throw http::invalidField("tab", "页签无效");
    if (!names.insert(w.tab + '\n' + w.name).second) throw http::invalidField("name", "已有同名的常用筛选");
    if (!e.contains("filters") || !e["filters"].is_object() || e["filters"].size() > 100)
      throw http::invalidField("filters", "筛选条件格式无效");
    for (auto& [k, val] : e["filters"].items())
      if (k.empty() || k.size() > 100 || !val.is_string() || val.get<std::string>().size() > 4000)
        throw http::invalidField("filters", "筛选条件的值必须是文字");
    w.filters = e["filters"].dump();
    if (e.contains("columns") && !e["columns"].is_null()) {
      if (!e["columns"].is_array() || e["columns"].size() > 100) throw http::invalidField("columns", "表头列格式无效");
      for (auto& col : e["columns"])
        if (!col.is_string() || col.get<std::string>().size() > 64) throw http::invalidField("columns", "表头列格式无效");
      w.columns = e["columns"].dump();
    }
    out.push_back(std::move(w));
  }
  return c.app().db().write([&](store::Db& db) {
    exec(db, "DELETE FROM account_views WHERE user_id = ? AND tenant_id = ?", v.actorId, v.tenantId);
    int pos = 0;
    for (auto& w : out) {
      SQLite::Statement st(db,
                           "INSERT INTO account_views (user_id, tenant_id, position, id, name, tab, filters, columns) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
      store::bindAll(st, 1, v.actorId, v.tenantId, pos++, w.id, w.name, w.tab, w.filters, nullptr);
      if (w.columns) st.bind(8, *w.columns);
      st.exec();
    }
    return Response::ok({{"views", viewsOf(db, v.actorId, v.tenantId)}});
  });
}

void routes(app::Api& api) {
  const auto tenant = app::Workspace::Tenant;
  api.get("/game-accounts", {.permission = "account.view", .workspace = tenant}, listAccounts);
  api.get("/game-accounts/export", {.permission = "account.export", .workspace = tenant}, [](Call& c) {
    const Viewer v = viewerOf(c);
    return exportAccounts(c, v, paramsOf(c));
  });
  api.patch("/game-accounts/batch", {.permission = "account.batch", .workspace = tenant}, batch);
  api.post("/game-accounts", {.permission = "account.create", .workspace = tenant, .sealed = true}, createAccount);
  api.get("/game-accounts/intake-check", {.anyOf = {"account.create", "account.view"}, .workspace = tenant},
          intakeCheck);
  api.get("/game-accounts/{id}", {.permission = "account.view", .workspace = tenant}, detail);
  api.patch("/game-accounts/{id}", {.permission = "account.edit", .workspace = tenant, .sealed = true}, updateAccount);
  api.post("/game-accounts/{id}/credentials/reveal",
           {.permission = "account.credentials", .workspace = tenant, .replayable = false}, reveal);
  api.get("/navigation/account-views", {.permission = "account.view", .workspace = tenant}, [](Call& c) {
    const Viewer v = viewerOf(c);
    return Response::ok(
        {{"views", c.app().db().read([&](store::Db& db) { return viewsOf(db, v.actorId, v.tenantId); })}});
  });
  api.put("/navigation/account-views", {.permission = "account.view", .workspace = tenant}, putViews);
  api.get("/platforms", {.permission = "platforms.view"}, [](Call& c) {
    json items = json::array();
    c.app().db().read([&](store::Db& db) {
      for (auto& p : platforms(db)) items.push_back({{"id", p.id}, {"code", p.id}, {"name", p.name}});
    });
    return Response::ok({{"items", std::move(items)}});
  });
}

}  // namespace

std::vector<std::string> explainList(app::App& app, const std::string& tenantId, const std::string& queryString) {
  Params params;
  std::size_t i = 0;
  while (i <= queryString.size()) {
    auto j = queryString.find('&', i);
    if (j == std::string::npos) j = queryString.size();
    const std::string part = queryString.substr(i, j - i);
    if (!part.empty()) {
      auto eq = part.find('=');
      params.emplace(part.substr(0, eq), eq == std::string::npos ? std::string() : part.substr(eq + 1));
    }
    i = j + 1;
  }
  std::vector<std::string> lines;
  app.db().read([&](store::Db& db) {
    const Viewer v{tenantId, "", true, true};
    const Query q = buildQuery(db, v, params, app.clock().now());
    auto plan = [&](const std::string& title, const std::string& sql, std::vector<SqlValue> binds) {
      lines.push_back(title + ":");
      SQLite::Statement st(db, "EXPLAIN QUERY PLAN " + sql);
      bindValues(st, binds);
      while (st.executeStep()) lines.push_back("  " + st.getColumn(3).getString());
    };
    auto binds = q.binds;
    binds.push_back(std::int64_t{20});
    binds.push_back(std::int64_t{0});
    plan("page", pageSelect(q) + " LIMIT ? OFFSET ?",
         binds);
    plan("statistics",
         "SELECT a.list_state, a.status, a.account_status, a.online_channels, COUNT(*), SUM(a.cost_cents) FROM "
         "game_accounts a WHERE " + q.where + " GROUP BY a.list_state, a.status, a.account_status, a.online_channels",
         q.binds);
  });
  return lines;
}

app::Module module() {
  app::Module m;
  m.name = "inventory";
  m.identityFields = addUsage;
  m.migrations = [](store::Migrations& mig) { 
    mig.add("inventory", 1, migrationV1());
    mig.add("inventory", 2, migrationV2());
    mig.add("inventory", 3, migrationV3());
    mig.add("inventory", 4, migrationV4());
    mig.add("inventory", 5, migrationV5());
  };
  m.routes = routes;
  m.seed = seedInventory;
  return m;
}

}  // namespace qc::inventory
