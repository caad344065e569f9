/*
 * Keeps the listings of an account on the trading platforms: their extra columns, the state shown
 * for each, their price per store, and the log of changes to the account record. Two tables drive
 * much of it: one describes the listing columns for the migration, the reader and the writer, the
 * other names the account fields that the log triggers watch. A listing's state and reason are
 * written first and its detailed fields are then derived from them in SQL; platformState goes the
 * other way when reading. A new account price is turned into a quote per store and, for listings
 * on the shelf, pushed to the platform before it is recorded.
 */
#include "inventory/listings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>

#include "inventory/issues.h"
#include "inventory/money.h"
#include "inventory/states.h"
#include "util/clock.h"

namespace qc::inventory {

using store::exec;
using store::query;

namespace {

// Decides a field's SQL type in sqlType, how listingsOf turns it into JSON and how completeListing
// binds it.
enum class Kind { Text, Int, Time, Json, Flag };
// Pairs a database column with the JSON key under which listingsOf returns it and completeListing
// accepts it.
struct ListingColumn {
  const char* name;
  const char* key;
  Kind kind;
};
// The fields of a listing beyond the columns the list reads (goods_no is `externalId`).
const std::vector<ListingColumn>& listingColumns() {
  // An entry added here also changes the SQL of migrationV7, while listingsOf selects each of
  // these columns from whatever database it reads, so the column must exist there. Names go into
  // SQL unquoted and have to be plain identifiers.
  static const std::vector<ListingColumn> c = {
      {"external_code", "externalCode", Kind::Text},     {"external_url", "externalUrl", Kind::Text},
      {"sync_status", "syncStatus", Kind::Text},         {"publish_step", "publishStep", Kind::Text},
      {"publish_watch", "publishWatch", Kind::Json},     {"reject_reason", "rejectReason", Kind::Text},
      {"platform_views", "platformViews", Kind::Int},    {"platform_favorites", "platformFavorites", Kind::Int},
      {"submitted_at", "submittedAt", Kind::Time},       {"listed_at", "listedAt", Kind::Time},
      {"renovated_at", "renovatedAt", Kind::Time},       {"last_sync_at", "lastSyncAt", Kind::Time},
      {"withdrawn_at", "withdrawnAt", Kind::Time},       {"withdraw_reason", "withdrawReason", Kind::Text},
      {"relist_error", "relistError", Kind::Text},       {"push_error", "pushError", Kind::Text},
      {"sync_error", "syncError", Kind::Text},           {"platform_message", "platformMessage", Kind::Text},
      {"delist_error", "delistError", Kind::Text},       {"delist_failed_at", "delistFailedAt", Kind::Time},
      {"last_failure", "lastFailure", Kind::Json},       {"auth", "auth", Kind::Json},
      {"platform_can_auth", "platformCanAuth", Kind::Flag}, {"sale", "sale", Kind::Json},
      {"unlinked_at", "unlinkedAt", Kind::Time},
  };
  return c;
}

// Text is NOT NULL, so listingsOf can read it without a null check. The other kinds are nullable,
// and NULL there means the value is not set.
const char* sqlType(Kind k) {
  switch (k) {
    case Kind::Text: return "TEXT NOT NULL DEFAULT ''";
    case Kind::Json: return "TEXT";
    default: return "INTEGER";
  }
}

// The account fields whose changes are logged: column, label, how the value reads.
enum class Shown { Text, Money, Cost, Time, Flag, Login, Game, Server, Dictionary, Tags, Attributes };
struct LoggedField {
  const char* column;
  const char* label;
  Shown shown;
};
// The column names are built into the trigger text when the migration runs, so a change here alone
// does not alter a trigger that already exists. Labels are looked up at run time by
// loggedFieldLabel.
const std::vector<LoggedField>& loggedFields() {
  static const std::vector<LoggedField> f = {
      {"game_id", "游戏", Shown::Game},
      {"account_type", "账号类型", Shown::Text},
      {"server_id", "区服", Shown::Server},
      {"login_account", "游戏账号", Shown::Login},
      {"uid", "UID", Shown::Text},
      {"real_name_status", "实名状态", Shown::Text},
      {"cost_cents", "回收价", Shown::Cost},
      {"price_cents", "报价", Shown::Money},
      {"negotiable", "接受议价", Shown::Flag},
      {"bound_phone", "绑定手机", Shown::Text},
      {"seller_phone", "卖家手机", Shown::Text},
      {"rebind_at", "换绑时间", Shown::Time},
      {"recovery_employee_id", "回收客服", Shown::Text},
      {"recovery_channel_id", "收号渠道", Shown::Dictionary},
      {"recovery_paid_at", "收号付款时间", Shown::Time},
      {"distribution_tag_id", "分发标签", Shown::Dictionary},
      {"tag_ids", "账号标签", Shown::Tags},
      {"product_title", "商品标题", Shown::Text},
      {"product_description", "商品描述", Shown::Text},
      {"notes", "账号备注", Shown::Text},
      {"attributes", "游戏属性", Shown::Attributes},
      {"status", "流转状态", Shown::Text},
      {"account_status", "账号状态", Shown::Text},
      {"acquired_at", "真实入库时间", Shown::Time},
  };
  return f;
}

// Builds the INSERT for one field without an ending, so that SQLite can add a WHERE and PostgreSQL
// can wrap it in an IF. The one-row subselect with a LEFT JOIN yields a row even when no write
// context exists; source, reason and operator are then empty. Values are cast to text because
// numbers and texts share the same columns. The time is NEW.updated_at, so a writer must set
// updated_at in the same UPDATE for the entry to carry the right moment.
std::string logInsert(const LoggedField& f) {
  const std::string c = f.column;
  return "INSERT INTO game_account_changes (tenant_id, account_rid, field, before_value, after_value, source, reason, "
         "operator, created_at) SELECT NEW.tenant_id, NEW.rid, '" + c + "', CAST(OLD." + c + " AS TEXT), CAST(NEW." + c +
         " AS TEXT), COALESCE(x.source, ''), COALESCE(x.reason, ''), COALESCE(x.operator, ''), NEW.updated_at FROM "
         "(SELECT 1 AS one) o LEFT JOIN account_write_context x ON x.account_rid = NEW.rid";
}

// The fields a state of the list stands for, from the columns `state` and `reason`.
constexpr const char* kFromState = R"SQL(
  sync_status = CASE WHEN state IN ('已撤下', '审核被拒', '待下架', '下架失败', '重新上架失败', '审核通过') THEN '' ELSE state END,
  withdrawn_at = CASE WHEN state IN ('已撤下', '重新上架失败') THEN COALESCE(withdrawn_at, created_at) ELSE NULL END,
  withdraw_reason = CASE WHEN state = '已撤下' THEN reason ELSE '' END,
  relist_error = CASE WHEN state = '重新上架失败' THEN reason ELSE '' END,
  reject_reason = CASE WHEN state = '审核被拒' THEN reason ELSE '' END,
  delist_error = CASE WHEN state = '下架失败' THEN reason ELSE '' END,
  review_result = CASE WHEN state IN ('审核通过', '审核被拒') THEN state ELSE review_result END)SQL";

// After a change: the same, except that a withdrawal error stays until the listing is withdrawn
// or fails its withdrawal again (a later change of other fields, e.g. the failure record, keeps it).
constexpr const char* kAfterChange = R"SQL(
  sync_status = CASE WHEN state IN ('已撤下', '审核被拒', '待下架', '下架失败', '重新上架失败', '审核通过') THEN '' ELSE state END,
  withdrawn_at = CASE WHEN state IN ('已撤下', '重新上架失败') THEN COALESCE(withdrawn_at, created_at) ELSE NULL END,
  withdraw_reason = CASE WHEN state = '已撤下' THEN reason ELSE '' END,
  relist_error = CASE WHEN state = '重新上架失败' THEN reason ELSE '' END,
  reject_reason = CASE WHEN state = '审核被拒' THEN reason ELSE '' END,
  delist_error = CASE WHEN state = '下架失败' THEN reason WHEN state IN ('已撤下', '重新上架失败') THEN '' ELSE delist_error END,
  review_result = CASE WHEN state IN ('审核通过', '审核被拒') THEN state ELSE review_result END)SQL";

// The columns have to be added before the UPDATE that fills them. A row with state '审核被拒' and
// reason 'x' gets an empty sync_status, reject_reason 'x' and review_result '审核被拒', from which
// platformState gives back the same pair. A withdrawn row has no recorded time yet, so it takes
// created_at as its withdrawal time.
std::string commonStep() {
  std::string sql;
  for (auto& c : listingColumns())
    sql += std::string("ALTER TABLE game_account_listings ADD COLUMN ") + c.name + " " + sqlType(c.kind) + ";\n";
  // Listings written before knew only the state the list showed: the fields it stood for.
  sql += "UPDATE game_account_listings SET " + std::string(kFromState) + ";\n";
  sql += R"SQL(
CREATE TABLE game_account_changes (
  id INTEGER PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  account_rid INTEGER NOT NULL REFERENCES game_accounts(rid) ON DELETE CASCADE,
  field TEXT NOT NULL,
  before_value TEXT,
  after_value TEXT,
  source TEXT NOT NULL DEFAULT '',
  reason TEXT NOT NULL DEFAULT '',
  operator TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE INDEX game_account_changes_account ON game_account_changes (account_rid, created_at);
-- Who writes and why, for the duration of one write: the log's trigger reads it. A row lives only
-- inside its writer's transaction, so no other writer ever sees it.
CREATE TABLE account_write_context (
  account_rid INTEGER PRIMARY KEY,
  source TEXT NOT NULL DEFAULT '',
  reason TEXT NOT NULL DEFAULT '',
  operator TEXT NOT NULL DEFAULT ''
);
)SQL";
  return sql;
}

// The list for UPDATE OF: an UPDATE that sets none of these columns does not fire the trigger at
// all.
std::string columnsOfLog() {
  std::string s;
  for (auto& f : loggedFields()) s += std::string(s.empty() ? "" : ", ") + f.column;
  return s;
}

}  // namespace

// Every writer of the account record logs its changes, so the log is the record's UPDATE itself.
std::string migrationV7() {
  std::string sql = commonStep();
  // SQLite allows several statements in one trigger, so each field gets its own INSERT and one
  // UPDATE of three fields writes up to three entries. IS NOT compares NULL as a value: NULL to
  // 500 is logged, NULL to NULL is not, and neither is setting a column to the value it already
  // has.
  sql += "CREATE TRIGGER game_accounts_change_log AFTER UPDATE OF " + columnsOfLog() + " ON game_accounts BEGIN\n";
  for (auto& f : loggedFields())
    sql += "  " + logInsert(f) + " WHERE OLD." + f.column + " IS NOT NEW." + f.column + ";\n";
  sql += "END;\n";
  return sql;
}

std::string migrationV7Postgres() {
  // The shared step is written in SQLite's form and passed through the dialect; the trigger is
  // built separately because PostgreSQL needs a function for its body.
  std::string sql = store::Dialect{store::Engine::PostgreSQL}.ddl(commonStep());
  sql += "CREATE FUNCTION game_accounts_log_changes() RETURNS trigger LANGUAGE plpgsql AS $$\nBEGIN\n";
  // IS DISTINCT FROM is the counterpart of SQLite's IS NOT: it treats two NULLs as equal, where a
  // plain <> would give NULL and miss a change from or to NULL.
  for (auto& f : loggedFields())
    sql += std::string("  IF OLD.") + f.column + " IS DISTINCT FROM NEW." + f.column + " THEN\n    " + logInsert(f) +
           ";\n  END IF;\n";
  // The result of an AFTER row trigger is ignored, but the function still has to return something.
  sql += "  RETURN NULL;\nEND $$;\n";
  sql += "CREATE TRIGGER game_accounts_change_log AFTER UPDATE OF " + columnsOfLog() +
         " ON game_accounts FOR EACH ROW EXECUTE FUNCTION game_accounts_log_changes();\n";
  return sql;
}

// A column that is not in the table is shown under its own name.
std::string loggedFieldLabel(const std::string& column) {
  for (auto& f : loggedFields())
    if (column == f.column) return f.label;
  return column;
}

// Gives a store's price in cents: the account price times a percentage, plus a fixed markup. With
// price 12345, ratio 95 and markup "1.00" the product is 1172775, rounded to 11728, and the quote
// is 11828. Missing settings mean ratio 100 and markup 0, which leaves a positive price as it is.
std::int64_t storeQuote(std::int64_t priceCents, const json& distribution) {
  // Settings hold amounts in whole currency units, as text or as numbers, so 12 becomes 1200 and
  // 1.5 becomes 150, unlike priceCents, which is already in cents.
  auto cents = [](const json& v) -> std::optional<std::int64_t> {
    if (v.is_string()) return parseCents(v.get<std::string>());
    if (v.is_number_integer()) return v.get<std::int64_t>() * 100;
    if (v.is_number()) return static_cast<std::int64_t>(std::llround(v.get<double>() * 100));
    return std::nullopt;
  };
  // Ratios are whole percents: 95.6 counts as 96. A ratio that is not a JSON number, such as the
  // text "95", gives the fallback.
  auto ratioOf = [](const json& v, std::int64_t fallback) {
    if (v.is_number()) return static_cast<std::int64_t>(std::llround(v.get<double>()));
    return fallback;
  };
  const json d = distribution.is_object() ? distribution : json::object();
  std::int64_t ratio = ratioOf(d.value("ratio", json(100)), 100);
  std::int64_t markup = cents(d.value("markup", json("0.00"))).value_or(0);
  if (d.contains("priceRanges") && d["priceRanges"].is_array()) {
    for (auto& band : d["priceRanges"]) {
      if (!band.is_object()) continue;
      const auto min = cents(band.value("min", json("0"))).value_or(0);
      const json maxText = band.value("max", json(""));
      // An empty or null max leaves the band open at the top.
      const auto max = maxText.is_string() && maxText.get<std::string>().empty() ? std::nullopt : cents(maxText);
      // The lower bound belongs to the band and the upper one does not, so with bands 0 to 100 and
      // 100 to 200 a price of 10000 cents falls into the second.
      if (priceCents < min || (max && priceCents >= *max)) continue;
      // The first band that fits wins, so their order matters when they overlap. A band without a
      // ratio keeps the general one, but a band without a markup gets 0 and not the general
      // markup.
      ratio = ratioOf(band.value("ratio", json(ratio)), ratio);
      markup = cents(band.value("markup", json("0.00"))).value_or(0);
      break;
    }
  }
  const std::int64_t scaled = priceCents * ratio;
  // Division cuts towards zero, so half of the divisor is added first, on the side of the sign:
  // 150 becomes 2 and -150 becomes -2.
  const std::int64_t base = scaled >= 0 ? (scaled + 50) / 100 : -((-scaled + 50) / 100);
  // A negative markup can push the sum below zero; the quote stops at 0.
  return std::max<std::int64_t>(0, base + markup);
}

// True for a listing that is still open while its account is being sold through another one. A
// rejected listing is not on offer, so there is nothing to take down.
bool pendingWithdrawal(const ListingFacts& l, const std::string& accountStatus, const std::string& saleListingId) {
  return accountStatus == "出售中" && l.id != saleListingId && !l.withdrawn && l.reviewResult != "审核被拒";
}

// The order of the checks is the rule: a withdrawal outranks a pending one, which outranks a
// rejection, and the sync status comes last. An error text turns the first two into their failed
// variants.
PlatformState platformState(const ListingFacts& l, const std::string& accountStatus, const std::string& saleListingId) {
  if (l.withdrawn) return l.relistError.empty() ? PlatformState{"已撤下", l.withdrawReason} : PlatformState{"重新上架失败", l.relistError};
  if (pendingWithdrawal(l, accountStatus, saleListingId))
    return l.delistError.empty() ? PlatformState{"待下架", ""} : PlatformState{"下架失败", l.delistError};
  if (l.reviewResult == "审核被拒") return {"审核被拒", l.rejectReason};
  // When both errors are set, the push error is the one shown.
  const std::string reason = !l.pushError.empty() ? l.pushError : l.syncError;
  // The SQL that derives the fields stores an empty sync status for '审核通过', so empty reads as that
  // state here.
  return {l.syncStatus.empty() ? "审核通过" : l.syncStatus, reason};
}

// Reduces the listings to one entry per channel, the newest. Channels keep the order in which they
// first appear in rows, and a tie in creation time goes to the greater id, so the choice does not
// depend on the order of rows. The map points into rows, which must not change meanwhile.
json channelStatesOf(const std::vector<ListingRow>& rows, const std::string& accountStatus,
                     const std::string& saleListingId, const std::function<std::string(const std::string&)>& platformName) {
  std::vector<std::string> order;
  std::map<std::string, const ListingRow*> newest;
  for (auto& r : rows) {
    auto it = newest.find(r.channelId);
    if (it == newest.end()) {
      order.push_back(r.channelId);
      newest[r.channelId] = &r;
    } else if (r.createdAt > it->second->createdAt ||
               (r.createdAt == it->second->createdAt && r.facts.id > it->second->facts.id)) {
      it->second = &r;
    }
  }
  json out = json::array();
  for (auto& ch : order) {
    const ListingRow& r = *newest[ch];
    const PlatformState s = platformState(r.facts, accountStatus, saleListingId);
    json e = {{"channelId", ch},
              {"channelName", platformName(ch)},
              {"state", s.state},
              {"reason", s.reason},
              {"platformPrice", r.platformPrice ? formatCents(*r.platformPrice) : std::string()},
              {"listingPrice", r.listingPrice ? formatCents(*r.listingPrice) : std::string()}};
    if (!r.storeId.empty()) {
      e["storeId"] = r.storeId;
      e["storeName"] = r.storeName;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Returns the account's listings with the newest first. Nullable fields that hold NULL are left
// out of the JSON object, while Text fields are present even when empty.
json listingsOf(store::Db& db, const std::string& tenantId, std::int64_t rid, const std::string& accountStatus,
                const std::string& saleListingId) {
  std::string cols;
  for (auto& c : listingColumns()) cols += std::string(", l.") + c.name;
  // Platform and store are LEFT JOINs, so a listing whose store or platform row is gone still
  // appears, with the channel id as its channel name. The tenant condition on the store keeps
  // another tenant's store name out.
  auto st = query(db,
                  "SELECT l.id, l.store_id, l.channel_id, COALESCE(p.name, l.channel_id), COALESCE(s.store_name, ''), "
                  "COALESCE(s.notes, ''), l.goods_no, l.review_result, l.listing_price_cents, l.platform_price_cents, "
                  "l.created_at" + cols +
                      " FROM game_account_listings l LEFT JOIN trading_platforms p ON p.id = l.channel_id "
                      "LEFT JOIN channel_accounts s ON s.id = l.store_id AND s.tenant_id = l.tenant_id "
                      "WHERE l.tenant_id = ? AND l.account_rid = ? ORDER BY l.created_at DESC, l.id DESC",
                  tenantId, rid);
  json out = json::array();
  while (st.executeStep()) {
    auto money = [&](int i) { return st.getColumn(i).isNull() ? std::string() : formatCents(st.getColumn(i).getInt64()); };
    const std::string storeName = st.getColumn(4).getString().empty() ? st.getColumn(5).getString() : st.getColumn(4).getString();
    json l = {{"id", st.getColumn(0).getString()},
              {"storeId", st.getColumn(1).getString()},
              {"storeName", storeName},
              {"channelId", st.getColumn(2).getString()},
              {"channelName", st.getColumn(3).getString()},
              {"externalId", st.getColumn(6).getString()},
              {"reviewResult", st.getColumn(7).getString()},
              {"listingPrice", money(8)},
              {"platformPrice", money(9)},
              {"createdAt", util::isoTime(st.getColumn(10).getInt64())}};
    // Columns 0 to 10 are the fixed ones selected above; the rest follow in the order of
    // listingColumns. A column added to the fixed part has to move this start.
    int i = 11;
    for (auto& c : listingColumns()) {
      const store::Column v = st.getColumn(i++);
      switch (c.kind) {
        case Kind::Text: l[c.key] = v.getString(); break;
        case Kind::Int:
          if (!v.isNull()) l[c.key] = v.getInt64();
          break;
        case Kind::Time:
          if (!v.isNull()) l[c.key] = util::isoTime(v.getInt64());
          break;
        case Kind::Flag:
          if (!v.isNull()) l[c.key] = v.getInt64() != 0;
          break;
        case Kind::Json:
          if (!v.isNull()) {
            // Parsing runs without exceptions, so a damaged value costs just this field and not
            // the whole answer.
            json j = json::parse(v.getString(), nullptr, false);
            if (!j.is_discarded() && !j.is_null()) l[c.key] = std::move(j);
          }
          break;
      }
    }
    // Only the facts that pendingWithdrawal needs have to be right here. The withdrawal is read
    // from the presence of the key, which works because a NULL time was left out above.
    ListingFacts f;
    f.id = l["id"];
    f.syncStatus = l["syncStatus"];
    f.reviewResult = l["reviewResult"];
    f.withdrawn = l.contains("withdrawnAt");
    l["pendingWithdrawal"] = pendingWithdrawal(f, accountStatus, saleListingId);
    out.push_back(std::move(l));
  }
  return out;
}

// Derives the detailed fields from the row's state and reason, then writes the explicit values in
// extra. That order matters: run the other way round, the derivation would replace a given
// reject_reason or withdrawn_at. The row must already exist with its state and reason set.
void completeListing(store::Db& db, const std::string& listingId, const ListingInput& l) {
  exec(db, "UPDATE game_account_listings SET " + std::string(kAfterChange) + " WHERE id = ?", listingId);
  if (!l.extra.is_object() || l.extra.empty()) return;
  for (auto& c : listingColumns()) {
    // A missing key leaves the column alone, whereas a JSON null sets it to NULL. The check is
    // also needed because reading an absent key of a const json object is undefined.
    if (!l.extra.contains(c.key)) continue;
    const json& v = l.extra[c.key];
    store::Statement st(db, std::string("UPDATE game_account_listings SET ") + c.name + " = ? WHERE id = ?");
    // NULL suits the nullable kinds; a Text column is declared NOT NULL. Times are expected as
    // integers, not as the ISO text that listingsOf returns, since a string is bound as it stands.
    if (v.is_null()) st.bind(1);
    else if (c.kind == Kind::Json) st.bind(1, v.dump());
    else if (v.is_string()) st.bind(1, v.get<std::string>());
    else if (v.is_boolean()) st.bind(1, v.get<bool>() ? 1 : 0);
    else st.bind(1, static_cast<int64_t>(v.get<std::int64_t>()));
    st.bind(2, listingId);
    st.exec();
  }
}

// Stores the listing with its state and reason and leaves the derived fields to completeListing,
// which can find the row only after the INSERT.
void addListing(store::Db& db, const std::string& tenantId, std::int64_t rid, const std::string& id,
                const ListingInput& l, std::int64_t createdAt) {
  store::Statement st(db,
                       "INSERT INTO game_account_listings (id, tenant_id, account_rid, channel_id, store_id, state, "
                       "reason, review_result, goods_no, platform_price_cents, listing_price_cents, created_at) VALUES "
                       "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // Both prices start as NULL and are bound again below when given. Positions 10 and 11 follow the
  // column list: the platform price comes before the listing price.
  store::bindAll(st, 1, id, tenantId, rid, l.channelId, l.storeId, l.state, l.reason, l.reviewResult, l.goodsNo,
                 nullptr, nullptr, createdAt);
  if (l.platformPrice) st.bind(10, static_cast<int64_t>(*l.platformPrice));
  if (l.listingPrice) st.bind(11, static_cast<int64_t>(*l.listingPrice));
  st.exec();
  completeListing(db, id, l);
}

// To be called after state or reason was changed directly, so the derived fields follow. It covers
// each listing of the account on that channel, older ones included; recomputing an unchanged row
// keeps its withdrawal time.
void applyListingState(store::Db& db, std::int64_t rid, const std::string& channelId) {
  exec(db, "UPDATE game_account_listings SET " + std::string(kAfterChange) + " WHERE account_rid = ? AND channel_id = ?",
       rid, channelId);
}

namespace {
// Shared by the whole process and atomic, so it can be set while another thread requotes. While it
// is null, new prices are recorded without being pushed.
std::atomic<QuotePusher> quotePusher{nullptr};
}  // namespace

void setQuotePusher(QuotePusher fn) { quotePusher.store(fn); }

// Recomputes the price of each listing that is not withdrawn and returns one result per listing,
// oldest first. A refused push fills that result's error and does not stop the others. Without an
// account price no quote exists, so nothing is pushed.
std::vector<QuoteResult> requoteListings(store::Db& db, std::int64_t rid, std::optional<std::int64_t> priceCents,
                                         std::int64_t now) {
  struct Open {
    QuoteResult r;
    std::string tenantId, accountId, state, distribution, channelId, goodsNo, gameId, platformName;
    std::optional<std::int64_t> platformPrice;
  };
  // All rows are collected and the statement is closed before the loop below, which updates the
  // same table and calls the pusher with the same connection.
  std::vector<Open> open;
  {
    auto st = query(db,
                    "SELECT l.id, l.store_id, COALESCE(NULLIF(s.store_name, ''), NULLIF(s.notes, ''), s.external_user_id), "
                    "s.distribution, l.state, l.listing_price_cents, l.platform_price_cents, l.tenant_id, a.id, l.channel_id, "
                    "l.goods_no, a.game_id, COALESCE(p.name, l.channel_id) FROM "
                    "game_account_listings l JOIN channel_accounts s ON s.id = l.store_id AND s.tenant_id = l.tenant_id "
                    "JOIN game_accounts a ON a.rid = l.account_rid LEFT JOIN trading_platforms p ON p.id = l.channel_id "
                    "WHERE l.account_rid = ? AND l.withdrawn_at IS NULL ORDER BY l.created_at, l.id",
                    rid);
    auto opt = [&](int i) -> std::optional<std::int64_t> {
      if (st.getColumn(i).isNull()) return std::nullopt;
      return st.getColumn(i).getInt64();
    };
    while (st.executeStep()) {
      Open o;
      o.r.listingId = st.getColumn(0).getString();
      o.r.storeId = st.getColumn(1).getString();
      o.r.storeName = st.getColumn(2).getString();
      o.distribution = st.getColumn(3).getString();
      o.state = st.getColumn(4).getString();
      o.r.oldQuote = opt(5);
      o.platformPrice = opt(6);
      o.tenantId = st.getColumn(7).getString();
      o.accountId = st.getColumn(8).getString();
      o.channelId = st.getColumn(9).getString();
      o.goodsNo = st.getColumn(10).getString();
      o.gameId = st.getColumn(11).getString();
      o.platformName = st.getColumn(12).getString();
      open.push_back(std::move(o));
    }
  }
  std::vector<QuoteResult> out;
  for (auto& o : open) {
    if (priceCents) {
      const json d = json::parse(o.distribution, nullptr, false);
      // Unreadable store settings count as none, so the quote equals the account price.
      o.r.newQuote = storeQuote(*priceCents, d.is_discarded() ? json::object() : d);
    }
    // on the shelf, where the platform shows a price; a trade under way keeps the price it started at
    const bool live = states::listingOnShelf(o.state) && o.state != "交易中" && o.r.newQuote;
    if (live) {
      // The old price reported is what buyers see on the platform, which can differ from the price
      // last computed here.
      if (o.platformPrice) o.r.oldQuote = o.platformPrice;
      const auto pusher = quotePusher.load();
      // No push is made when the platform already shows the new price; the row is still updated
      // and an open issue closed. An unknown platform price differs from any quote and is pushed.
      if (o.platformPrice != o.r.newQuote && pusher) {
        // An empty result means the platform accepted the price. On a refusal the stored prices
        // stay as they were, so the next requote sees the difference and tries again.
        if (auto refused = pusher(db, o.tenantId, o.r.listingId, o.r.storeId, *o.r.newQuote, now)) {
          o.r.error = *refused;
          raiseIssue(db,
                     {.tenantId = o.tenantId,
                      .accountId = o.accountId,
                      .type = "改价未同步",
                      // the product as the issue list shows it: the price the platform still shows,
                      // the one it refused, and why
                      .data = {{"channel", o.channelId},
                               {"channelName", o.platformName},
                               {"storeId", o.r.storeId},
                               {"storeName", o.r.storeName},
                               {"listingId", o.r.listingId},
                               {"externalId", o.goodsNo},
                               {"externalCode", o.goodsNo},
                               {"gameId", o.gameId},
                               {"platformStatus", o.state},
                               {"platformPrice", o.platformPrice ? json(formatCents(*o.platformPrice)) : json(nullptr)},
                               {"targetPrice", formatCents(*o.r.newQuote)},
                               {"failReason", *refused}},
                      .dedupeKey = o.r.storeId},
                     now);
          out.push_back(std::move(o.r));
          continue;
        }
      }
      // Both prices become the new quote, because from here on the platform is taken to show it.
      exec(db,
           "UPDATE game_account_listings SET listing_price_cents = ?, platform_price_cents = ?, last_sync_at = ? WHERE id = ?",
           *o.r.newQuote, *o.r.newQuote, now, o.r.listingId);
      // Uses the type and the store id under which the refusal raised its issue; the two calls
      // must keep the same pair, or a solved issue would stay open.
      closeIssues(db, o.tenantId, o.accountId, "改价未同步", o.r.storeId, now);
    } else {
      // Off the shelf or during a trade, just the price computed here changes; the platform price
      // and the sync time keep their last values.
      store::Statement st(db, "UPDATE game_account_listings SET listing_price_cents = ? WHERE id = ?");
      if (o.r.newQuote) st.bind(1, static_cast<int64_t>(*o.r.newQuote));
      st.bind(2, o.r.listingId);
      st.exec();
    }
    out.push_back(std::move(o.r));
  }
  return out;
}

// Names the source, reason and operator for the log entries of one account while this object
// lives. Create it before the UPDATE and inside the same transaction, since the trigger reads the
// row as it fires. The row is keyed by account, so a second context for the same account replaces
// the first, and whichever ends first removes it for both.
ChangeContext::ChangeContext(store::Db& db, std::int64_t rid, const std::string& source, const std::string& reason,
                             const std::string& operatorName)
    : db_(db), rid_(rid) {
  exec(db,
       "INSERT INTO account_write_context (account_rid, source, reason, operator) VALUES (?, ?, ?, ?) ON CONFLICT "
       "(account_rid) DO UPDATE SET source = excluded.source, reason = excluded.reason, operator = excluded.operator",
       rid, source, reason, operatorName);
}

ChangeContext::~ChangeContext() {
  // An exception leaving a destructor would end the program, and this one may run while another
  // exception is already unwinding the stack.
  try {
    exec(db_, "DELETE FROM account_write_context WHERE account_rid = ?", rid_);
  } catch (...) {
    // the transaction is being rolled back: the row goes with it
  }
}

}  // namespace qc::inventory
