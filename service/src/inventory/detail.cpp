#include <map>

#include "inventory/issues_parts.h"
#include "inventory/accounts.h"
#include "operator/entitlements.h"
#include "inventory/credentials.h"
#include "inventory/handlers.h"
#include "inventory/listings.h"
#include "inventory/money.h"
#include "screenshots/screenshots.h"
#include "util/clock.h"

namespace qc::inventory {

using app::Call;
using http::Response;
using store::exec;
using store::query;

namespace {

std::int64_t ridOr404(store::Db& db, const std::string& tenantId, const std::string& id) {
  auto rid = findAccount(db, tenantId, id);
  if (!rid) throw http::notFound("账号不存在或已被删除");
  return *rid;
}

// Names of the catalogue's ids the change log and the grid show.
struct Names {
  std::map<std::string, std::string> games, servers, dictionary;
  Names(store::Db& db, const std::string& tenantId) {
    auto g = query(db, "SELECT id, name FROM games");
    while (g.executeStep()) games[g.getColumn(0).getString()] = g.getColumn(1).getString();
    auto s = query(db, "SELECT id, name FROM game_servers");
    while (s.executeStep()) servers[s.getColumn(0).getString()] = s.getColumn(1).getString();
    auto d = query(db, "SELECT id, label FROM dictionary_items WHERE tenant_id = ?", tenantId);
    while (d.executeStep()) dictionary[d.getColumn(0).getString()] = d.getColumn(1).getString();
  }
  static std::string of(const std::map<std::string, std::string>& m, const std::string& id) {
    auto it = m.find(id);
    return it == m.end() ? id : it->second;
  }
};

// A logged value as the panel shows it; nullopt hides the change from this viewer.
std::optional<std::string> shownValue(const std::string& field, const store::Column& col, const Viewer& v,
                                      const Names& names) {
  if (col.isNull()) return std::string();
  const std::string raw = col.getString();
  if (field == "cost_cents" && !v.cost) return std::nullopt;
  if (field == "login_account") return v.credentials || raw.empty() ? raw : std::string("***");
  if (field == "cost_cents" || field == "price_cents") return raw.empty() ? raw : formatCents(std::stoll(raw));
  if (field == "rebind_at" || field == "recovery_paid_at" || field == "acquired_at")
    return raw.empty() ? raw : util::isoTime(std::stoll(raw));
  if (field == "negotiable") return std::string(raw == "1" ? "是" : "否");
  if (field == "game_id") return Names::of(names.games, raw);
  if (field == "server_id") return Names::of(names.servers, raw);
  if (field == "recovery_channel_id" || field == "distribution_tag_id") return Names::of(names.dictionary, raw);
  if (field == "tag_ids") {
    const json list = json::parse(raw, nullptr, false);
    std::string out;
    if (list.is_array())
      for (auto& t : list)
        if (t.is_string()) out += (out.empty() ? "" : "、") + Names::of(names.dictionary, t.get<std::string>());
    return out;
  }
  return raw;
}

}  // namespace

Response accountDetail(Call& c) {
  const Viewer v = viewerOf(c);
  const auto now = c.app().clock().now();
  return c.app().db().read([&](store::Db& db) {
    const std::int64_t rid = ridOr404(db, v.tenantId, c.param("id"));
    auto items = loadAccounts(db, v, {rid}, now, true);
    const json& account = items.at(0);
    return Response::ok({{"account", account},
                         {"listings", listingsOf(db, v.tenantId, rid, account["status"], account["saleListingId"])},
                         {"screenshots", screenshots::listForAccount(db, v.tenantId, c.param("id"))}});
  });
}

json dataSourcesOf(store::Db& db, const Viewer& v, std::int64_t rid) {
  const Names names(db, v.tenantId);
  json entry, fields = json::array(), listings = json::array(), changes = json::array();
  std::map<std::string, std::pair<std::string, std::int64_t>> lastChange;  // field → source, at
  {
    auto st = query(db,
                    "SELECT id, field, before_value, after_value, source, reason, operator, created_at FROM "
                    "game_account_changes WHERE account_rid = ? ORDER BY created_at DESC, id DESC LIMIT 200",
                    rid);
    while (st.executeStep()) {
      const std::string field = st.getColumn(1).getString();
      auto before = shownValue(field, st.getColumn(2), v, names);
      auto after = shownValue(field, st.getColumn(3), v, names);
      if (!before || !after) continue;
      const std::int64_t at = st.getColumn(7).getInt64();
      if (!lastChange.count(field)) lastChange[field] = {st.getColumn(4).getString(), at};
      changes.push_back({{"id", std::to_string(st.getColumn(0).getInt64())},
                         {"field", loggedFieldLabel(field)},
                         {"before", *before},
                         {"after", *after},
                         {"source", st.getColumn(4).getString()},
                         {"reason", st.getColumn(5).getString()},
                         {"operator", st.getColumn(6).getString()},
                         {"createdAt", util::isoTime(at)}});
    }
  }
  auto a = query(db,
                 "SELECT a.data_source, a.sync_source, a.created_by, a.created_at, a.acquired_at, a.cost_cents, "
                 "a.price_cents, a.login_account, a.server_id, COALESCE(u.display_name, u.username, a.created_by) FROM game_accounts a "
                 "LEFT JOIN users u ON u.id = a.created_by WHERE a.rid = ?",
                 rid);
  if (!a.executeStep()) throw http::notFound("账号不存在或已被删除");
  const std::string source = a.getColumn(0).getString();
  const std::string syncChannel = a.getColumn(1).getString();
  const std::int64_t createdAt = a.getColumn(3).getInt64();
  std::string channelName = syncChannel;
  {
    auto p = query(db, "SELECT name FROM trading_platforms WHERE id = ?", syncChannel);
    if (p.executeStep()) channelName = p.getColumn(0).getString();
  }
  std::string productCode;
  {
    auto p = query(db,
                   "SELECT goods_no, external_code FROM game_account_listings WHERE account_rid = ? AND channel_id = ? "
                   "ORDER BY created_at LIMIT 1",
                   rid, syncChannel);
    if (p.executeStep()) productCode = p.getColumn(1).getString().empty() ? p.getColumn(0).getString() : p.getColumn(1).getString();
  }
  entry = {{"source", source == "sync" ? "sync" : source},
           {"channelName", channelName},
           {"productCode", productCode},
           {"productId", productCode},
           {"syncedAt", util::isoTime(createdAt)},
           {"createdBy", a.getColumn(9).getString()},
           {"createdAt", util::isoTime(createdAt)}};
  // Where each value came from: its last logged change, else how the account came in.
  const std::string origin = source == "sync"        ? channelName + "同步"
                             : source == "cs"          ? "客服系统"
                             : syncChannel == "excel" ? "Excel 导入"
                                                      : "本地录入";
  auto field = [&](const char* key, const char* column, const char* label, json value) {
    const bool has = !(value.is_null() || (value.is_string() && value.get<std::string>().empty()));
    json f = {{"field", key}, {"label", label}, {"value", value}};
    if (auto it = lastChange.find(column); it != lastChange.end()) {
      f["source"] = it->second.first.empty() ? origin : it->second.first;
      f["at"] = util::isoTime(it->second.second);
    } else if (has) {
      f["source"] = origin;
      f["at"] = util::isoTime(createdAt);
    }
    fields.push_back(std::move(f));
  };
  auto cents = [&](int i) { return a.getColumn(i).isNull() ? json("") : json(formatCents(a.getColumn(i).getInt64())); };
  field("acquiredAt", "acquired_at", "真实入库时间",
        a.getColumn(4).isNull() ? json("") : json(util::isoTime(a.getColumn(4).getInt64())));
  if (v.cost) field("costPrice", "cost_cents", "回收价", cents(5));
  field("sellingPrice", "price_cents", "报价", cents(6));
  const std::string login = a.getColumn(7).getString();
  field("loginAccount", "login_account", "游戏账号", v.credentials || login.empty() ? login : std::string("***"));
  field("serverId", "server_id", "区服", Names::of(names.servers, a.getColumn(8).getString()));
  {
    auto st = query(db,
                    "SELECT l.id, COALESCE(NULLIF(s.store_name, ''), NULLIF(s.notes, ''), p.name, l.channel_id), "
                    "l.external_code, l.goods_no, l.unlinked_at, l.withdrawn_at, l.last_sync_at FROM "
                    "game_account_listings l LEFT JOIN trading_platforms p ON p.id = l.channel_id LEFT JOIN "
                    "channel_accounts s ON s.id = l.store_id AND s.tenant_id = l.tenant_id WHERE l.account_rid = ? AND "
                    "l.goods_no <> '' ORDER BY l.created_at DESC, l.id DESC",
                    rid);
    auto time = [&](int i) { return st.getColumn(i).isNull() ? json() : json(util::isoTime(st.getColumn(i).getInt64())); };
    while (st.executeStep())
      listings.push_back({{"id", st.getColumn(0).getString()},
                          {"storeName", st.getColumn(1).getString()},
                          {"externalCode", st.getColumn(2).getString()},
                          {"externalId", st.getColumn(3).getString()},
                          {"unlinkedAt", time(4)},
                          {"withdrawnAt", time(5)},
                          {"lastSyncedAt", time(6)}});
  }
  return {{"entry", entry}, {"fields", fields}, {"listings", listings}, {"changes", changes},
          {"issues", issues::accountIssueLog(db, v.tenantId, rid, v.cost)}};
}

json publicProductOf(store::Db& db, const std::string& tenantId, std::int64_t rid) {
  auto a = query(db, "SELECT id, game_id, product_title, product_description, attributes FROM game_accounts WHERE rid = ?",
                 rid);
  if (!a.executeStep()) throw http::notFound("账号不存在或已被删除");
  const std::string id = a.getColumn(0).getString(), game = a.getColumn(1).getString();
  json values = json::parse(a.getColumn(4).getString(), nullptr, false);
  if (!values.is_object()) values = json::object();
  std::map<std::string, std::string> options;
  {
    auto o = query(db, "SELECT id, label FROM attribute_options WHERE game_id = ?", game);
    while (o.executeStep()) options[o.getColumn(0).getString()] = o.getColumn(1).getString();
  }
  json attributes = json::array();
  auto d = query(db,
                 "SELECT d.id, d.label, d.unit, d.value_type FROM attribute_definitions d LEFT JOIN attribute_groups g ON "
                 "g.id = d.group_id WHERE d.game_id = ? AND d.is_public <> 0 AND d.enabled <> 0 ORDER BY "
                 "COALESCE(g.sort_order, -1), d.sort_order, d.id",
                 game);
  while (d.executeStep()) {
    const std::string def = d.getColumn(0).getString(), type = d.getColumn(3).getString();
    if (!values.contains(def) || values[def].is_null()) continue;
    json value = values[def];
    auto label = [&](const json& e) { return e.is_string() ? Names::of(options, e.get<std::string>()) : e.dump(); };
    json shown;
    if (value.is_array()) {
      shown = json::array();
      for (auto& e : value) shown.push_back(label(e));
    } else if (value.is_string() && type == "option") {
      shown = label(value);
    } else {
      shown = value;
    }
    attributes.push_back({{"label", d.getColumn(1).getString()}, {"displayValue", shown}, {"unit", d.getColumn(2).getString()}});
  }
  json shots = json::array();
  for (auto& s : screenshots::listForAccount(db, tenantId, id))
    if (s.value("purpose", "") == "cover" || s.value("purpose", "") == "product_detail")
      shots.push_back({{"id", s["id"]}, {"purpose", s["purpose"]}});
  return {{"productTitle", a.getColumn(2).getString()},
          {"productDescription", a.getColumn(3).getString()},
          {"attributes", attributes},
          {"screenshots", shots}};
}

Response accountDataSources(Call& c) {
  const Viewer v = viewerOf(c);
  return c.app().db().read([&](store::Db& db) {
    return Response::ok(dataSourcesOf(db, v, ridOr404(db, v.tenantId, c.param("id"))));
  });
}

Response accountPublicProduct(Call& c) {
  const Viewer v = viewerOf(c);
  return c.app().db().read([&](store::Db& db) {
    operator_::requireFeature(db, v.tenantId, operator_::Feature::PublicProduct);
    return Response::ok(publicProductOf(db, v.tenantId, ridOr404(db, v.tenantId, c.param("id"))));
  });
}

Response revealCredential(Call& c) {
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

}  // namespace qc::inventory
