/*
 * Creates stored accounts, hands out their numbers, keeps the index copies used for finding them
 * and writes accounts out as JSON. An insert computes the derived columns, writes the account row,
 * and uses its row id for the listings, settlements, credential and index rows that follow. Output
 * works on a batch: listings, settlements and password flags are fetched for the whole batch and
 * grouped by row id, then each account's text is built and the texts are joined in the order asked
 * for.
 */
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>

#include "catalogue/usage.h"
#include "inventory/accounts.h"
#include "inventory/credentials.h"
#include "inventory/listings.h"
#include "inventory/money.h"
#include "inventory/store.h"
#include "util/clock.h"
#include "util/encoding.h"
#include "util/json_text.h"

namespace qc::inventory {

using store::exec;
using store::query;

// Binds the values to consecutive parameters from `first`, by the type each one holds, so their
// order must be that of the placeholders.
void bindValues(store::Statement& st, const std::vector<SqlValue>& values, int first) {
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
  // The offset is added first and the result is then broken down as UTC, so the time zone set on
  // the machine has no influence.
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

// Builds the account's search text from the stored rows, not from a record in memory, so the
// account and its listings must be written before this is called. An unknown row leaves the index
// untouched.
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
      // A line break after each value keeps the end of one field from running into the start of
      // the next.
      body += '\n';
    }
  }
  auto codes = query(db, "SELECT goods_no FROM game_account_listings WHERE account_rid = ? AND goods_no <> ''", rid);
  while (codes.executeStep()) body += codes.getColumn(0).getString() + '\n';
  // The index row carries the account's row id, so deleting it first makes a repeated call replace
  // the text instead of adding a second one.
  exec(db, "DELETE FROM game_accounts_search WHERE rowid = ?", rid);
  exec(db, "INSERT INTO game_accounts_search (rowid, body) VALUES (?, ?)", rid, body);
}

void indexTags(store::Db& db, const std::string& tenantId, std::int64_t rid, const std::vector<std::string>& tags) {
  // The whole tag set is replaced: tags missing from the new list lose their row. A tag named
  // twice in the list passes through the conflict clause without an error.
  exec(db, "DELETE FROM game_account_tags WHERE account_rid = ?", rid);
  for (auto& t : tags)
    exec(db, "INSERT INTO game_account_tags (tenant_id, tag_id, account_rid) VALUES (?, ?, ?) ON CONFLICT DO NOTHING", tenantId, t,
         rid);
}

namespace {

// Writes the account's attributes as rows that can be searched by text or number, and on the same
// pass collects in `refs` the definitions and options the account uses. It only adds rows, so old
// ones must be gone beforehand, as reindexAccount sees to.
void indexAttributes(store::Db& db, const AccountInput& a, std::int64_t rid, catalogue::AccountRefs& refs) {
  std::map<std::string, std::string> types;
  {
    auto st = query(db, "SELECT id, value_type FROM attribute_definitions WHERE game_id = ?", a.gameId);
    while (st.executeStep()) types[st.getColumn(0).getString()] = st.getColumn(1).getString();
  }
  // A value fills either the text or the number column and the other stays unbound. The variant
  // must hold text or a double; an int64 would throw at std::get.
  auto add = [&](const std::string& def, const SqlValue& v) {
    store::Statement st(db,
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
    // A null value counts as not set: it gets no row and does not mark its definition as used.
    if (value.is_null()) continue;
    refs.attributeIds.push_back(def);
    // An attribute without a definition in this game is treated as plain text: it is indexed, but
    // its value is not recorded as an option in use.
    const std::string type = types.count(def) ? types[def] : "string";
    if (value.is_boolean()) add(def, std::string(value.get<bool>() ? "true" : "false"));
    else if (value.is_number()) add(def, value.get<double>());
    else if (value.is_array()) {
      // A list gets one row per text element, so ["a","b"] is found under either value; other
      // elements are skipped.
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
  // This fills the attribute and option ids of `refs`, so it has to run before setAccountRefs
  // takes them.
  indexAttributes(db, a, rid, refs);
  catalogue::setAccountRefs(db, a.tenantId, a.id, refs);
  indexTags(db, a.tenantId, rid, a.tagIds);
  indexSearch(db, rid);
}

}  // namespace

// Expects the number and ids in the input to be set already and returns the new row id. The writes
// are several statements without a transaction of their own, so a caller that wants all or nothing
// must hold one.
std::int64_t insertAccount(store::Db& db, const AccountInput& input, const std::string& credentialKey) {
  // A copy is needed because deriveColumns overwrites fields and the input is const.
  AccountInput a = input;
  deriveColumns(a);
  std::vector<const Column*> columns;
  std::string marks;
  for (auto& c : accountColumns()) {
    columns.push_back(&c);
    marks += ", ?";
  }
  // The version is not one of the account columns, so it is written as a literal 1 ahead of the
  // placeholders.
  store::Statement st(db, "INSERT INTO game_accounts (version, " + accountSelectList() + ") VALUES (1" + marks + ")");
  bindColumns(st, a, columns, 1);
  st.exec();
  // Taken right after the account's insert, as the inserts below would change the last row id.
  const std::int64_t rid = db.getLastInsertRowid();

  int k = 0;
  for (auto& l : a.listings) {
    store::Statement ls(db,
                         "INSERT INTO game_account_listings (id, tenant_id, account_rid, channel_id, store_id, state, "
                         "reason, review_result, goods_no, platform_price_cents, listing_price_cents, created_at) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Listings are numbered from 1 in input order: account "acc1" gets "acc1-L1", "acc1-L2", and
    // its settlements further down "acc1-S1", "acc1-S2".
    const std::string listingId = a.id + "-L" + std::to_string(++k);
    // Both prices start as NULL in parameters 10 and 11 and are bound again below if the input has
    // them. Adding a column before them shifts those two numbers.
    store::bindAll(ls, 1, listingId, a.tenantId, rid, l.channelId, l.storeId, l.state,
                   l.reason, l.reviewResult, l.goodsNo, nullptr, nullptr, a.createdAt);
    if (l.platformPrice) ls.bind(10, static_cast<int64_t>(*l.platformPrice));
    if (l.listingPrice) ls.bind(11, static_cast<int64_t>(*l.listingPrice));
    ls.exec();
    completeListing(db, listingId, l);
  }
  k = 0;
  for (auto& se : a.settlements)
    exec(db,
         "INSERT INTO recovery_settlements (id, tenant_id, account_rid, amount_cents, by_id, by_name, at, notes) VALUES "
         "(?, ?, ?, ?, ?, ?, ?, ?)",
         a.id + "-S" + std::to_string(++k), a.tenantId, rid, se.amount, se.byId, se.byName, se.at, se.notes);
  // An empty password counts as none: no credential row is written, and the account is later
  // reported as having no password.
  if (a.password && !a.password->empty()) storeCredential(db, rid, a.tenantId, credentialKey, *a.password);
  // This comes last because the search text takes the goods numbers from the listing rows written
  // above.
  indexCopies(db, a, rid);
  return rid;
}

// Attribute rows are inserted without a conflict clause, so the old ones are removed first; the
// tag and search steps clear their own rows.
void reindexAccount(store::Db& db, const AccountInput& a, std::int64_t rid) {
  exec(db, "DELETE FROM game_account_attrs WHERE account_rid = ?", rid);
  indexCopies(db, a, rid);
}

void storeCredential(store::Db& db, std::int64_t rid, const std::string& tenantId, const std::string& credentialKey,
                     const std::string& password) {
  // The password is sealed before it reaches the statement, so the database receives just the
  // nonce and the sealed box. A later password replaces both together, because a box can only be
  // opened with the nonce it was sealed with.
  const Sealed sealed = sealSecret(credentialKey, password);
  store::Statement cs(db,
                       "INSERT INTO game_account_credentials (account_rid, tenant_id, nonce, sealed) VALUES (?, ?, ?, ?) "
                       "ON CONFLICT (account_rid) DO UPDATE SET nonce = excluded.nonce, sealed = excluded.sealed");
  cs.bind(1, static_cast<int64_t>(rid));
  cs.bind(2, tenantId);
  cs.bind(3, sealed.nonce.data(), static_cast<int>(sealed.nonce.size()));
  cs.bind(4, sealed.box.data(), static_cast<int>(sealed.box.size()));
  cs.exec();
}

namespace {
// Pads to at least five digits and never cuts: 42 gives "A00042" and 123456 gives "A123456".
std::string formatNumber(std::int64_t n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "A%05lld", static_cast<long long>(n));
  return buf;
}
}  // namespace

std::string nextNumber(store::Db& db, const std::string& tenantId) {
  // The counter row is written first: on PostgreSQL a concurrent entry of the same tenant waits
  // here until this one commits, then reads the number it took (-1: no counter yet).
  std::int64_t last = 0;
  // On a conflict the stored value is written back to itself, which changes nothing but takes the
  // row and lets RETURNING deliver it. A tenant without a counter gets the -1 tested below.
  auto st = query(db,
                  "INSERT INTO inventory_numbers AS n (tenant_id, last) VALUES (?, -1) ON CONFLICT (tenant_id) "
                  "DO UPDATE SET last = n.last RETURNING last",
                  tenantId);
  st.executeStep();
  last = st.getColumn(0).getInt64();
  if (last < 0) {
    // First number since the data was (re)created: continue after the highest one in stock.
    last = 0;
    auto all = query(db, "SELECT number FROM game_accounts WHERE tenant_id = ? AND number LIKE 'A%'", tenantId);
    while (all.executeStep()) {
      const std::string n = all.getColumn(0).getString();
      // Only "A" followed by 1 to 18 digits is counted, so "A00042" yields 42 while "A12-3" is
      // passed over. Eighteen digits fit an int64, so stoll cannot overflow.
      if (n.size() < 2 || n.size() > 19 || n[0] != 'A' || n.find_first_not_of("0123456789", 1) != std::string::npos)
        continue;
      last = std::max<std::int64_t>(last, std::stoll(n.substr(1)));
    }
  }
  // Other writers (imports, demo data) may have taken numbers past the counter.
  std::string number;
  // The counter moves on until a free number turns up: with last at 41 and "A00042" taken, the
  // result is "A00043" and 43 is stored as the last one given.
  do number = formatNumber(++last);
  while (query(db, "SELECT 1 FROM game_accounts WHERE tenant_id = ? AND number = ?", tenantId, number).executeStep());
  exec(db,
       "INSERT INTO inventory_numbers (tenant_id, last) VALUES (?, ?) ON CONFLICT (tenant_id) DO UPDATE SET last = "
       "excluded.last",
       tenantId, last);
  return number;
}

namespace {

// One placeholder per value: 3 gives "?,?,?". Zero would leave the parentheses of IN empty, which
// is why writeAccounts returns early for an empty batch.
std::string inList(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
  return s;
}

}  // namespace

std::string writeAccounts(store::Db& db, const Viewer& v, const std::vector<std::int64_t>& rids, std::int64_t now,
                          bool recoveryView) {
  if (rids.empty()) return "[]";
  std::vector<SqlValue> ids(rids.begin(), rids.end());
  const std::string in = inList(rids.size());

  std::map<std::string, std::string> platformNames;
  {
    auto st = query(db, "SELECT id, name FROM trading_platforms");
    while (st.executeStep()) platformNames[st.getColumn(0).getString()] = st.getColumn(1).getString();
  }
  auto platformName = [&](const std::string& id) {
    auto it = platformNames.find(id);
    // A platform missing from the table is shown by its id.
    return it == platformNames.end() ? id : it->second;
  };

  // The answer is written as text, not as a tree: it is the hot path of the list. Members come in
  // byte order of their keys, as the tree wrote them (a test compares with the tree's dump).
  std::map<std::int64_t, std::string> settlements;
  // The rows arrive sorted by the platforms' sort order, then by creation, and are appended as
  // they come, so both maps hold an account's platforms in that order. The left joins keep
  // listings whose store or platform is not found.
  std::map<std::int64_t, std::vector<ListingRow>> listingRows;
  std::map<std::int64_t, std::vector<std::string>> listingChannels;
  {
    store::Statement st(db,
                         "SELECT l.account_rid, l.channel_id, l.platform_price_cents, l.listing_price_cents, l.store_id, "
                         "COALESCE(s.store_name, ''), COALESCE(s.notes, ''), l.id, l.created_at, l.sync_status, "
                         "l.review_result, l.reject_reason, l.withdrawn_at, l.withdraw_reason, l.relist_error, "
                         "l.delist_error, l.push_error, l.sync_error FROM "
                         "game_account_listings l LEFT JOIN trading_platforms p ON p.id = l.channel_id LEFT JOIN "
                         "channel_accounts s ON s.id = l.store_id AND s.tenant_id = l.tenant_id WHERE l.account_rid IN (" +
                             in + ") ORDER BY p.sort_order, l.created_at, l.id");
    bindValues(st, ids);
    while (st.executeStep()) {
      const auto rid = st.getColumn(0).getInt64();
      ListingRow row;
      row.channelId = st.getColumn(1).getString();
      if (!st.getColumn(2).isNull()) row.platformPrice = st.getColumn(2).getInt64();
      if (!st.getColumn(3).isNull()) row.listingPrice = st.getColumn(3).getInt64();
      // A listing names its store through the store's id, so a renamed store shows its new name.
      row.storeId = st.getColumn(4).getString();
      // A store without a name is shown by its notes, and by an empty text if it has neither.
      row.storeName = st.getColumn(5).getString().empty() ? st.getColumn(6).getString() : st.getColumn(5).getString();
      // The facts are filled by position, so this order must follow the members of ListingFacts.
      // Column 8, the creation time, belongs to the row itself, and column 12 becomes the
      // withdrawn flag: a withdrawal time means withdrawn.
      row.facts = {st.getColumn(7).getString(),  st.getColumn(9).getString(),  st.getColumn(10).getString(),
                   st.getColumn(11).getString(), st.getColumn(13).getString(), st.getColumn(14).getString(),
                   st.getColumn(15).getString(), st.getColumn(16).getString(), st.getColumn(17).getString(),
                   !st.getColumn(12).isNull()};
      row.createdAt = st.getColumn(8).getInt64();
      auto& lc = listingChannels[rid];
      // Several listings on one platform give a single channel id but keep their separate rows.
      if (std::find(lc.begin(), lc.end(), row.channelId) == lc.end()) lc.push_back(row.channelId);
      listingRows[rid].push_back(std::move(row));
    }
  }
  // Settlement amounts reveal the cost, so they are not even read unless the viewer may see it and
  // the recovery view was asked for.
  if (recoveryView && v.cost) {
    store::Statement st(db,
                         "SELECT account_rid, id, amount_cents, by_id, by_name, at, notes FROM recovery_settlements "
                         "WHERE account_rid IN (" + in + ") ORDER BY at, id");
    bindValues(st, ids);
    while (st.executeStep()) {
      std::string& text = settlements[st.getColumn(0).getInt64()];
      // The objects are joined by commas without brackets; `bracketed` adds those, and turns an
      // account without settlements into "[]".
      if (!text.empty()) text += ',';
      util::JsonText(text)
          .beginObject()
          .field("amount", formatCents(st.getColumn(2).getInt64()))
          .field("at", util::isoTime(st.getColumn(5).getInt64()))
          .field("by", st.getColumn(3).getString())
          .field("byName", st.getColumn(4).getString())
          .field("id", st.getColumn(1).getString())
          .field("notes", st.getColumn(6).getString())
          .endObject();
    }
  }
  std::set<std::int64_t> withPassword;
  {
    store::Statement st(db, "SELECT account_rid FROM game_account_credentials WHERE account_rid IN (" + in + ")");
    bindValues(st, ids);
    while (st.executeStep()) withPassword.insert(st.getColumn(0).getInt64());
  }

  // Beside the record: its row id, version and settlement state, and the catalogue's names.
  store::Statement st(db, R"SQL(SELECT a.rid, a.version, a.settle_status, g.name, t.name,
      CASE WHEN sp.name IS NOT NULL THEN sp.name || ' / ' || s.name ELSE s.name END, )SQL" +
                               accountSelectList("a.") + R"SQL(
    FROM game_accounts a
    LEFT JOIN games g ON g.id = a.game_id
    LEFT JOIN game_account_types t ON t.game_id = a.game_id AND t.code = a.account_type
    LEFT JOIN game_servers s ON s.id = a.server_id
    LEFT JOIN game_servers sp ON sp.id = s.parent_id AND s.parent_id <> ''
    WHERE a.rid IN ()SQL" + in + ")");
  bindValues(st, ids);
  std::map<std::int64_t, std::string> byRid;
  // A missing amount becomes an empty text, which keeps it apart from "0.00".
  auto money = [](const std::optional<std::int64_t>& c) { return c ? formatCents(*c) : std::string(); };
  auto bracketed = [](std::map<std::int64_t, std::string>& m, std::int64_t rid) {
    auto it = m.find(rid);
    return it == m.end() ? std::string("[]") : "[" + it->second + "]";
  };
  while (st.executeStep()) {
    const std::int64_t rid = st.getColumn(0).getInt64();
    // Six columns stand before the record: row id, version, settlement state and the names of
    // game, account type and server. The lookups by number below (1 to 5) depend on that order
    // too.
    const AccountInput r = readAccount(st, 6);
    std::string& text = byRid[rid];
    text.reserve(1536);
    util::JsonText a(text);
    // A time that is not set is still written, as null, whereas `named` leaves its key out when
    // the catalogue has no name.
    auto time = [&](std::string_view key, const std::optional<std::int64_t>& t) {
      a.key(key);
      if (t) a.value(util::isoTime(*t));
      else a.value(nullptr);
    };
    auto named = [&](std::string_view key, int column) {
      if (!st.getColumn(column).isNull()) a.field(key, st.getColumn(column).getString());
    };
    // From here on the calls must stay in byte order of their keys, the optional ones included, so
    // a new member goes in at its sorted place and not at the end.
    a.beginObject().field("accountStatus", r.accountStatus).field("accountType", r.accountType);
    named("accountTypeName", 4);
    time("acquiredAt", r.acquiredAt);
    if (!r.afterSaleOrder.is_null()) a.field("afterSaleOrder", r.afterSaleOrder);
    a.field("boundPhone", r.boundPhone)
        .field("channelStates", channelStatesOf(listingRows[rid], r.status, r.saleListingId, platformName));
    // Without the right to see costs the key is absent, which differs from the empty text of an
    // unknown cost.
    if (v.cost) a.field("costPrice", money(r.cost));
    a.field("coverScreenshotId", r.coverScreenshotId);
    time("createdAt", r.createdAt);
    a.field("createdBy", r.createdBy)
        .field("dataSource", r.dataSource)
        .field("distributionTagId", r.distributionTagId)
        .field("gameAttributes", r.attributes)
        .field("gameId", r.gameId);
    named("gameName", 3);
    a.field("hasPassword", withPassword.count(rid) > 0).field("id", r.id);
    time("listedAt", r.listedAt);
    a.field("listingChannelIds", listingChannels[rid])
        // without the key a login is masked, so no copy of it leaves the service
        .field("loginAccount", v.credentials || r.loginAccount.empty() ? r.loginAccount : std::string("***"))
        .field("mergedInto", r.mergedInto)
        .field("negotiable", r.negotiable)
        .field("notes", r.notes)
        .field("number", r.number)
        .field("organizeTypes", r.organizeTypes)
        .field("pendingDelistChannelIds", r.pendingDelist)
        .field("problemReason", r.problemReason)
        .field("productDescription", r.productDescription)
        .field("productTitle", r.productTitle)
        .field("realNameStatus", r.realNameStatus);
    if (r.rebindAt) {
      // The remaining days are rounded up: one second left gives (1 + 86399) / 86400 = 1, a day
      // and a second gives 2, and a cooldown that is over gives 0.
      const std::int64_t until = *r.rebindAt + kRebindCooldownDays * 86400;
      a.field("rebindAt", util::isoTime(*r.rebindAt))
          .field("rebindCooldownDays", until > now ? (until - now + 86399) / 86400 : std::int64_t{0})
          .field("rebindCooldownUntil", localDate(until));
    }
    a.field("recoveryChannelId", r.recoveryChannelId).field("recoveryEmployeeId", r.recoveryEmployeeId);
    if (recoveryView && v.cost) {
      // The amount still owed stops at zero: a cost of 10000 cents with 12000 paid gives "0.00",
      // not a negative amount. With no cost recorded it is an empty text.
      const std::int64_t paid = r.recoveryPaidCents;
      a.key("recoveryOrder")
          .beginObject()
          .field("paidAmount", formatCents(paid))
          .field("payableAmount", money(r.cost))
          .key("settlements")
          .raw(bracketed(settlements, rid))
          .field("unsettledAmount", r.cost ? formatCents(std::max<std::int64_t>(0, *r.cost - paid)) : std::string())
          .endObject();
    }
    time("recoveryPaidAt", r.recoveryPaidAt);
    if (recoveryView) a.field("recoverySettleStatus", st.getColumn(2).getString());
    a.field("recoveryStatus", r.recoveryStatus);
    // Either a sale listing or a sale price is enough for the sale object; otherwise the key is
    // left out.
    if (!r.saleListingId.empty() || r.salePrice) {
      a.key("sale")
          .beginObject()
          .field("channelName", r.saleChannelId.empty() ? std::string() : platformName(r.saleChannelId))
          .field("orderNo", r.saleOrderNo);
      // Profit is the sale price less refund, deduction and cost: 18000 - 3000 - 500 - 10000 =
      // 4500, written "45.00". A missing refund counts as zero, but without a sale price or a cost
      // there is no profit to show.
      if (v.cost && r.salePrice && r.cost) a.field("profit", formatCents(*r.salePrice - r.saleRefunded.value_or(0) - r.saleDeducted - *r.cost));
      a.field("refundedAmount", money(r.saleRefunded)).field("salePrice", money(r.salePrice));
      if (r.soldAt) a.field("soldAt", util::isoTime(*r.soldAt));
      a.endObject();
    }
    a.field("saleListingId", r.saleListingId);
    if (!r.scheduledListing.is_null()) a.field("scheduledListing", r.scheduledListing);
    a.field("sellerPhone", r.sellerPhone).field("sellingPrice", money(r.price)).field("serverId", r.serverId);
    named("serverName", 5);
    a.field("status", r.status);
    time("stockedAt", r.stockedAt);
    a.field("syncSource", r.syncSource).field("tagIds", r.tagIds).field("uid", r.uid);
    time("updatedAt", r.updatedAt);
    a.field("version", st.getColumn(1).getInt64())
        .field("voidReason", r.voidReason)
        .field("voidSource", r.voidSource)
        .endObject();
  }
  // Two characters for the brackets and one per account for its comma, so the answer is built in a
  // single allocation.
  std::size_t size = 2;
  for (auto& [rid, text] : byRid) size += text.size() + 1;
  std::string out;
  out.reserve(size);
  util::JsonText list(out);
  list.beginArray();
  // The query returns rows in no fixed order, so the requested order is restored here. Ids without
  // a row are skipped, which means the answer can be shorter than `rids`.
  for (auto rid : rids)
    if (auto it = byRid.find(rid); it != byRid.end()) list.raw(it->second);
  list.endArray();
  return out;
}

json loadAccounts(store::Db& db, const Viewer& v, const std::vector<std::int64_t>& rids, std::int64_t now,
                  bool recoveryView) {
  // Parsing the written text keeps this answer equal to that of writeAccounts, at the price of a
  // second pass, so large lists are better served by the text directly.
  return json::parse(writeAccounts(db, v, rids, now, recoveryView));
}

}  // namespace qc::inventory
