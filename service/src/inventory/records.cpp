#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>
#include <unordered_map>

#include "catalogue/usage.h"
#include "inventory/accounts.h"
#include "inventory/credentials.h"
#include "inventory/money.h"
#include "inventory/store.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::inventory {

using store::exec;
using store::query;

void bindValues(SQLite::Statement& st, const std::vector<SqlValue>& values, int first) {
  int i = first;
  for (auto& v : values) {
    if (auto p = std::get_if<std::int64_t>(&v)) st.bind(i, static_cast<int64_t>(*p));
    else if (auto d = std::get_if<double>(&v)) st.bind(i, *d);
    else st.bind(i, std::get<std::string>(v));
    ++i;
  }
}

std::optional<std::int64_t> parseLocalDate(const std::string& ymd) { return http::fields::parseLocalDay(ymd); }

namespace {
std::string formatLocal(std::int64_t t, const char* fmt) {
  const std::time_t lt = static_cast<std::time_t>(t + kLocalOffset);
  std::tm tm{};
  gmtime_r(&lt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}
}  // namespace

std::string localDate(std::int64_t t) { return formatLocal(t, "%Y-%m-%d"); }
std::string localDateTime(std::int64_t t) { return formatLocal(t, "%Y-%m-%d %H:%M"); }

std::optional<std::int64_t> findAccount(store::Db& db, const std::string& tenantId, const std::string& id) {
  auto st = query(db, "SELECT rid FROM game_accounts WHERE tenant_id = ? AND id = ?", tenantId, id);
  if (!st.executeStep()) return std::nullopt;
  return st.getColumn(0).getInt64();
}

void indexSearch(store::Db& db, std::int64_t rid) {
  std::string body;
  {
    auto st = query(db,
                    "SELECT number, bound_phone, seller_phone, uid, login_account, product_title FROM game_accounts "
                    "WHERE rid = ?",
                    rid);
    if (!st.executeStep()) return;
    for (int i = 0; i < 6; ++i) {
      body += st.getColumn(i).getString();
      body += '\n';
    }
  }
  auto codes = query(db, "SELECT goods_no FROM game_account_listings WHERE account_rid = ? AND goods_no <> ''", rid);
  while (codes.executeStep()) body += codes.getColumn(0).getString() + '\n';
  exec(db, "DELETE FROM game_accounts_search WHERE rowid = ?", rid);
  exec(db, "INSERT INTO game_accounts_search (rowid, body) VALUES (?, ?)", rid, body);
}

void indexTags(store::Db& db, const std::string& tenantId, std::int64_t rid, const std::vector<std::string>& tags) {
  exec(db, "DELETE FROM game_account_tags WHERE account_rid = ?", rid);
  for (auto& t : tags)
    exec(db, "INSERT OR IGNORE INTO game_account_tags (tenant_id, tag_id, account_rid) VALUES (?, ?, ?)", tenantId, t,
         rid);
}

namespace {

void indexAttributes(store::Db& db, const AccountInput& a, std::int64_t rid, catalogue::AccountRefs& refs) {
  std::map<std::string, std::string> types;
  {
    auto st = query(db, "SELECT id, value_type FROM attribute_definitions WHERE game_id = ?", a.gameId);
    while (st.executeStep()) types[st.getColumn(0).getString()] = st.getColumn(1).getString();
  }
  auto add = [&](const std::string& def, const SqlValue& v) {
    SQLite::Statement st(db,
                         "INSERT INTO game_account_attrs (tenant_id, def_id, account_rid, value_text, value_num) VALUES "
                         "(?, ?, ?, ?, ?)");
    st.bind(1, a.tenantId);
    st.bind(2, def);
    st.bind(3, static_cast<int64_t>(rid));
    if (auto s = std::get_if<std::string>(&v)) st.bind(4, *s);
    else st.bind(5, std::get<double>(v));
    st.exec();
  };
  for (auto& [def, value] : a.attributes.items()) {
    if (value.is_null()) continue;
    refs.attributeIds.push_back(def);
    const std::string type = types.count(def) ? types[def] : "string";
    if (value.is_boolean()) add(def, std::string(value.get<bool>() ? "true" : "false"));
    else if (value.is_number()) add(def, value.get<double>());
    else if (value.is_array()) {
      for (auto& e : value)
        if (e.is_string()) {
          add(def, e.get<std::string>());
          if (type == "option_list") refs.optionIds.push_back(e.get<std::string>());
        }
    } else if (value.is_string()) {
      add(def, value.get<std::string>());
      if (type == "option") refs.optionIds.push_back(value.get<std::string>());
    }
  }
}

void indexCopies(store::Db& db, const AccountInput& a, std::int64_t rid) {
  catalogue::AccountRefs refs{a.gameId, a.accountType, a.serverId, {}, {}};
  indexAttributes(db, a, rid, refs);
  catalogue::setAccountRefs(db, a.tenantId, a.id, refs);
  indexTags(db, a.tenantId, rid, a.tagIds);
  indexSearch(db, rid);
}

}  // namespace

std::int64_t insertAccount(store::Db& db, const AccountInput& input, const std::string& credentialKey) {
  AccountInput a = input;
  deriveColumns(a);
  std::vector<const Column*> columns;
  std::string marks;
  for (auto& c : accountColumns()) {
    columns.push_back(&c);
    marks += ", ?";
  }
  SQLite::Statement st(db, "INSERT INTO game_accounts (version, " + accountSelectList() + ") VALUES (1" + marks + ")");
  bindColumns(st, a, columns, 1);
  st.exec();
  const std::int64_t rid = db.getLastInsertRowid();

  int k = 0;
  for (auto& l : a.listings) {
    SQLite::Statement ls(db,
                         "INSERT INTO game_account_listings (id, tenant_id, account_rid, channel_id, store_name, state, "
                         "reason, review_result, goods_no, platform_price_cents, listing_price_cents, created_at) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    store::bindAll(ls, 1, a.id + "-L" + std::to_string(++k), a.tenantId, rid, l.channelId, l.storeName, l.state,
                   l.reason, l.reviewResult, l.goodsNo, nullptr, nullptr, a.createdAt);
    if (l.platformPrice) ls.bind(10, static_cast<int64_t>(*l.platformPrice));
    if (l.listingPrice) ls.bind(11, static_cast<int64_t>(*l.listingPrice));
    ls.exec();
  }
  k = 0;
  for (auto& se : a.settlements)
    exec(db,
         "INSERT INTO recovery_settlements (id, tenant_id, account_rid, amount_cents, by_id, by_name, at, notes) VALUES "
         "(?, ?, ?, ?, ?, ?, ?, ?)",
         a.id + "-S" + std::to_string(++k), a.tenantId, rid, se.amount, se.byId, se.byName, se.at, se.notes);
  if (a.password && !a.password->empty()) storeCredential(db, rid, a.tenantId, credentialKey, *a.password);
  indexCopies(db, a, rid);
  return rid;
}

void reindexAccount(store::Db& db, const AccountInput& a, std::int64_t rid) {
  exec(db, "DELETE FROM game_account_attrs WHERE account_rid = ?", rid);
  indexCopies(db, a, rid);
}

void storeCredential(store::Db& db, std::int64_t rid, const std::string& tenantId, const std::string& credentialKey,
                     const std::string& password) {
  const Sealed sealed = sealSecret(credentialKey, password);
  SQLite::Statement cs(db,
                       "INSERT INTO game_account_credentials (account_rid, tenant_id, nonce, sealed) VALUES (?, ?, ?, ?) "
                       "ON CONFLICT (account_rid) DO UPDATE SET nonce = excluded.nonce, sealed = excluded.sealed");
  cs.bind(1, static_cast<int64_t>(rid));
  cs.bind(2, tenantId);
  cs.bind(3, sealed.nonce.data(), static_cast<int>(sealed.nonce.size()));
  cs.bind(4, sealed.box.data(), static_cast<int>(sealed.box.size()));
  cs.exec();
}

namespace {
std::string formatNumber(std::int64_t n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "A%05lld", static_cast<long long>(n));
  return buf;
}
}  // namespace

std::string nextNumber(store::Db& db, const std::string& tenantId) {
  std::int64_t last = 0;
  auto st = query(db, "SELECT last FROM inventory_numbers WHERE tenant_id = ?", tenantId);
  if (st.executeStep()) {
    last = st.getColumn(0).getInt64();
  } else {
    // First number since the data was (re)created: continue after the highest one in stock.
    auto all = query(db, "SELECT number FROM game_accounts WHERE tenant_id = ? AND number GLOB 'A[0-9]*'", tenantId);
    while (all.executeStep()) {
      const std::string n = all.getColumn(0).getString();
      if (n.size() > 19 || n.find_first_not_of("0123456789", 1) != std::string::npos) continue;
      last = std::max<std::int64_t>(last, std::stoll(n.substr(1)));
    }
  }
  // Other writers (imports, demo data) may have taken numbers past the counter.
  std::string number;
  do number = formatNumber(++last);
  while (query(db, "SELECT 1 FROM game_accounts WHERE tenant_id = ? AND number = ?", tenantId, number).executeStep());
  exec(db,
       "INSERT INTO inventory_numbers (tenant_id, last) VALUES (?, ?) ON CONFLICT (tenant_id) DO UPDATE SET last = "
       "excluded.last",
       tenantId, last);
  return number;
}

namespace {

json parsedOr(const std::string& text, json fallback) {
  if (text.empty()) return fallback;
  auto j = json::parse(text, nullptr, false);
  if (j.is_discarded()) return fallback;
  return j;
}

std::string moneyOr(const SQLite::Column& c) { return c.isNull() ? std::string() : formatCents(c.getInt64()); }

std::string inList(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
  return s;
}

}  // namespace

json loadAccounts(store::Db& db, const Viewer& v, const std::vector<std::int64_t>& rids, std::int64_t now,
                  bool recoveryView) {
  json out = json::array();
  if (rids.empty()) return out;
  std::vector<SqlValue> ids(rids.begin(), rids.end());
  const std::string in = inList(rids.size());

  std::map<std::string, std::string> platformNames;
  {
    auto st = query(db, "SELECT id, name FROM trading_platforms");
    while (st.executeStep()) platformNames[st.getColumn(0).getString()] = st.getColumn(1).getString();
  }
  auto platformName = [&](const std::string& id) {
    auto it = platformNames.find(id);
    return it == platformNames.end() ? id : it->second;
  };

  std::map<std::int64_t, json> channelStates, settlements;
  std::map<std::int64_t, std::vector<std::string>> listingChannels;
  {
    SQLite::Statement st(db,
                         "SELECT l.account_rid, l.channel_id, l.state, l.reason, l.platform_price_cents, "
                         "l.listing_price_cents FROM game_account_listings l LEFT JOIN trading_platforms p ON p.id = "
                         "l.channel_id WHERE l.account_rid IN (" + in + ") ORDER BY p.sort_order, l.created_at, l.id");
    bindValues(st, ids);
    while (st.executeStep()) {
      const auto rid = st.getColumn(0).getInt64();
      const std::string ch = st.getColumn(1).getString();
      json e = {{"channelId", ch}, {"channelName", platformName(ch)}, {"state", st.getColumn(2).getString()},
                {"reason", st.getColumn(3).getString()}, {"platformPrice", moneyOr(st.getColumn(4))},
                {"listingPrice", moneyOr(st.getColumn(5))}};
      if (!channelStates.count(rid)) channelStates[rid] = json::array();
      channelStates[rid].push_back(std::move(e));
      auto& lc = listingChannels[rid];
      if (std::find(lc.begin(), lc.end(), ch) == lc.end()) lc.push_back(ch);
    }
  }
  if (recoveryView && v.cost) {
    SQLite::Statement st(db,
                         "SELECT account_rid, id, amount_cents, by_id, by_name, at, notes FROM recovery_settlements "
                         "WHERE account_rid IN (" + in + ") ORDER BY at, id");
    bindValues(st, ids);
    while (st.executeStep()) {
      const auto rid = st.getColumn(0).getInt64();
      if (!settlements.count(rid)) settlements[rid] = json::array();
      settlements[rid].push_back({{"id", st.getColumn(1).getString()},
                                  {"amount", formatCents(st.getColumn(2).getInt64())},
                                  {"by", st.getColumn(3).getString()},
                                  {"byName", st.getColumn(4).getString()},
                                  {"at", util::isoTime(st.getColumn(5).getInt64())},
                                  {"notes", st.getColumn(6).getString()}});
    }
  }
  std::set<std::int64_t> withPassword;
  {
    SQLite::Statement st(db, "SELECT account_rid FROM game_account_credentials WHERE account_rid IN (" + in + ")");
    bindValues(st, ids);
    while (st.executeStep()) withPassword.insert(st.getColumn(0).getInt64());
  }

  SQLite::Statement st(db, R"SQL(SELECT a.*, g.name AS game_name, t.name AS type_name,
      CASE WHEN sp.name IS NOT NULL THEN sp.name || ' / ' || s.name ELSE s.name END AS server_name
    FROM game_accounts a
    LEFT JOIN games g ON g.id = a.game_id
    LEFT JOIN game_account_types t ON t.game_id = a.game_id AND t.code = a.account_type
    LEFT JOIN game_servers s ON s.id = a.server_id
    LEFT JOIN game_servers sp ON sp.id = s.parent_id AND s.parent_id <> ''
    WHERE a.rid IN ()SQL" + in + ")");
  bindValues(st, ids);
  std::map<std::int64_t, json> byRid;
  // Columns by name cost a string map lookup each; each name is resolved once per call.
  std::unordered_map<const char*, int> columnIndex;
  auto index = [&](const char* name) {
    auto it = columnIndex.find(name);
    if (it == columnIndex.end()) it = columnIndex.emplace(name, st.getColumnIndex(name)).first;
    return it->second;
  };
  while (st.executeStep()) {
    auto col = [&](const char* name) { return st.getColumn(index(name)); };
    auto str = [&](const char* name) { return st.getColumn(index(name)).getString(); };
    auto time = [&](const char* name) -> json {
      auto c = st.getColumn(index(name));
      return c.isNull() ? json() : json(util::isoTime(c.getInt64()));
    };
    const std::int64_t rid = col("rid").getInt64();
    json a = {
        {"id", str("id")},
        {"number", str("number")},
        {"version", col("version").getInt64()},
        {"createdBy", str("created_by")},
        {"gameId", str("game_id")},
        {"accountType", str("account_type")},
        {"serverId", str("server_id")},
        {"loginAccount", str("login_account")},
        {"hasPassword", withPassword.count(rid) > 0},
        {"uid", str("uid")},
        {"realNameStatus", str("real_name_status")},
        {"sellingPrice", moneyOr(col("price_cents"))},
        {"negotiable", col("negotiable").getInt() != 0},
        {"boundPhone", str("bound_phone")},
        {"sellerPhone", str("seller_phone")},
        {"recoveryEmployeeId", str("recovery_employee_id")},
        {"recoveryChannelId", str("recovery_channel_id")},
        {"recoveryPaidAt", time("recovery_paid_at")},
        {"distributionTagId", str("distribution_tag_id")},
        {"tagIds", parsedOr(str("tag_ids"), json::array())},
        {"productTitle", str("product_title")},
        {"productDescription", str("product_description")},
        {"notes", str("notes")},
        {"gameAttributes", parsedOr(str("attributes"), json::object())},
        {"status", str("status")},
        {"accountStatus", str("account_status")},
        {"problemReason", str("problem_reason")},
        {"voidReason", str("void_reason")},
        {"voidSource", str("void_source")},
        {"mergedInto", str("merged_into")},
        {"recoveryStatus", str("recovery_status")},
        {"saleListingId", str("sale_listing_id")},
        {"channelStates", channelStates.count(rid) ? std::move(channelStates[rid]) : json::array()},
        {"listingChannelIds", listingChannels.count(rid) ? json(listingChannels[rid]) : json::array()},
        {"pendingDelistChannelIds", parsedOr(str("pending_delist"), json::array())},
        {"listedAt", time("listed_at")},
        {"acquiredAt", time("acquired_at")},
        {"stockedAt", time("stocked_at")},
        {"createdAt", time("created_at")},
        {"updatedAt", time("updated_at")},
        {"dataSource", str("data_source")},
        {"syncSource", str("sync_source")},
        {"organizeTypes", parsedOr(str("organize_types"), json::array())},
        {"coverScreenshotId", str("cover_screenshot_id")},
    };
    if (!col("game_name").isNull()) a["gameName"] = str("game_name");
    if (!col("type_name").isNull()) a["accountTypeName"] = str("type_name");
    if (!col("server_name").isNull()) a["serverName"] = str("server_name");
    if (v.cost) a["costPrice"] = moneyOr(col("cost_cents"));
    if (auto rb = col("rebind_at"); !rb.isNull()) {
      const std::int64_t until = rb.getInt64() + kRebindCooldownDays * 86400;
      a["rebindAt"] = util::isoTime(rb.getInt64());
      a["rebindCooldownUntil"] = localDate(until);
      a["rebindCooldownDays"] = until > now ? (until - now + 86399) / 86400 : 0;
    }
    if (auto aso = col("after_sale_order"); !aso.isNull()) a["afterSaleOrder"] = parsedOr(aso.getString(), json());
    if (auto sl = col("scheduled_listing"); !sl.isNull()) a["scheduledListing"] = parsedOr(sl.getString(), json());
    if (!col("sale_listing_id").getString().empty() || !col("sale_price_cents").isNull()) {
      json sale = {{"salePrice", moneyOr(col("sale_price_cents"))},
                   {"orderNo", str("sale_order_no")},
                   {"channelName", str("sale_channel_id").empty() ? std::string() : platformName(str("sale_channel_id"))},
                   {"refundedAmount", moneyOr(col("sale_refunded_cents"))}};
      if (auto sold = col("sold_at"); !sold.isNull()) sale["soldAt"] = util::isoTime(sold.getInt64());
      if (v.cost && !col("sale_price_cents").isNull() && !col("cost_cents").isNull()) {
        const std::int64_t refunded = col("sale_refunded_cents").isNull() ? 0 : col("sale_refunded_cents").getInt64();
        sale["profit"] = formatCents(col("sale_price_cents").getInt64() - refunded - col("cost_cents").getInt64());
      }
      a["sale"] = std::move(sale);
    }
    if (recoveryView) {
      a["recoverySettleStatus"] = str("settle_status");
      if (v.cost) {
        const bool payable = !col("cost_cents").isNull();
        const std::int64_t paid = col("recovery_paid_cents").getInt64();
        json order = {{"payableAmount", payable ? formatCents(col("cost_cents").getInt64()) : std::string()},
                      {"paidAmount", formatCents(paid)},
                      {"unsettledAmount",
                       payable ? formatCents(std::max<std::int64_t>(0, col("cost_cents").getInt64() - paid)) : std::string()},
                      {"settlements", settlements.count(rid) ? std::move(settlements[rid]) : json::array()}};
        a["recoveryOrder"] = std::move(order);
      }
    }
    byRid[rid] = std::move(a);
  }
  for (auto rid : rids)
    if (byRid.count(rid)) out.push_back(std::move(byRid[rid]));
  return out;
}

}  // namespace qc::inventory
