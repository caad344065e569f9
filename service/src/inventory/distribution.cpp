// Distribution: the stores an account can go to, the check of what listing needs, the withdrawal
// preview and the runs that become platform tasks; the named change of one listing.
#include "inventory/distribution.h"

#include <map>
#include <set>

#include "operator/entitlements.h"
#include "inventory/accounts.h"
#include "inventory/handlers.h"
#include "inventory/inventory.h"
#include "inventory/listings.h"
#include "tasks/tasks.h"
#include "util/clock.h"
#include "util/encoding.h"
#include "workbench/activities.h"

namespace qc::inventory {

using store::exec;
using store::query;

void changeListingFields(store::Db& db, const std::string& tenantId, const std::string& listingId, const json& fields,
                         std::int64_t now) {
  auto st = query(db, "SELECT account_rid, state, reason FROM game_account_listings WHERE tenant_id = ? AND id = ?", tenantId,
                  listingId);
  if (!st.executeStep()) return;
  changeListing(db, tenantId, listingId, {.state = st.getColumn(1).getString(), .reason = st.getColumn(2).getString(), .fields = fields},
                now);
}

void changeListing(store::Db& db, const std::string& tenantId, const std::string& listingId, const ListingChange& c,
                   std::int64_t now) {
  std::int64_t rid = 0;
  std::string wasState, wasReview, storeId;
  {
    auto st = query(db, "SELECT account_rid, state, review_result, store_id FROM game_account_listings WHERE tenant_id = ? AND id = ?",
                    tenantId, listingId);
    if (!st.executeStep()) return;
    rid = st.getColumn(0).getInt64();
    wasState = st.getColumn(1).getString();
    wasReview = st.getColumn(2).getString();
    storeId = st.getColumn(3).getString();
  }
  // The platform's review outcomes are the team's news.
  if (c.reviewResult && *c.reviewResult == "审核通过" && wasReview != "审核通过")
    workbench::recordActivity(db, rid, "approved", now, {.storeId = storeId});
  else if (c.state == "审核被拒" && wasState != "审核被拒")
    workbench::recordActivity(db, rid, "rejected", now, {.storeId = storeId, .detail = c.reason});
  exec(db, "UPDATE game_account_listings SET state = ?, reason = ? WHERE id = ?", c.state, c.reason, listingId);
  if (c.reviewResult) exec(db, "UPDATE game_account_listings SET review_result = ? WHERE id = ?", *c.reviewResult, listingId);
  if (c.externalId) exec(db, "UPDATE game_account_listings SET goods_no = ? WHERE id = ?", *c.externalId, listingId);
  ListingInput in;
  in.extra = c.fields;
  completeListing(db, listingId, in);
  refreshOnlineChannels(db, rid, now);
}

std::optional<ListingRef> listingRef(store::Db& db, const std::string& tenantId, const std::string& listingId) {
  auto st = query(db,
                  "SELECT l.id, a.id, l.store_id, l.channel_id, l.state, l.goods_no, l.account_rid, l.auth FROM "
                  "game_account_listings l JOIN game_accounts a ON a.rid = l.account_rid WHERE l.tenant_id = ? AND l.id = ?",
                  tenantId, listingId);
  if (!st.executeStep()) return std::nullopt;
  ListingRef r{st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
               st.getColumn(3).getString(), st.getColumn(4).getString(), st.getColumn(5).getString(),
               st.getColumn(6).getInt64(), nullptr};
  if (!st.getColumn(7).isNull()) r.auth = json::parse(st.getColumn(7).getString(), nullptr, false);
  if (r.auth.is_discarded()) r.auth = nullptr;
  return r;
}

json listingJson(store::Db& db, const std::string& tenantId, const std::string& listingId) {
  auto st = query(db,
                  "SELECT a.rid, a.status, a.sale_listing_id FROM game_account_listings l JOIN game_accounts a ON a.rid = "
                  "l.account_rid WHERE l.tenant_id = ? AND l.id = ?",
                  tenantId, listingId);
  if (!st.executeStep()) return nullptr;
  for (auto& l : listingsOf(db, tenantId, st.getColumn(0).getInt64(), st.getColumn(1).getString(), st.getColumn(2).getString()))
    if (l["id"] == listingId) return l;
  return nullptr;
}

std::string leadText(std::int64_t minutes) {
  return minutes % 60 == 0 ? std::to_string(minutes / 60) + " 小时" : std::to_string(minutes) + " 分钟";
}

std::string scheduleRefusal(std::int64_t at, std::int64_t now, std::int64_t leadMinutes) {
  if (at < now + leadMinutes * 60 - 60) return "预约时间最早为 " + leadText(leadMinutes) + "后";
  if (at > now + kScheduleMaxAheadSeconds) return "预约时间最晚为 7 天内";
  return {};
}

namespace {

struct Account {
  std::string id, number, gameId, status, accountStatus, recoveryStatus;
  std::int64_t rid = 0;
  std::optional<std::int64_t> price;
  json attributes;
};

std::vector<Account> loadAccounts(store::Db& db, const std::string& tenantId, const std::vector<std::string>& ids) {
  std::vector<Account> out;
  for (auto& id : ids) {
    auto a = loadAccount(db, tenantId, id);
    if (!a) throw http::notFound("账号不存在或已被删除");
    const auto& r = a->record;
    out.push_back({r.id, r.number, r.gameId, r.status, r.accountStatus, r.recoveryStatus, a->rid, r.price, r.attributes});
  }
  return out;
}

// Why the account cannot be listed at all, or empty.
std::string refusal(const Account& a) {
  if (a.accountStatus != "正常") return "账号为" + a.accountStatus + "，不能上架";
  if (a.recoveryStatus == "回收中") return "账号回收中，不能上架";
  if (a.status != "待上架" && a.status != "已上架") return "账号状态为「" + a.status + "」，不能上架";
  if (!a.price) return "未填写报价";
  return {};
}

bool blank(const json& v) {
  return v.is_null() || (v.is_string() && v.get<std::string>().empty()) || (v.is_array() && v.empty()) ||
         (v.is_object() && v.empty());
}

// The game's attributes required on listing that the account lacks.
json missingAttributes(store::Db& db, const Account& a) {
  json out = json::array();
  auto st = query(db,
                  "SELECT id, label, help_text FROM attribute_definitions WHERE game_id = ? AND required_on_listing <> 0 "
                  "AND enabled <> 0 ORDER BY sort_order, code",
                  a.gameId);
  while (st.executeStep()) {
    const std::string id = st.getColumn(0).getString();
    if (a.attributes.is_object() && a.attributes.contains(id) && !blank(a.attributes[id])) continue;
    const std::string help = st.getColumn(2).getString();
    out.push_back({{"label", st.getColumn(1).getString()}, {"hint", help.empty() ? "上架必填" : help}, {"store", false}});
  }
  return out;
}

struct Store {
  std::string id, name, notes, externalUserId, channelCode, channelName, accountType, iconUrl, connection, sellerPhone;
  bool enabled = true;
  json distribution;
};

std::vector<Store> loadStores(store::Db& db, const std::string& tenantId, const std::vector<std::string>& only = {}) {
  std::vector<Store> out;
  auto st = query(db,
                  "SELECT s.id, s.store_name, s.notes, s.external_user_id, s.channel_code, COALESCE(p.name, s.channel_code), "
                  "s.account_type, COALESCE(p.icon_url, ''), s.connection_status, s.seller_phone, s.enabled, s.distribution "
                  "FROM channel_accounts s LEFT JOIN trading_platforms p ON p.id = s.channel_code WHERE s.tenant_id = ? "
                  "ORDER BY s.channel_code, s.created_at, s.id",
                  tenantId);
  const std::set<std::string> wanted(only.begin(), only.end());
  while (st.executeStep()) {
    Store s{st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
            st.getColumn(3).getString(), st.getColumn(4).getString(), st.getColumn(5).getString(),
            st.getColumn(6).getString(), st.getColumn(7).getString(), st.getColumn(8).getString(),
            st.getColumn(9).getString(), st.getColumn(10).getInt64() != 0,
            json::parse(st.getColumn(11).getString(), nullptr, false)};
    if (s.distribution.is_discarded()) s.distribution = json::object();
    if (wanted.empty() || wanted.count(s.id)) out.push_back(std::move(s));
  }
  return out;
}

json storeJson(const Store& s) {
  return {{"id", s.id},           {"storeName", s.name},         {"notes", s.notes},
          {"externalUserId", s.externalUserId}, {"channelCode", s.channelCode}, {"channelName", s.channelName},
          {"accountType", s.accountType},       {"iconUrl", s.iconUrl},         {"connectionStatus", s.connection}};
}

// The store's own data a listing needs.
json missingStoreFields(const Store& s) {
  json out = json::array();
  if (s.externalUserId.empty())
    out.push_back({{"label", "平台用户ID"}, {"hint", "店铺在登录机登录后由平台返回，商品发布在该用户名下"}, {"store", true}});
  return out;
}

// Listings of the account in the store that are live (not withdrawn, not refused by the platform).
bool liveIn(store::Db& db, std::int64_t rid, const std::string& storeId) {
  auto st = query(db,
                  "SELECT COUNT(*) FROM game_account_listings WHERE account_rid = ? AND store_id = ? AND withdrawn_at IS "
                  "NULL AND state NOT IN ('推送失败', '审核被拒', '已下架', '已删除', '已退回')",
                  rid, storeId);
  st.executeStep();
  return st.getColumn(0).getInt64() > 0;
}

// A scheduled listing of the account in the store that has not run yet: its time.
std::optional<std::int64_t> scheduledIn(store::Db& db, const std::string& tenantId, const std::string& accountId,
                                        const std::string& storeId) {
  auto st = query(db,
                  "SELECT MIN(t.scheduled_at) FROM platform_tasks t JOIN platform_task_items i ON i.task_id = t.id WHERE "
                  "t.tenant_id = ? AND t.type = '上架' AND t.status = '排队' AND t.scheduled_at IS NOT NULL AND t.released = 0 "
                  "AND i.account_id = ? AND i.store_id = ? AND i.status = '排队'",
                  tenantId, accountId, storeId);
  if (!st.executeStep() || st.getColumn(0).isNull()) return std::nullopt;
  return st.getColumn(0).getInt64();
}

// An earlier product of the account in the store that can be put back: its listing and code.
struct Original {
  std::string listingId, code, reason;
};
std::optional<Original> originalIn(store::Db& db, std::int64_t rid, const std::string& storeId) {
  auto st = query(db,
                  "SELECT id, goods_no, external_code FROM game_account_listings WHERE account_rid = ? AND store_id = ? AND "
                  "withdrawn_at IS NOT NULL ORDER BY created_at DESC, id DESC LIMIT 1",
                  rid, storeId);
  if (!st.executeStep()) return std::nullopt;
  const std::string goods = st.getColumn(1).getString(), code = st.getColumn(2).getString();
  if (goods.empty()) return Original{st.getColumn(0).getString(), "", "原商品未在平台生成"};
  return Original{st.getColumn(0).getString(), code.empty() ? goods : code, ""};
}

std::vector<std::string> idsOf(const json& b, const char* field, const char* label) {
  auto ids = http::fields::idList(b, {field, label}, {.maxItems = 200});
  if (!ids || ids->empty()) throw http::fields::invalid(std::string("请选择") + label);
  return *ids;
}

json checkOf(store::Db& db, const std::string& tenantId, const std::vector<Account>& accounts, const std::vector<Store>& stores) {
  json items = json::array(), failures = json::array();
  std::map<std::string, json> accountFields;
  for (auto& a : accounts) {
    const std::string why = refusal(a);
    if (!why.empty()) failures.push_back({{"accountId", a.id}, {"number", a.number}, {"reason", why}});
    else accountFields[a.id] = missingAttributes(db, a);
  }
  for (auto& s : stores) {
    const json storeFields = missingStoreFields(s);
    int listed = 0, scheduled = 0;
    std::optional<std::int64_t> firstScheduled;
    json problems = json::array();
    for (auto& a : accounts) {
      if (liveIn(db, a.rid, s.id)) ++listed;
      if (auto at = scheduledIn(db, tenantId, a.id, s.id)) {
        ++scheduled;
        firstScheduled = firstScheduled ? std::min(*firstScheduled, *at) : *at;
      }
      auto f = accountFields.find(a.id);
      if (f == accountFields.end()) continue;
      json fields = f->second;
      for (auto& x : storeFields) fields.push_back(x);
      if (!fields.empty()) problems.push_back({{"accountId", a.id}, {"number", a.number}, {"reason", "资料不全"}, {"fields", fields}});
    }
    json item = {{"storeId", s.id}, {"listed", listed}, {"scheduled", scheduled}, {"problems", problems}};
    if (firstScheduled) item["scheduledAt"] = util::isoTime(*firstScheduled);
    if (accounts.size() == 1)
      if (auto o = originalIn(db, accounts[0].rid, s.id))
        item["original"] = o->code.empty() ? json{{"reason", o->reason}} : json{{"code", o->code}};
    items.push_back(std::move(item));
  }
  return {{"items", items}, {"failures", failures}};
}

}  // namespace

json distributionCheck(store::Db& db, const std::string& tenantId, const std::vector<std::string>& accountIds,
                       std::int64_t) {
  return checkOf(db, tenantId, loadAccounts(db, tenantId, accountIds), loadStores(db, tenantId));
}

namespace {

using app::Call;
using http::Response;

const std::map<std::string, std::string> kTypes = {{"list", "上架"}, {"delist", "下架"}, {"renovate", "翻新"}, {"sync", "同步"}};

bool mayRun(const Call& c, const std::string& action) {
  return c.can(action == "delist" ? "account.listing-withdraw" : "account.listing-create");
}

Response distribute(Call& c) {
  const json& b = http::body::object(c.body());
  const std::string action = http::body::str(b, "action");
  if (!kTypes.count(action)) throw http::invalidField("action", "应为 list、delist、renovate 或 sync");
  if (!mayRun(c, action)) throw http::forbidden();
  const auto accountIds = idsOf(b, "accountIds", "账号");
  const auto now = c.app().clock().now();
  std::optional<std::int64_t> scheduledAt;
  if (action == "list" && http::fields::sent(b, "scheduledAt")) {
    scheduledAt = http::fields::instant(b, {"scheduledAt", "预约时间"});
    if (const auto why = scheduleRefusal(*scheduledAt, now); !why.empty()) throw http::fields::invalid(why);
  }
  const std::string tenantId = c.tenantId(), by = operatorOf(c);
  return c.app().db().write([&](store::Db& db) {
    const auto accounts = loadAccounts(db, tenantId, accountIds);
    json failures = json::array();
    tasks::NewTask task{.tenantId = tenantId, .type = kTypes.at(action), .createdBy = by, .scheduledAt = scheduledAt};
    std::vector<std::int64_t> toList;
    if (action == "list") {
      const auto storeIds = idsOf(b, "storeIds", "店铺");
      const auto stores = loadStores(db, tenantId, storeIds);
      if (stores.size() != storeIds.size()) throw http::notFound("店铺不存在或已被删除");
      for (auto& s : stores)
        if (!s.enabled || s.connection != "verified")
          throw http::fields::invalid("店铺「" + (!s.name.empty() ? s.name : !s.notes.empty() ? s.notes : s.channelName) + "」未登录或已停用");
      const json check = checkOf(db, tenantId, accounts, stores);
      const json modes = b.contains("relistModes") && b["relistModes"].is_object() && accounts.size() == 1 ? b["relistModes"]
                                                                                                              : json::object();
      std::map<std::string, std::set<std::string>> incomplete;  // store → accounts with problems
      for (auto& item : check["items"])
        for (auto& p : item["problems"]) incomplete[item["storeId"]].insert(p["accountId"].get<std::string>());
      for (auto& f : check["failures"]) failures.push_back({{"number", f["number"]}, {"reason", f["reason"]}, {"partial", false}});
      for (auto& a : accounts) {
        if (!refusal(a).empty()) continue;
        int added = 0, skipped = 0;
        for (auto& s : stores) {
          if (incomplete[s.id].count(a.id)) {
            ++skipped;
            continue;
          }
          if (liveIn(db, a.rid, s.id) || scheduledIn(db, tenantId, a.id, s.id)) continue;  // already there: skipped
          std::string listingId;
          const auto original = originalIn(db, a.rid, s.id);
          ListingChange fresh{.state = "待推送", .fields = {{"pushError", ""}, {"relistError", ""}, {"withdrawnAt", nullptr}}};
          if (original && !original->code.empty() && modes.value(s.id, "original") == "original") {
            listingId = original->listingId;
          } else {
            listingId = "lst_" + util::randomHex(8);
            ListingInput in{.channelId = s.channelCode, .storeId = s.id, .state = "待推送"};
            addListing(db, tenantId, a.rid, listingId, in, now);
            fresh.externalId = "";
          }
          changeListing(db, tenantId, listingId, fresh, now);
          exec(db, "UPDATE game_account_listings SET listing_price_cents = ? WHERE id = ?", storeQuote(*a.price, s.distribution),
               listingId);
          task.items.push_back({.accountId = a.id, .storeId = s.id, .listingId = listingId});
          workbench::recordActivity(db, a.rid, "listing", now, {.actorId = c.principal().userId, .storeId = s.id});
          ++added;
        }
        if (skipped > 0)
          failures.push_back({{"number", a.number}, {"reason", "资料不全，" + std::to_string(skipped) + " 个店铺未上架"},
                              {"partial", added > 0}});
        if (added > 0 && !scheduledAt) toList.push_back(a.rid);
      }
    } else {
      for (auto& a : accounts) {
        if (a.status != "已上架" || a.accountStatus != "正常") {
          failures.push_back({{"number", a.number}, {"reason", "账号状态为「" + a.status + "」，不在架上"}, {"partial", false}});
          continue;
        }
        auto st = query(db,
                        "SELECT id, store_id, goods_no FROM game_account_listings WHERE account_rid = ? AND withdrawn_at IS "
                        "NULL AND store_id <> '' ORDER BY created_at",
                        a.rid);
        int n = 0;
        while (st.executeStep()) {
          if (action == "sync" && st.getColumn(2).getString().empty()) continue;
          task.items.push_back({.accountId = a.id, .storeId = st.getColumn(1).getString(), .listingId = st.getColumn(0).getString(),
                                .reason = action == "delist" ? "自动下架" : ""});
          ++n;
        }
        if (n == 0) failures.push_back({{"number", a.number}, {"reason", "没有在架的店铺记录"}, {"partial", false}});
      }
    }
    json made = json::array();
    if (!task.items.empty()) {
      const auto t = tasks::createTask(db, task, now);
      made.push_back({{"id", t.id}, {"code", t.code}, {"total", task.items.size()}});
      for (auto rid : toList) {
        auto a = query(db, "SELECT status FROM game_accounts WHERE rid = ?", rid);
        if (a.executeStep() && a.getColumn(0).getString() == "待上架") setStatus(db, rid, "已上架", now);
      }
    }
    return Response::ok({{"tasks", made}, {"failures", failures}});
  });
}

Response preview(Call& c) {
  const auto ids = idsOf(http::body::object(c.body()), "accountIds", "账号");
  return c.app().db().read([&](store::Db& db) {
    const auto accounts = loadAccounts(db, c.tenantId(), ids);
    std::map<std::string, json> byStore;
    std::set<std::string> affected;
    for (auto& a : accounts) {
      if (a.status != "已上架") continue;
      auto st = query(db,
                      "SELECT store_id, goods_no, external_code, sync_status FROM game_account_listings WHERE account_rid = ? "
                      "AND withdrawn_at IS NULL AND store_id <> '' ORDER BY created_at",
                      a.rid);
      while (st.executeStep()) {
        byStore[st.getColumn(0).getString()].push_back({{"externalId", st.getColumn(1).getString()},
                                                        {"externalCode", st.getColumn(2).getString()},
                                                        {"syncStatus", st.getColumn(3).getString()},
                                                        {"number", a.number}});
        affected.insert(a.id);
      }
    }
    json items = json::array();
    for (auto& s : loadStores(db, c.tenantId())) {
      auto it = byStore.find(s.id);
      if (it == byStore.end()) continue;
      json item = storeJson(s);
      item.erase("id");
      item.erase("connectionStatus");
      item["storeId"] = s.id;
      item["listings"] = it->second;
      items.push_back(std::move(item));
    }
    return Response::ok({{"accounts", affected.size()}, {"items", items}});
  });
}

}  // namespace

void distributionRoutes(app::Api& api) {
  const auto tenant = app::Workspace::Tenant;
  const app::RouteOptions distributing{.anyOf = {"account.listing-create", "account.listing-withdraw"}, .workspace = tenant};
  api.get("/game-accounts/distribute", distributing, [](Call& c) {
    return c.app().db().read([&](store::Db& db) {
      json items = json::array();
      for (auto& s : loadStores(db, c.tenantId()))
        if (s.enabled) items.push_back(storeJson(s));
      return Response::ok({{"items", items}, {"scheduleMinLeadMinutes", kScheduleMinLeadMinutes}});
    });
  });
  api.post("/game-accounts/distribute-check", {.permission = "account.listing-create", .workspace = tenant}, [](Call& c) {
    const auto ids = idsOf(http::body::object(c.body()), "accountIds", "账号");
    const auto now = c.app().clock().now();
    return Response::ok(c.app().db().read([&](store::Db& db) { return distributionCheck(db, c.tenantId(), ids, now); }));
  });
  api.post("/game-accounts/delist-preview", {.permission = "account.listing-withdraw", .workspace = tenant}, preview);
  // Recording listings is a feature of the subscription; what was listed stays visible without it.
  auto listingsOn = [](app::Handler h) {
    return [h](Call& c) {
      c.app().db().read([&](store::Db& db) { operator_::requireFeature(db, c.tenantId(), operator_::Feature::Listings); });
      return h(c);
    };
  };
  api.post("/game-accounts/distribute", distributing, listingsOn(distribute));
  api.post("/game-accounts/{id}/listings/{listingId}/actions/{action}", distributing, listingsOn(listingAction));
}

app::Module distributionModule() {
  app::Module m;
  m.name = "distribution";
  m.routes = distributionRoutes;
  m.todos = listingTodos;
  return m;
}

}  // namespace qc::inventory
