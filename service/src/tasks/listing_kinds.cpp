// Listing tasks: each turn takes the queued items, has the platform do its part and records the
// outcome. Pushes wait for the platform (review, publishing); the platform's result settles them.
#include "tasks/listing_kinds.h"

#include "inventory/accounts.h"
#include "inventory/distribution.h"
#include "platforms_sim/sim.h"
#include "traffic/traffic.h"

namespace qc::tasks {

using store::exec;
using store::query;

namespace {

// Bounds the work done in one write; with 45 queued items, a turn takes the first 20.
constexpr int kItemsPerTurn = 20;

struct QueuedItem {
  ItemKey key;
  std::string listingId, reason;
};

// Reads the rows into memory first, so callers can change item states while going through them. No
// position is saved between turns: an item's status alone decides whether it is taken.
std::vector<QueuedItem> queued(Turn& t) {
  std::vector<QueuedItem> out;
  auto st = query(t.db,
                  "SELECT store_id, account_id, listing_id, reason FROM platform_task_items WHERE tenant_id = ? AND "
                  "task_id = ? AND status = '排队' ORDER BY number, store_id LIMIT " +
                      std::to_string(kItemsPerTurn),
                  t.tenantId, t.taskId);
  while (st.executeStep())
    out.push_back({{t.taskId, st.getColumn(0).getString(), st.getColumn(1).getString()}, st.getColumn(2).getString(),
                   st.getColumn(3).getString()});
  return out;
}

// Keeps the failure in two places: on the task item, and as lastFailure on the listing when the
// item has one. A missing HTTP status becomes null in the listing's fields.
void fail(Turn& t, const QueuedItem& i, const std::string& step, const platforms_sim::Outcome& o) {
  recordFailure(t.db, t.tenantId, i.key,
                {.step = step, .message = o.message, .request = o.request, .response = o.response, .httpStatus = o.httpStatus},
                t.now);
  if (!i.listingId.empty())
    inventory::changeListingFields(t.db, t.tenantId, i.listingId,
                                   {{"lastFailure",
                                     {{"attempt", 1}, {"step", step}, {"at", t.now}, {"message", o.message},
                                      {"request", o.request}, {"httpStatus", o.httpStatus ? json(*o.httpStatus) : json(nullptr)},
                                      {"response", o.response}}}},
                                   t.now);
}

// A scheduled listing turns the account 已上架 when its time comes.
void markListed(Turn& t, const std::string& accountId) {
  // Changes only accounts in 待上架, so other statuses stay, and an account that cannot be loaded is
  // passed over.
  auto a = inventory::loadAccount(t.db, t.tenantId, accountId);
  if (a && a->record.status == "待上架") inventory::setStatus(t.db, a->rid, "已上架", t.now);
}

// Shared by listing and renovating. Success means only that the platform took the push: the item
// then waits, and is not yet counted as succeeded.
bool pushItem(Turn& t, const QueuedItem& i) {
  const auto o = platforms_sim::push(t.app, t.db, t.tenantId, i.listingId, t.now);
  if (!o.ok) {
    fail(t, i, "推送", o);
    return false;
  }
  // Read after the push, so that an id the push gave the listing is passed on; empty when the
  // listing cannot be loaded.
  auto l = inventory::listingRef(t.db, t.tenantId, i.listingId);
  setItemState(t.db, t.tenantId, i.key, kWaiting, o.message, t.now, l ? l->externalId : "");
  return true;
}

void runList(Turn& t) {
  for (auto& i : queued(t)) {
    markListed(t, i.key.accountId);
    pushItem(t, i);
  }
}

// Accounts with nothing left on any shelf go back to 待上架.
void backToStock(Turn& t, const std::string& accountId) {
  auto a = inventory::loadAccount(t.db, t.tenantId, accountId);
  if (!a || a->record.status != "已上架") return;
  // Counts the account's listings over all stores. An account with two open listings keeps 已上架
  // when the first gets its withdrawn_at and changes when the second does. COUNT gives a row even
  // for no matches, so the step needs no check.
  auto open = query(t.db, "SELECT COUNT(*) FROM game_account_listings WHERE account_rid = ? AND withdrawn_at IS NULL", a->rid);
  open.executeStep();
  if (open.getColumn(0).getInt64() == 0) inventory::setStatus(t.db, a->rid, "待上架", t.now);
}

void runDelist(Turn& t) {
  for (auto& i : queued(t)) {
    // An item without a reason of its own is withdrawn with the default text.
    const auto o = platforms_sim::withdraw(t.app, t.db, t.tenantId, i.listingId, i.reason.empty() ? "自动下架" : i.reason, t.now);
    if (!o.ok) {
      fail(t, i, "下架", o);
      continue;
    }
    setItemState(t.db, t.tenantId, i.key, kSucceeded, o.message, t.now);
    backToStock(t, i.key.accountId);
  }
}

// Takes the product down and pushes the same listing again in one go. If the withdrawal fails, the
// item is not pushed, as the old product may still be on sale.
void runRenovate(Turn& t) {
  for (auto& i : queued(t)) {
    const auto o = platforms_sim::withdraw(t.app, t.db, t.tenantId, i.listingId, "翻新", t.now);
    if (!o.ok) {
      fail(t, i, "下架", o);
      continue;
    }
    // Has to come between withdrawal and push: it clears the old product id and withdrawnAt, so
    // the listing enters the push as one that was never on the platform.
    inventory::changeListing(t.db, t.tenantId, i.listingId,
                             {.state = "待推送", .externalId = "", .fields = {{"renovatedAt", t.now}, {"withdrawnAt", nullptr}}},
                             t.now);
    pushItem(t, i);
  }
}

void runSync(Turn& t) {
  for (auto& i : queued(t)) {
    auto l = inventory::listingRef(t.db, t.tenantId, i.listingId);
    // The listing may have gone since the task was made; the item then fails alone and the others
    // go on.
    if (!l) {
      setItemState(t.db, t.tenantId, i.key, kFailed, "店铺记录不存在", t.now);
      continue;
    }
    // Notes the time and clears an earlier sync error. The state reported below is the one loaded
    // before this change.
    inventory::changeListingFields(t.db, t.tenantId, i.listingId, {{"lastSyncAt", t.now}, {"syncError", ""}}, t.now);
    platforms_sim::recordSync(t.app, t.db, t.tenantId, *l);
    setItemState(t.db, t.tenantId, i.key, kSucceeded, "平台状态：" + l->state, t.now, l->externalId);
  }
}

// Cancelled listing items whose product the platform never created take their listing down.
void listCanceled(store::Db& db, const std::string& tenantId, const std::string& taskId, std::int64_t now) {
  // The ids are collected before any listing changes, because changeListing works on the table
  // this select joins. The empty goods_no marks a product that was never created, and the
  // withdrawn_at test passes over listings already down.
  std::vector<std::string> ids;
  auto st = query(db,
                  "SELECT i.listing_id FROM platform_task_items i JOIN game_account_listings l ON l.id = i.listing_id WHERE "
                  "i.tenant_id = ? AND i.task_id = ? AND i.status = '已取消' AND l.goods_no = '' AND l.withdrawn_at IS NULL",
                  tenantId, taskId);
  while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
  for (auto& id : ids)
    inventory::changeListing(db, tenantId, id, {.state = "已撤下", .reason = "取消上架", .fields = {{"withdrawnAt", now}}}, now);
}

// Wraps a plain function as a kind. The function pointer is captured by value, so the kind can be
// copied and kept freely.
TaskKind kind(const char* type, void (*run)(Turn&)) {
  TaskKind k;
  k.type = type;
  k.run = [run](Turn& t) {
    traffic::TaskScope scope(t.db, t.tenantId, t.taskId);  // the platform requests carry the task's code
    run(t);
  };
  return k;
}

}  // namespace

std::vector<TaskKind> listingKinds() {
  auto list = kind("上架", runList);
  // Only 上架 needs this hook, since it is the kind whose cancelled items can leave behind a listing
  // with no product.
  list.canceled = listCanceled;
  return {list, kind("下架", runDelist), kind("翻新", runRenovate), kind("同步", runSync)};
}

}  // namespace qc::tasks
