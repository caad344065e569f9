// What each issue action does to the issue and its accounts. Every change runs inside the
// request's write and leaves the accounts' organize_types right.
#include <algorithm>
#include <atomic>
#include <set>

#include "catalogue/usage.h"
#include "http/fields.h"
#include "inventory/accounts.h"
#include "inventory/import/import.h"
#include "inventory/issues_actions.h"
#include "inventory/issues_pricing.h"
#include "inventory/listings.h"
#include "inventory/money.h"
#include "inventory/states.h"
#include "util/clock.h"

namespace qc::inventory::issues {

using store::exec;
using store::query;
namespace fields = http::fields;

namespace {
// Null until setPriceRetry is called; until then retryPricePush refuses. Atomic, so that setting
// it and loading it on different threads do not race.
std::atomic<PriceRetry> priceRetry{nullptr};
}  // namespace

void setPriceRetry(PriceRetry fn) { priceRetry.store(fn); }

// Runs the registered retry, whose result counts the stores that refused. Having no retry function
// or no account is thrown as a 409, unlike a store's refusal, which returns normally and leaves
// the issue open.
void retryPricePush(store::Db& db, const Issue& issue, std::int64_t now) {
  // Loaded once, so that the null check and the call use the same pointer.
  const auto retry = priceRetry.load();
  if (!retry || issue.accountId.empty())
    throw http::ApiError(409, "PRICE_RETRY_UNAVAILABLE", "暂不可重试改价，请稍后再试");
  // a refusal is not thrown: the push's new reason and the open issue commit with the history entry.
  // No store refusing means the prices agree (or no listing shows one any more): the issue is over.
  if (retry(db, issue.tenantId, issue.accountId, now) == 0)
    closeIssues(db, issue.tenantId, issue.accountId, "改价未同步", issue.dedupeKey, now);
}

namespace {

// For actions that cannot go on without the account: one that has been deleted since the issue was
// raised ends the action with a 409 before anything is written.
StoredAccount accountOr409(store::Db& db, const std::string& tenantId, const std::string& id) {
  auto a = loadAccount(db, tenantId, id);
  if (!a) throw http::ApiError(409, "ACCOUNT_GONE", "账号不存在或已被删除");
  return std::move(*a);
}

// The list of fields an issue may write, and the only source of the column names writeField passes
// on. A field name comes from the issue's data, so an unlisted one gives null and is refused
// instead of reaching the update.
const char* columnOf(const std::string& field) {
  if (field == "loginAccount") return "login_account";
  if (field == "accountType") return "account_type";
  if (field == "serverId") return "server_id";
  if (field == "costPrice") return "cost_cents";
  if (field == "acquiredAt") return "acquired_at";
  if (field == "realNameStatus") return "real_name_status";
  return nullptr;
}

// Brings a JSON value into the text form the field checks take: a string without its quotes, null
// as "", anything else as JSON, so the number 120 becomes "120".
std::string text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

// Sets one field of the account to a value from outside (a platform's, an import's or a person's).
void writeField(store::Db& db, StoredAccount& acc, const std::string& field, const json& value, const std::string& source,
                const std::string& reason, const std::string& operatorName, std::int64_t now) {
  // Checked first, so a field that is not writable is refused before the record is touched.
  const char* column = columnOf(field);
  if (!column) throw http::ApiError(409, "FIELD_NOT_WRITABLE", "这个字段不能在这里修改");
  // A reference into acc, so the caller's copy of the account carries the new value afterwards.
  AccountInput& a = acc.record;
  const std::string v = text(value);
  if (field == "loginAccount") a.loginAccount = fields::checkText(v, {"value", "游戏账号"}, {.maxChars = 100, .required = true});
  else if (field == "accountType") {
    // The value may be the type's code or its name, but the code is what gets stored. The server
    // lookup below does the same with id and name. Both accept only enabled entries of the
    // account's own game.
    auto t = query(db, "SELECT code FROM game_account_types WHERE game_id = ? AND (code = ? OR name = ?) AND enabled <> 0",
                   a.gameId, v, v);
    if (!t.executeStep()) throw fields::invalid("账号类型不属于这个游戏");
    a.accountType = t.getColumn(0).getString();
  } else if (field == "serverId") {
    auto s = query(db, "SELECT id FROM game_servers WHERE game_id = ? AND (id = ? OR name = ?) AND enabled <> 0", a.gameId, v, v);
    if (!s.executeStep()) throw fields::invalid("区服不属于这个游戏");
    a.serverId = s.getColumn(0).getString();
  } else if (field == "costPrice") {
    a.cost = fields::checkMoney(v, {"value", "回收价"}, {.wholeDigits = 10});
    // Text that passes the check but holds no amount would otherwise clear the stored cost.
    if (!a.cost) throw fields::invalid("请填写回收价");
  } else if (field == "acquiredAt") {
    a.acquiredAt = fields::checkInstant(v, {"value", "真实入库时间"});
    if (!a.acquiredAt) throw fields::invalid("请填写修正后的值");
  } else if (field == "realNameStatus") a.realNameStatus = fields::checkText(v, {"value", "实名状态"}, {.maxChars = 20, .required = true});
  // Holds the source, reason and operator for the update, so it has to exist before updateColumns
  // runs.
  ChangeContext ctx(db, acc.rid, source, reason, operatorName);
  updateColumns(db, acc.rid, a, {column}, now);
  // Runs after the update, and only for the three fields that call for reindexing.
  if (field == "loginAccount" || field == "accountType" || field == "serverId") reindexAccount(db, a, acc.rid);
}

// Names the origin of an adopted value: the channel in the issue's data, or "manual" when there is
// none.
std::string sourceOf(const Issue& i) {
  const std::string ch = i.data.value("channel", "");
  return ch.empty() ? "manual" : ch;
}

// Guards the actions by issue type. It throws when no type matches, so callers put it ahead of
// their writes.
void needType(const Issue& i, std::initializer_list<const char*> allowed) {
  for (auto* t : allowed)
    if (i.type == t) return;
  throw http::ApiError(409, "ACTION_NOT_ALLOWED", "这类事项不能这样处理");
}

// Looks for a sale in two places: the orders, and the listing noted on the account itself. With an
// empty listingId any order of the account counts, while the second query then matches nothing,
// because it demands a non-empty sale_listing_id.
bool hasSales(store::Db& db, const std::string& tenantId, std::int64_t rid, const std::string& listingId) {
  auto st = query(db,
                  "SELECT 1 FROM sales_orders WHERE tenant_id = ? AND account_rid = ? AND (listing_id = ? OR ? = '') LIMIT 1",
                  tenantId, rid, listingId, listingId);
  if (st.executeStep()) return true;
  auto a = query(db, "SELECT 1 FROM game_accounts WHERE rid = ? AND sale_listing_id <> '' AND sale_listing_id = ?", rid,
                 listingId);
  return a.executeStep();
}

// Folds a group of suspected duplicates into one account. The primary takes the chosen values,
// then the listings, orders and screenshots of the others; those are voided and their open issues
// closed, and this issue is resolved last. A failure halfway throws, so the steps rely on sharing
// the caller's transaction.
void merge(store::Db& db, Issue& i, const json& body, const Actor& who, std::int64_t now) {
  needType(i, {"疑似重复"});
  const std::string primaryId = http::body::str(body, "primaryId");
  std::vector<StoredAccount> group;
  // Accounts deleted or voided since the issue was raised drop out, so the group can be smaller
  // than the list in the issue, even too small to merge.
  for (auto& id : i.data.value("accountIds", json::array())) {
    auto a = loadAccount(db, i.tenantId, id.get<std::string>());
    if (a && a->record.accountStatus != states::kVoid) group.push_back(std::move(*a));
  }
  // An iterator into group, and p below refers to the same element, so group must not grow or be
  // reordered from here on.
  auto primary = std::find_if(group.begin(), group.end(), [&](auto& a) { return a.record.id == primaryId; });
  if (primary == group.end()) throw http::ApiError(409, "NOT_IN_GROUP", "主账号不在这组疑似重复账号里");
  if (group.size() < 2) throw http::ApiError(409, "NOTHING_TO_MERGE", "至少需要两个未作废的账号才能合并");
  // Filled before any value is chosen, because p is itself a member of group and its old values
  // are overwritten further down.
  json snapshot = json::array();
  // names as they were, so the snapshot reads right after the catalogue changes
  auto nameOf = [&](const char* sqlText, const std::string& gameId, const std::string& key) {
    // An empty key gives an empty name, and a key the catalogue no longer knows stands for itself.
    if (key.empty()) return std::string();
    auto st = query(db, sqlText, gameId, key);
    return st.executeStep() ? st.getColumn(0).getString() : key;
  };
  for (auto& a : group)
    snapshot.push_back({{"id", a.record.id}, {"number", a.record.number}, {"status", a.record.status},
                        {"accountType", a.record.accountType},
                        {"accountTypeName", nameOf("SELECT name FROM game_account_types WHERE game_id = ? AND code = ?",
                                                   a.record.gameId, a.record.accountType)},
                        {"serverId", a.record.serverId},
                        {"serverName", nameOf("SELECT name FROM game_servers WHERE game_id = ? AND id = ?",
                                              a.record.gameId, a.record.serverId)},
                        {"realNameStatus", a.record.realNameStatus},
                        {"costPrice", a.record.cost ? json(formatCents(*a.record.cost)) : json(nullptr)},
                        {"acquiredAt", a.record.acquiredAt ? json(util::isoTime(*a.record.acquiredAt)) : json(nullptr)},
                        {"sellingPrice", a.record.price ? json(formatCents(*a.record.price)) : json(nullptr)}});
  // The surviving values: the chosen account's for every field sent.
  AccountInput& p = primary->record;
  std::vector<std::string_view> changed;
  // Maps a field to the id of the account whose value survives, not to the value: {"costPrice":
  // "a2"} takes the cost of a2. A field that is missing or not a string keeps the primary's value;
  // an id outside the group is refused.
  const json values = body.contains("values") && body["values"].is_object() ? body["values"] : json::object();
  auto from = [&](const std::string& field) -> const AccountInput* {
    if (!values.contains(field) || !values[field].is_string()) return nullptr;
    for (auto& a : group)
      if (a.record.id == values[field].get<std::string>()) return &a.record;
    throw http::ApiError(409, "NOT_IN_GROUP", "选择的账号不在这组疑似重复账号里");
  };
  // In these lines the comma ties both steps to the if, so a column is listed exactly when its
  // field was taken over. A chosen account with no cost, time or price passes that on and clears
  // the primary's value.
  if (auto s = from("accountType")) p.accountType = s->accountType, changed.push_back("account_type");
  if (auto s = from("serverId")) p.serverId = s->serverId, changed.push_back("server_id");
  if (auto s = from("realNameStatus")) p.realNameStatus = s->realNameStatus, changed.push_back("real_name_status");
  if (auto s = from("costPrice")) p.cost = s->cost, changed.push_back("cost_cents");
  if (auto s = from("acquiredAt")) p.acquiredAt = s->acquiredAt, changed.push_back("acquired_at");
  if (auto s = from("sellingPrice")) p.price = s->price, changed.push_back("price_cents");
  {
    // The braces end this context before the other accounts are changed below.
    ChangeContext ctx(db, primary->rid, "manual", "合并账号", who.name);
    if (!changed.empty()) updateColumns(db, primary->rid, p, changed, now);
  }
  reindexAccount(db, p, primary->rid);
  std::string others;
  for (auto& a : group) {
    if (a.record.id == primaryId) continue;
    others += (others.empty() ? "" : "、") + a.record.number;
    // Listings and orders hang on the internal rid, screenshots on the public id, hence the
    // different keys.
    exec(db, "UPDATE game_account_listings SET account_rid = ? WHERE account_rid = ?", primary->rid, a.rid);
    exec(db, "UPDATE sales_orders SET account_rid = ? WHERE account_rid = ?", primary->rid, a.rid);
    exec(db, "UPDATE account_screenshots SET account_id = ? WHERE tenant_id = ? AND account_id = ?", primaryId,
         i.tenantId, a.record.id);
    // Records where the account went and that a merge voided it, before setCondition sets the void
    // state itself.
    a.record.mergedInto = primaryId;
    a.record.voidSource = "merge";
    updateColumns(db, a.rid, a.record, {"merged_into", "void_source"}, now);
    setCondition(db, a.rid, states::kVoid, "合并到 " + p.number, now);
    // the merged account's own findings go with it
    std::vector<std::string> open;
    // Leaves out the issue being handled, which is resolved at the end with its own note. The ids
    // are collected first because resolving changes the status this query filters on.
    auto st = query(db, "SELECT id FROM account_issues WHERE tenant_id = ? AND account_id = ? AND status = ? AND id <> ?",
                    i.tenantId, a.record.id, std::string(kOpen), i.id);
    while (st.executeStep()) open.push_back(st.getColumn(0).getString());
    for (auto& id : open)
      if (auto o = load(db, i.tenantId, id)) resolve(db, *o, kDone, "merge", "合并到 " + p.number, who.name, "", now);
  }
  // Comes after the loop, when the listings of the whole group belong to the primary.
  refreshOnlineChannels(db, primary->rid, now);
  i.data["snapshot"] = snapshot;
  i.data["primaryId"] = primaryId;
  resolve(db, i, kDone, "merge", "合并到 " + p.number, who.name, others + " 合并到 " + p.number, now);
}

// Detaches a platform product from an account it was wrongly tied to. The listing row stays but is
// marked withdrawn and unlinked, and a new 待关联 issue is raised so that link can attach the product
// to another account.
void unlink(store::Db& db, Issue& i, const Actor& who, std::int64_t now) {
  needType(i, {"信息冲突"});
  const std::string listingId = i.data.value("listingId", "");
  // A conflict from a spreadsheet, or one without a listing, has nothing to detach.
  if (listingId.empty() || i.data.value("channel", "") == "excel")
    throw http::ApiError(409, "ACTION_NOT_ALLOWED", "导入记录没有关联的平台商品");
  auto acc = accountOr409(db, i.tenantId, i.accountId);
  // Once something was sold through the listing, detaching it would part the sale from its
  // product.
  if (hasSales(db, i.tenantId, acc.rid, listingId))
    throw http::ApiError(409, "HAS_SALES", "该平台商品有销售记录，不能解除关联");
  // The account_rid condition makes sure the listing still belongs to this account; one that has
  // moved to another counts as gone.
  auto l = query(db, "SELECT channel_id, store_id FROM game_account_listings WHERE tenant_id = ? AND id = ? AND account_rid = ?",
                 i.tenantId, listingId, acc.rid);
  if (!l.executeStep()) throw http::ApiError(409, "LISTING_GONE", "店铺记录已不存在");
  const std::string channel = l.getColumn(0).getString(), storeId = l.getColumn(1).getString();
  // COALESCE keeps the time of an earlier withdrawal, while unlinked_at is set to now regardless.
  exec(db,
       "UPDATE game_account_listings SET state = '已撤下', reason = '解除错误关联', withdraw_reason = '解除错误关联', "
       "withdrawn_at = COALESCE(withdrawn_at, ?), unlinked_at = ?, sync_status = '' WHERE id = ?",
       now, now, listingId);
  // This call and the next follow the update, so they work with the listing already withdrawn.
  applyListingState(db, acc.rid, channel);
  refreshOnlineChannels(db, acc.rid, now);
  // the product waits for its account again
  json data = i.data;
  // Removes what described the conflict. The channel, externalId, externalCode and platformStatus
  // stay in the copy, because link reads them when it builds the new listing.
  for (auto* k : {"field", "fieldLabel", "localValue", "sourceValue", "listingId"}) data.erase(k);
  data["sourceKind"] = "platform";
  data["storeId"] = storeId;
  data["reason"] = "解除了错误关联";
  data["source"] = {{"code", i.data.value("externalCode", "")}, {"gameAccount", text(i.data.value("sourceValue", json()))},
                    {"price", nullptr}, {"title", ""}, {"status", i.data.value("platformStatus", "")}};
  data["candidates"] = json::array();
  // The key joins store and product, such as "s1:889", so raising the same product again refreshes
  // its open issue. The sync task and its starter are carried over, so the new issue stays in that
  // user's own-sync scope.
  raiseIssue(db,
             {.tenantId = i.tenantId, .accountId = "", .type = "待关联", .data = data, .syncTaskId = i.syncTaskId,
              .startedBy = i.startedBy, .dedupeKey = storeId + ":" + i.data.value("externalId", "")},
             now);
  resolve(db, i, kDone, "unlink", "解除错误关联", who.name, "", now);
}

// Ties an unmatched product or imported row to an existing account and closes the issue.
void link(store::Db& db, Issue& i, const json& body, const Actor& who, std::int64_t now) {
  needType(i, {"待关联"});
  auto acc = accountOr409(db, i.tenantId, http::body::str(body, "accountId"));
  if (acc.record.accountStatus == states::kVoid) throw http::ApiError(409, "ACCOUNT_VOID", "作废号不能关联平台商品");
  const std::string storeId = i.data.value("storeId", ""), productId = i.data.value("externalId", "");
  // Only a platform product with both a store and a product id becomes a listing. For an imported
  // row just the issue is tied to the account; none of the row's values are copied.
  if (i.data.value("sourceKind", "") != "excel" && !storeId.empty() && !productId.empty()) {
    ListingInput l;
    l.channelId = i.data.value("channel", "");
    l.storeId = storeId;
    const std::string status = i.data.value("platformStatus", "");
    // A product whose platform status is unknown is taken to be on sale.
    l.state = status.empty() ? "上架中" : status;
    l.goodsNo = productId;
    l.extra = {{"externalCode", i.data.value("externalCode", "")}, {"lastSyncAt", now}};
    // The listing's id is derived from the issue's, so one issue always leads to the same listing
    // id.
    addListing(db, i.tenantId, acc.rid, "lst_" + i.id, l, now);
    refreshOnlineChannels(db, acc.rid, now);
  }
  i.accountId = acc.record.id;
  // The issue was raised without an account, so both the object and its row get one before resolve
  // runs.
  exec(db, "UPDATE account_issues SET account_id = ? WHERE tenant_id = ? AND id = ?", i.accountId, i.tenantId, i.id);
  resolve(db, i, kDone, "link", "关联到 " + acc.record.number, who.name, "", now);
  // Set after resolve because it only carries the number back to runAction, which puts it in its
  // answer.
  i.data["linkedNumber"] = acc.record.number;
}

}  // namespace


// Carries out one action on an open issue. Each branch checks the issue type before it writes, and
// a failed check or write throws before the issue is resolved, leaving it open. The answer is an
// empty object, except for link, which gives the account's number.
json runAction(store::Db& db, Issue& i, const std::string& action, const json& body, const Actor& who, std::int64_t now) {
  if (i.status != kOpen) throw http::ApiError(409, "ISSUE_CLOSED", "这条事项已经处理过了");
  const std::string field = i.data.value("field", "");
  if (action == "keep") {
    needType(i, {"信息冲突"});
    resolve(db, i, kDone, "keep", "保留本地数据", who.name, "", now);
  } else if (action == "adopt" || action == "correct") {
    needType(i, {"信息冲突"});
    // A status conflict can be neither adopted nor corrected by hand. The real-name status and
    // game attributes are barred from correction only.
    if (field == "status" || (action == "correct" && (field == "realNameStatus" || field.rfind("gameAttributes.", 0) == 0)))
      throw http::ApiError(409, "ACTION_NOT_ALLOWED", "这个字段不能这样处理");
    auto acc = accountOr409(db, i.tenantId, i.accountId);
    // Adopting uses the value stored in the issue and ignores the body; correcting uses the one
    // the user sent.
    const json value = action == "adopt" ? i.data.value("sourceValue", json()) : body.value("value", json());
    if (action == "correct" && text(value).empty())
      throw fields::invalid(field == "costPrice" ? "请填写回收价" : "请填写修正后的值");
    // Has to precede resolve: a value that fails its check throws here and the issue stays open.
    writeField(db, acc, field, value, action == "adopt" ? sourceOf(i) : "manual",
               action == "adopt" ? "采用来源数据" : "手动修正", who.name, now);
    resolve(db, i, kDone, action, action == "adopt" ? "采用来源数据" : "手动修正为 " + text(value), who.name, "", now);
  } else if (action == "merge") {
    merge(db, i, body, who, now);
  } else if (action == "distinct") {
    needType(i, {"疑似重复"});
    resolve(db, i, kDone, "distinct", "确认为不同账号", who.name, "", now);
  } else if (action == "link") {
    link(db, i, body, who, now);
    return {{"number", i.data.value("linkedNumber", "")}};
  } else if (action == "ignore") {
    needType(i, {"待关联", "多店在售", "撤下后在售", "改价未同步"});
    // Closes as ignored, not done, which keeps findings that were set aside apart from those that
    // were settled.
    resolve(db, i, kIgnored, "ignore", http::body::optStr(body, "note").value_or("暂不处理"), who.name, "", now);
  } else if (action == "unlink") {
    unlink(db, i, who, now);
  } else if (action == "retry-price") {
    needType(i, {"改价未同步"});
    // the entry first: a push that succeeds closes the issue with an entry of its own after it
    i.history.push_back({{"action", "retry-price"}, {"operator", who.name}, {"at", now}, {"note", ""}});
    // Written to the row as well as to i, because closeIssues is not handed this object and finds
    // the issue by account, type and key.
    exec(db, "UPDATE account_issues SET history = ?, updated_at = ? WHERE tenant_id = ? AND id = ?", i.history.dump(), now,
         i.tenantId, i.id);
    retryPricePush(db, i, now);
  } else {
    throw http::ApiError(404, "NOT_FOUND", "没有这个处理方式");
  }
  return json::object();
}

// Creates an account from the spreadsheet row kept in the issue's data, then closes the issue with
// the new number.
json createFromImport(store::Db& db, Issue& i, const Viewer& v, const std::string& credentialKey, const Actor& who,
                      std::int64_t now) {
  if (i.status != kOpen) throw http::ApiError(409, "ISSUE_CLOSED", "这条事项已经处理过了");
  needType(i, {"待关联"});
  if (i.data.value("sourceKind", "") != "excel")
    throw http::ApiError(409, "ACTION_NOT_ALLOWED", "只有导入记录可以新建账号，平台商品请关联已有账号");
  const std::string number = import::createFromRow(db, v, {now, credentialKey, who.name}, i.data);
  // createFromRow answers only the account's number, so its id has to be looked up, within the
  // tenant.
  auto id = query(db, "SELECT id FROM game_accounts WHERE tenant_id = ? AND number = ?", i.tenantId, number);
  if (id.executeStep()) {
    i.accountId = id.getColumn(0).getString();
    exec(db, "UPDATE account_issues SET account_id = ? WHERE tenant_id = ? AND id = ?", i.accountId, i.tenantId, i.id);
  }
  resolve(db, i, kDone, "create", "新建账号 " + number, who.name, "", now);
  return {{"number", number}};
}

// Deletes the account behind a 待补录 issue together with its screenshots, search entry and issues.
// No file is removed here: the relative paths, such as "screenshots/t1/a.png", are returned so the
// caller can delete them once the change has committed.
std::vector<std::string> deleteAccountOf(store::Db& db, Issue& i) {
  needType(i, {"待补录"});
  if (i.status != kOpen) throw http::ApiError(409, "ISSUE_CLOSED", "这条事项已经处理过了");
  auto acc = accountOr409(db, i.tenantId, i.accountId);
  // Read before the screenshot rows go, as they hold the only file names used here.
  std::vector<std::string> files;
  {
    auto st = query(db, "SELECT file FROM account_screenshots WHERE tenant_id = ? AND account_id = ?", i.tenantId,
                    acc.record.id);
    while (st.executeStep()) files.push_back("screenshots/" + i.tenantId + "/" + st.getColumn(0).getString());
  }
  catalogue::clearAccountRefs(db, i.tenantId, acc.record.id);
  // The search table's rowid is the account's rid, so this entry is deleted by that and not by the
  // account id.
  exec(db, "DELETE FROM game_accounts_search WHERE rowid = ?", acc.rid);
  exec(db, "DELETE FROM account_screenshots WHERE tenant_id = ? AND account_id = ?", i.tenantId, acc.record.id);
  // This includes the issue being handled, so there is no resolve, and the caller must not save i
  // afterwards.
  exec(db, "DELETE FROM account_issues WHERE tenant_id = ? AND account_id = ?", i.tenantId, acc.record.id);
  exec(db, "DELETE FROM game_accounts WHERE rid = ?", acc.rid);
  return files;
}

// Fills in a missing cost and acquisition time for one account. Values already there are never
// overwritten: a cost sent for an account that has one is ignored, and if nothing at all was
// filled the call is refused.
json fillOne(store::Db& db, const std::string& tenantId, const json& item, const std::string& reason, const Actor& who,
             std::int64_t now) {
  auto acc = loadAccount(db, tenantId, http::body::str(item, "accountId"));
  if (!acc) throw http::ApiError(409, "ACCOUNT_GONE", "账号不存在或已被删除");
  AccountInput& a = acc->record;
  const auto cost = fields::money(item, {"costPrice", "回收价"}, {.wholeDigits = 10});
  auto at = fields::instant(item, {"acquiredAt", "真实入库时间"});
  const bool shelved = fields::flag(item, {"useShelvedAt", "采用平台首次上架时间"}).value_or(false);
  std::string timeSource = "manual";
  // The platform's time replaces any time sent along, but is looked up only when the account has
  // none.
  if (shelved && !a.acquiredAt) {
    // Takes the earliest time over the account's listings with a goods number, using the creation
    // time where the listing time is missing: listed at 300 and created at 200 without a listing
    // time gives 200. MIN over no rows still returns one row holding NULL, hence the isNull check.
    auto l = query(db, "SELECT MIN(COALESCE(listed_at, created_at)) FROM game_account_listings WHERE account_rid = ? AND goods_no <> ''",
                   acc->rid);
    if (!l.executeStep() || l.getColumn(0).isNull()) throw http::ApiError(409, "NO_SHELVED_TIME", "没有可用的平台上架时间");
    at = l.getColumn(0).getInt64();
    timeSource = "platform-shelved";
  }
  std::vector<std::string_view> changed;
  if (cost && !a.cost) a.cost = cost, changed.push_back("cost_cents");
  // Only the cost can be in changed at this point. It is written apart from the time because the
  // two may have different sources, manual and platform-shelved.
  if (changed.size() == 1) {
    ChangeContext ctx(db, acc->rid, "manual", reason.empty() ? "补录" : reason, who.name);
    updateColumns(db, acc->rid, a, changed, now);
  }
  if (at && !a.acquiredAt) {
    a.acquiredAt = at;
    ChangeContext ctx(db, acc->rid, timeSource, reason.empty() ? "补录" : reason, who.name);
    updateColumns(db, acc->rid, a, {"acquired_at"}, now);
    changed.push_back("acquired_at");
  }
  if (changed.empty()) throw fields::invalid("请填写回收价或入库时间");
  // Worked out from the record after both fills, so it names just what is still open.
  json missing = json::array();
  if (!a.acquiredAt) missing.push_back("acquiredAt");
  if (!a.cost) missing.push_back("costPrice");
  std::vector<std::string> open;
  auto st = query(db, "SELECT id FROM account_issues WHERE tenant_id = ? AND account_id = ? AND type = '待补录' AND status = ?",
                  tenantId, a.id, std::string(kOpen));
  while (st.executeStep()) open.push_back(st.getColumn(0).getString());
  for (auto& id : open) {
    auto i = load(db, tenantId, id);
    if (!i) continue;
    // With nothing missing the issue is closed; otherwise it stays open with a shorter list. If
    // the cost was filled and the time was not, fields becomes ["acquiredAt"].
    if (missing.empty()) resolve(db, *i, kDone, "fill", "已补录", who.name, reason, now);
    else {
      i->data["fields"] = missing;
      i->history.push_back({{"action", "fill"}, {"operator", who.name}, {"at", now}, {"note", reason}});
      exec(db, "UPDATE account_issues SET data = ?, history = ?, updated_at = ? WHERE tenant_id = ? AND id = ?",
           i->data.dump(), i->history.dump(), now, tenantId, id);
    }
  }
  return {{"success", true}, {"number", a.number}};
}

// Closes the open issues in a scope without changing the data they are about. 待补录 is left out,
// since missing data is not settled by leaving things as they are.
int keepAll(store::Db& db, const std::string& tenantId, const Scope& scope, const Actor& who, std::int64_t now) {
  std::vector<std::string> binds{tenantId, std::string(kOpen)};
  // scopeWhere appends its values to binds, so tenant and status must already be there, in the
  // order of their placeholders, and its text must follow them in the query.
  const std::string where = scopeWhere(scope, binds);
  std::vector<std::string> ids;
  {
    store::Statement st(db, "SELECT i.id FROM account_issues i WHERE i.tenant_id = ? AND i.status = ? AND i.type <> '待补录'" +
                                where + " ORDER BY i.created_at, i.id");
    // SQLite numbers parameters from 1, hence k + 1.
    for (std::size_t k = 0; k < binds.size(); ++k) st.bind(static_cast<int>(k + 1), binds[k]);
    while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
  }
  for (auto& id : ids) {
    auto i = load(db, tenantId, id);
    if (!i) continue;
    // Each type gets the outcome its own action in runAction would give: keep, distinct or ignore.
    if (i->type == "信息冲突") resolve(db, *i, kDone, "keep", "保留本地数据", who.name, "全部保持现状", now);
    else if (i->type == "疑似重复") resolve(db, *i, kDone, "distinct", "确认为不同账号", who.name, "全部保持现状", now);
    else resolve(db, *i, kIgnored, "ignore", "保持现状", who.name, "全部保持现状", now);
  }
  return static_cast<int>(ids.size());
}

}  // namespace qc::inventory::issues
