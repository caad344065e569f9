/*
 * Maps an account record to its table row through one column table, and holds the writes that
 * change single parts of a stored account. The select list, the binding and the reading walk that
 * same table, so their column order agrees. Status and condition go through one helper that keeps
 * the list state in step and tells the observers. A price write goes on to the store quotes, and a
 * listing write goes on to the account's online and pending-delist columns. Except for the
 * screenshot summary, these writes to the account row raise its version.
 */
#include <algorithm>
#include <mutex>

#include "inventory/accounts.h"
#include "inventory/listings.h"
#include "inventory/states.h"

namespace qc::inventory {

using store::exec;
using store::query;

namespace {
using A = AccountInput;
}  // namespace

// The order of entries is the order in which values are selected, bound on insert and read back,
// so a new field needs one entry here and no change in the loops. The type of the member pointer
// decides how the value is stored; a member of a new type must suit a branch in both bindColumns
// and readAccount.
const std::vector<Column>& accountColumns() {
  static const std::vector<Column> c = {
      {"id", &A::id},
      {"tenant_id", &A::tenantId},
      {"number", &A::number},
      {"created_by", &A::createdBy},
      {"game_id", &A::gameId},
      {"account_type", &A::accountType},
      {"server_id", &A::serverId},
      {"login_account", &A::loginAccount},
      {"uid", &A::uid},
      {"real_name_status", &A::realNameStatus},
      {"cost_cents", &A::cost},
      {"price_cents", &A::price},
      {"negotiable", &A::negotiable},
      {"bound_phone", &A::boundPhone},
      {"seller_phone", &A::sellerPhone},
      {"rebind_at", &A::rebindAt},
      {"recovery_employee_id", &A::recoveryEmployeeId},
      {"recovery_channel_id", &A::recoveryChannelId},
      {"recovery_paid_at", &A::recoveryPaidAt},
      {"distribution_tag_id", &A::distributionTagId},
      {"tag_ids", &A::tagIds},
      {"product_title", &A::productTitle},
      {"product_description", &A::productDescription},
      {"notes", &A::notes},
      {"attributes", &A::attributes},
      {"status", &A::status},
      {"account_status", &A::accountStatus},
      {"problem_reason", &A::problemReason},
      {"void_reason", &A::voidReason},
      {"void_source", &A::voidSource},
      {"merged_into", &A::mergedInto},
      {"recovery_status", &A::recoveryStatus},
      {"recovery_paid_cents", &A::recoveryPaidCents},
      {"sale_listing_id", &A::saleListingId},
      {"sale_price_cents", &A::salePrice},
      {"sale_order_no", &A::saleOrderNo},
      {"sale_channel_id", &A::saleChannelId},
      {"sale_refunded_cents", &A::saleRefunded},
      {"sale_deducted_cents", &A::saleDeducted},
      {"sold_at", &A::soldAt},
      {"after_sale_order", &A::afterSaleOrder},
      {"pending_delist", &A::pendingDelist},
      {"scheduled_listing", &A::scheduledListing},
      {"online_channels", &A::onlineChannels},
      {"listed_at", &A::listedAt},
      {"acquired_at", &A::acquiredAt},
      {"stocked_at", &A::stockedAt},
      {"created_at", &A::createdAt},
      {"updated_at", &A::updatedAt},
      {"data_source", &A::dataSource},
      {"sync_source", &A::syncSource},
      {"organize_types", &A::organizeTypes},
      {"cover_screenshot_id", &A::coverScreenshotId},
      {"screenshot_count", &A::screenshotCount},
      {"list_state", &A::listState},
      {"stock_since", &A::stockSince},
  };
  return c;
}

// Throws on an unknown name, so a misspelt column in updateColumns fails before its SQL is
// prepared.
const Column& accountColumn(std::string_view name) {
  for (auto& c : accountColumns())
    if (name == c.name) return c;
  throw std::logic_error("no account column " + std::string(name));
}

// The alias is put in front of the names as it stands, so it must bring its own dot: "a." gives
// "a.id, a.tenant_id" and so on.
std::string accountSelectList(std::string_view alias) {
  std::string s;
  for (auto& c : accountColumns()) {
    if (!s.empty()) s += ", ";
    s += alias;
    s += c.name;
  }
  return s;
}

// Fills consecutive parameters from i and returns the next free one, which lets updateColumns bind
// its own values behind the columns.
int bindColumns(store::Statement& st, const AccountInput& a, const std::vector<const Column*>& columns, int i) {
  for (const Column* c : columns) {
    // The branch is picked at compile time from the member's type: booleans are stored as 0 or 1,
    // string lists as JSON text, an empty optional or a null JSON value as SQL NULL, and what
    // remains as an integer. Reading in readAccount has to mirror these choices.
    std::visit(
        [&](auto member) {
          const auto& v = a.*member;
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::string>) st.bind(i, v);
          else if constexpr (std::is_same_v<V, std::optional<std::int64_t>>) {
            if (v) st.bind(i, static_cast<int64_t>(*v));
            else st.bind(i);
          } else if constexpr (std::is_same_v<V, bool>) st.bind(i, v ? 1 : 0);
          else if constexpr (std::is_same_v<V, json>) {
            if (v.is_null()) st.bind(i);  // a JSON column left empty
            else st.bind(i, v.dump());
          } else if constexpr (std::is_same_v<V, std::vector<std::string>>) st.bind(i, json(v).dump());
          else st.bind(i, static_cast<int64_t>(v));
        },
        c->member);
    ++i;
  }
  return i;
}

// The select list must start at column `first` of the result: 3 in loadAccount and 6 in
// writeAccounts, after the columns they put before it.
AccountInput readAccount(store::Statement& st, int first) {
  AccountInput a;
  int i = first;
  for (auto& c : accountColumns()) {
    const store::Column col = st.getColumn(i++);
    std::visit(
        [&](auto member) {
          auto& v = a.*member;
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::string>) v = col.getString();
          else if constexpr (std::is_same_v<V, std::optional<std::int64_t>>) {
            if (col.isNull()) v.reset();
            else v = col.getInt64();
          } else if constexpr (std::is_same_v<V, bool>) v = col.getInt() != 0;
          else if constexpr (std::is_same_v<V, json>) {
            v = col.isNull() ? json() : json::parse(col.getString(), nullptr, false);
            // Text that does not parse comes back as a discarded value instead of an exception,
            // and is then treated like NULL, so one bad row does not stop a whole list from being
            // read.
            if (v.is_discarded()) v = json();
          } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
            v.clear();
            // Text that is not a JSON array leaves the list empty, and elements that are not
            // strings are dropped.
            auto list = json::parse(col.getString(), nullptr, false);
            if (list.is_array())
              for (auto& e : list)
                if (e.is_string()) v.push_back(e.get<std::string>());
          } else v = static_cast<V>(col.getInt64());
        },
        c.member);
  }
  // Attributes are walked by key when they are indexed, so a NULL or a value of another kind
  // becomes an empty object.
  if (!a.attributes.is_object()) a.attributes = json::object();
  return a;
}

// Computes the columns that follow from the rest of the record. insertAccount runs it before
// binding, so whatever the input held in these fields is overwritten.
void deriveColumns(AccountInput& a) {
  // The list has a comma at both ends so that searching for an id between commas matches it whole:
  // shelf listings on "x" and "xy" give ",x,xy,", and no shelf listing gives ",". Two shelf
  // listings on one channel add it once.
  a.onlineChannels = ",";
  for (auto& l : a.listings)
    if (states::listingOnShelf(l.state) && a.onlineChannels.find("," + l.channelId + ",") == std::string::npos)
      a.onlineChannels += l.channelId + ",";
  a.recoveryPaidCents = 0;
  for (auto& s : a.settlements) a.recoveryPaidCents += s.amount;
  a.listState = states::listState(a.status, a.accountStatus);
  // Time in stock counts from the acquisition if known, else from the stocking, else from the
  // creation, so it has a value in each case.
  a.stockSince = a.acquiredAt ? *a.acquiredAt : a.stockedAt ? *a.stockedAt : a.createdAt;
}

// The id is matched within the tenant, so an id of another tenant gives none. The EXISTS answers
// whether a password is stored without reading the credential itself. The dialect's clause for a
// read before an update closes the statement.
std::optional<StoredAccount> loadAccount(store::Db& db, const std::string& tenantId, const std::string& id) {
  auto st = query(db,
                  "SELECT a.rid, a.version, EXISTS (SELECT 1 FROM game_account_credentials c WHERE c.account_rid = "
                  "a.rid), " + accountSelectList("a.") + " FROM game_accounts a WHERE a.tenant_id = ? AND a.id = ?" +
                      db.dialect().forUpdate(),
                  tenantId, id);
  if (!st.executeStep()) return std::nullopt;
  StoredAccount s;
  s.rid = st.getColumn(0).getInt64();
  s.version = st.getColumn(1).getInt64();
  s.hasPassword = st.getColumn(2).getInt() != 0;
  s.record = readAccount(st, 3);
  return s;
}

// Writes the named columns from `a` as they are, without running deriveColumns, so a caller that
// names a derived column must have computed it. updated_at is set from `now` and should not be
// among `columns`, or it would be assigned twice.
void updateColumns(store::Db& db, std::int64_t rid, const AccountInput& a, const std::vector<std::string_view>& columns,
                   std::int64_t now) {
  std::vector<const Column*> cols;
  std::string sets;
  for (auto name : columns) {
    cols.push_back(&accountColumn(name));
    sets += std::string(name) + " = ?, ";
  }
  store::Statement st(db, "UPDATE game_accounts SET " + sets + "version = version + 1, updated_at = ? WHERE rid = ?");
  const int next = bindColumns(st, a, cols, 1);
  store::bindAll(st, next, now, rid);
  st.exec();
  // Store quotes are computed from the price, so they follow as soon as the row holds the new one.
  if (std::find(columns.begin(), columns.end(), std::string_view("price_cents")) != columns.end())
    requoteListings(db, rid, a.price, now);
}

std::vector<QuoteResult> setPrice(store::Db& db, std::int64_t rid, std::optional<std::int64_t> priceCents,
                                  std::int64_t now) {
  store::Statement st(db, "UPDATE game_accounts SET price_cents = ?, version = version + 1, updated_at = ? WHERE rid = ?");
  // Without a price the first parameter stays unbound, which SQLite takes as NULL, and the account
  // has no price from then on.
  if (priceCents) st.bind(1, static_cast<int64_t>(*priceCents));
  store::bindAll(st, 2, now, rid);
  st.exec();
  return requoteListings(db, rid, priceCents, now);
}

void setTags(store::Db& db, const std::string& tenantId, std::int64_t rid, const std::vector<std::string>& tagIds,
             std::int64_t now) {
  exec(db, "UPDATE game_accounts SET tag_ids = ?, version = version + 1, updated_at = ? WHERE rid = ?",
       json(tagIds).dump(), now, rid);
  // The row keeps the tags as JSON and the index keeps one row per tag; both are rewritten here so
  // that they name the same tags.
  indexTags(db, tenantId, rid, tagIds);
}

void setDistributionTag(store::Db& db, std::int64_t rid, const std::string& tagId, std::int64_t now) {
  exec(db, "UPDATE game_accounts SET distribution_tag_id = ?, version = version + 1, updated_at = ? WHERE rid = ?",
       tagId, now, rid);
}

namespace {

// A static inside the function is built on first use, so an observer may register during start-up
// whatever the order in which other statics are built.
std::vector<StatusObserver>& observers() {
  static std::vector<StatusObserver> all;
  return all;
}

}  // namespace

void observeStatusChanges(StatusObserver fn) {
  static std::mutex mu;
  std::lock_guard g(mu);
  auto& all = observers();
  // Registering the same observer again changes nothing, so it is told of a change once.
  if (std::find(all.begin(), all.end(), fn) == all.end()) all.push_back(fn);
}

namespace {

// The list state follows the status and the condition: written here (an UPDATE's expressions
// see the row before it), so the triggers that keep it for other writers have nothing to do.
void writeState(store::Db& db, std::int64_t rid, std::optional<std::string_view> status,
                std::optional<std::string_view> condition, const std::string& setClause,
                const std::vector<SqlValue>& values, std::int64_t now) {
  StatusChange change;
  {
    // The caller may set just the status or just the condition. The other half comes from the
    // stored row, because the list state needs both, and the old pair is kept to tell whether
    // anything changed.
    auto st = query(db, "SELECT status, account_status, tenant_id, id, number FROM game_accounts WHERE rid = ?", rid);
    // An unknown row ends the call quietly: nothing is written and no observer runs.
    if (!st.executeStep()) return;
    change = {st.getColumn(2).getString(), st.getColumn(3).getString(), st.getColumn(4).getString(),
              status ? std::string(*status) : st.getColumn(0).getString(),
              condition ? std::string(*condition) : st.getColumn(1).getString(),
              st.getColumn(0).getString(), st.getColumn(1).getString(), now};
  }
  const std::string& s = change.status;
  const std::string& c = change.condition;
  store::Statement st(db, "UPDATE game_accounts SET " + setClause +
                               ", list_state = ?, version = version + 1, updated_at = ? WHERE rid = ?");
  // The placeholders of setClause come first in the statement, so the fixed ones follow them: with
  // the three values of setCondition, the list state is parameter 4, the time 5 and the row id 6.
  bindValues(st, values);
  store::bindAll(st, static_cast<int>(values.size()) + 1, states::listState(s, c), now, rid);
  st.exec();
  // Observers run after the update, on the same connection, so they read the new row. Setting the
  // values already stored still raises the version but is not reported.
  if (s != change.previousStatus || c != change.previousCondition)
    for (auto fn : observers()) fn(db, change);
}

}  // namespace

void setStatus(store::Db& db, std::int64_t rid, std::string_view status, std::int64_t now) {
  writeState(db, rid, status, std::nullopt, "status = ?", {std::string(status)}, now);
}

void setCondition(store::Db& db, std::int64_t rid, std::string_view condition, const std::string& reason,
                  std::int64_t now) {
  // The reason goes to the column of its condition and the other column is emptied; any other
  // condition empties both, so no old reason outlives the state it explained.
  const std::string problem = condition == states::kProblem ? reason : std::string();
  const std::string voided = condition == states::kVoid ? reason : std::string();
  writeState(db, rid, std::nullopt, condition, "account_status = ?, problem_reason = ?, void_reason = ?",
             {std::string(condition), problem, voided}, now);
}

void markSold(store::Db& db, std::int64_t rid, const Sale& sale, std::int64_t now) {
  // The values stand in the order of the placeholders below; the optional price comes last in both
  // so that the positions still match.
  std::vector<SqlValue> values = {std::string(states::kSold), sale.listingId, sale.orderNo, sale.channelId, sale.at};
  std::string set = "status = ?, sale_listing_id = ?, sale_order_no = ?, sale_channel_id = ?, sold_at = ?";
  if (sale.priceCents) {
    set += ", sale_price_cents = ?";
    values.push_back(*sale.priceCents);
  } else {
    // bindValues has no case for null, so it is written into the SQL. It clears the price of an
    // earlier sale, which would otherwise seem to belong to this one.
    set += ", sale_price_cents = NULL";
  }
  writeState(db, rid, states::kSold, std::nullopt, set, values, now);
}

void setScreenshotSummary(store::Db& db, std::int64_t rid, std::int64_t count, const std::string& coverId) {
  // The version and updated_at stay as they are, so a new screenshot count does not count as an
  // edit of the record.
  exec(db, "UPDATE game_accounts SET screenshot_count = ?, cover_screenshot_id = ? WHERE rid = ?", count, coverId, rid);
}

void setListingState(store::Db& db, const std::string& tenantId, std::int64_t rid, const std::string& channelId,
                     const std::string& state, const std::string& reason, std::int64_t now) {
  // The state applies to all listings the account has on this channel, not just the newest; the
  // number of changed rows tells whether there was one.
  const int changed = exec(db,
                           "UPDATE game_account_listings SET state = ?, reason = ? WHERE account_rid = ? AND "
                           "channel_id = ?",
                           state, reason, rid, channelId);
  // With no listing on the channel one is created, its id built from both ids: account "acc1" on
  // channel "ch2" gets "acc1-ch2".
  if (changed == 0) {
    std::string id;
    {
      auto st = query(db, "SELECT id FROM game_accounts WHERE rid = ?", rid);
      if (!st.executeStep()) return;
      id = st.getColumn(0).getString() + "-" + channelId;
    }
    exec(db,
         "INSERT INTO game_account_listings (id, tenant_id, account_rid, channel_id, state, reason, review_result, "
         "goods_no, created_at) VALUES (?, ?, ?, ?, ?, ?, '', '', ?)",
         id, tenantId, rid, channelId, state, reason, now);
  }
  // This goes before the refresh, which ends in refreshPendingDelist and reads the withdrawal time
  // and review result of these same listings.
  applyListingState(db, rid, channelId);
  refreshOnlineChannels(db, rid, now);
}

// Rebuilds from the stored listings the same comma-enclosed text that deriveColumns makes for a
// new account. The version rises even when the text comes out unchanged.
void refreshOnlineChannels(store::Db& db, std::int64_t rid, std::int64_t now) {
  std::string online = ",";
  auto st = query(db, "SELECT channel_id, state FROM game_account_listings WHERE account_rid = ? ORDER BY channel_id",
                  rid);
  while (st.executeStep()) {
    const std::string ch = st.getColumn(0).getString();
    if (states::listingOnShelf(st.getColumn(1).getString()) && online.find("," + ch + ",") == std::string::npos)
      online += ch + ",";
  }
  exec(db, "UPDATE game_accounts SET online_channels = ?, version = version + 1, updated_at = ? WHERE rid = ?", online,
       now, rid);
  refreshPendingDelist(db, rid, now);
}

// Collects the channels that still hold an open listing while the account is being sold through
// another one: sold through a listing on "ch1" with open ones on "ch2" and "ch3", it stores
// ["ch2","ch3"]. Withdrawn and rejected listings do not count. For an account in another status
// the query finds nothing, so the stored list is emptied.
void refreshPendingDelist(store::Db& db, std::int64_t rid, std::int64_t now) {
  json pending = json::array();
  std::string current;
  {
    auto st = query(db,
                    "SELECT DISTINCT l.channel_id FROM game_accounts a JOIN game_account_listings l ON l.account_rid = "
                    "a.rid WHERE a.rid = ? AND a.status = ? AND l.id <> a.sale_listing_id AND l.withdrawn_at IS NULL "
                    "AND l.review_result <> '审核被拒' ORDER BY l.channel_id",
                    rid, std::string(states::kSelling));
    while (st.executeStep()) pending.push_back(st.getColumn(0).getString());
  }
  {
    auto st = query(db, "SELECT pending_delist FROM game_accounts WHERE rid = ?", rid);
    if (!st.executeStep()) return;
    current = st.getColumn(0).getString();
  }
  // Comparing parsed values ignores differences in spacing, and an equal list leaves the version
  // alone. Stored text that does not parse differs from the array and is replaced.
  if (json::parse(current, nullptr, false) == pending) return;
  exec(db, "UPDATE game_accounts SET pending_delist = ?, version = version + 1, updated_at = ? WHERE rid = ?",
       pending.dump(), now, rid);
}

}  // namespace qc::inventory
