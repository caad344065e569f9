// The executor: schedules released when their time comes, runnable tasks given a turn by their
// kind, and the store inventory sync as the first kind.
#include <iostream>

#include "inventory/accounts.h"
#include "inventory/issues_sync.h"
#include "inventory/money.h"
#include "tasks/executor.h"
#include "traffic/traffic.h"
#include "tasks/records.h"

namespace qc::tasks {

using store::exec;
using store::query;

namespace {

// Linear search over the kinds. The pointer leads into the caller's vector, so it holds only as
// long as that vector is neither changed nor destroyed; an unknown type gives nullptr.
const TaskKind* kindOf(const std::vector<TaskKind>& kinds, const std::string& type) {
  for (auto& k : kinds)
    if (k.type == type) return &k;
  return nullptr;
}

// Schedules whose time came leave the scheduled view once, with a change the pollers see.
void releaseDue(app::App& app, std::int64_t now) {
  // The select and the updates share one write. The due rows are gathered before the first update,
  // so the table is not changed while the select is still stepping through it.
  app.db().write([&](store::Db& db) {
    std::vector<std::pair<std::string, std::string>> due;
    // The comparison includes the moment itself: a task scheduled at 1000 is released by a run
    // whose now is 1000.
    auto st = query(db,
                    "SELECT tenant_id, id FROM platform_tasks WHERE status = '排队' AND scheduled_at IS NOT NULL AND "
                    "released = 0 AND scheduled_at <= ?",
                    now);
    while (st.executeStep()) due.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getString());
    // The update repeats released = 0, and touch runs only when a row really changed, so a
    // schedule that is already released gets no second change.
    for (auto& [tenant, id] : due)
      if (exec(db, "UPDATE platform_tasks SET released = 1 WHERE tenant_id = ? AND id = ? AND released = 0", tenant, id) > 0)
        touch(db, tenant, id);
  });
}

}  // namespace

// The mode has three states. At -1 the configuration decides, so under testControl the answer is
// false until setAutoRun is called; otherwise only 1 means on.
bool autoRun(app::App& app) {
  const int m = app.state<Executor>().mode.load();
  return m < 0 ? !app.config().testControl : m == 1;
}

// Stores 1 or 0, never -1, so after the first call the configuration no longer has a say.
void setAutoRun(app::App& app, bool on) { app.state<Executor>().mode = on ? 1 : 0; }

// Releasing comes first, so a schedule that falls due now can already be picked up by the query of
// the same call. It also happens when execute is false: tasks then become visible as due without
// being run. After that each candidate gets one turn in a write of its own.
void runDue(app::App& app, const std::vector<TaskKind>& kinds, std::int64_t now, bool execute) {
  releaseDue(app, now);
  // Without kinds there is nothing to run, and the IN list below would have no placeholders.
  if (!execute || kinds.empty()) return;
  // The binds follow the order of the question marks: the types for the IN list, then now for
  // next_run_at. Two kinds give IN (?, ?) and the binds type, type, now.
  std::vector<Bind> types;
  for (auto& k : kinds) types.push_back(k.type);
  types.push_back(now);
  struct Candidate {
    std::string tenant, id, type;
  };
  // Candidates are copied out of the read so that each can have its own write later. What was read
  // here may be out of date by then, which is why the status is read again below.
  std::vector<Candidate> runnable;
  app.db().read([&](store::Db& db) {
    // Three groups can run: queued tasks with no schedule or a released one, running tasks, so
    // that work spread over several turns is picked up again, and waiting tasks whose next_run_at
    // has come. A waiting task without next_run_at is left alone. The oldest 50 go first and the
    // others are left for a later call.
    store::Statement st(db,
                        "SELECT tenant_id, id, type FROM platform_tasks t WHERE type IN (" +
                            placeholders(kinds.size()) +
                            ") AND ((status = '排队' AND (scheduled_at IS NULL OR released <> 0)) OR status = '执行中' OR "
                            "(status = '等待平台' AND next_run_at IS NOT NULL AND next_run_at <= ?)) ORDER BY created_at, "
                            "id LIMIT 50");
    bindList(st, types);
    while (st.executeStep())
      runnable.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString()});
  });
  for (auto& cand : runnable) {
    // Not null here, because the query returns only types taken from the same kinds.
    const TaskKind* kind = kindOf(kinds, cand.type);
    // The try is inside the loop, so one task that throws does not keep the tasks after it from
    // their turn.
    try {
      app.db().write([&](store::Db& db) {
        auto st = query(db,
                        "SELECT status, store_id, stop_requested, summary, scheduled_at, released FROM platform_tasks "
                        "WHERE tenant_id = ? AND id = ?",
                        cand.tenant, cand.id);
        // The task was deleted between the read and this write.
        if (!st.executeStep()) return;
        const std::string status = st.getColumn(0).getString();
        // Column 4 is scheduled_at and column 5 is released. Together with the queued status this
        // is the same test the candidate query made, repeated on the fresh row.
        const bool pendingSchedule = !st.getColumn(4).isNull() && st.getColumn(5).getInt64() == 0;
        if (status == kQueued && pendingSchedule) return;
        if (status != kQueued && status != kRunning && status != kWaiting) return;  // changed meanwhile
        // Returning here leaves the status as it is, so the task is a candidate again on a later
        // run, when the machine may be online.
        if (kind->needsMachine && waitingForMachine(db, cand.tenant)) return;
        // The turn works on the handle of this write, so a kind must not keep it after run
        // returns. The summary starts as null and is filled from the row below.
        Turn turn{app, db, now, cand.tenant, cand.id, cand.type, st.getColumn(1).getString(),
                  st.getColumn(2).getInt64() != 0, nullptr};
        const std::string summary = st.getColumn(3).getString();
        // Exceptions are switched off: unreadable text gives a discarded value instead of failing
        // the task, and runStoreSync takes whatever is not an object as a fresh start.
        if (!summary.empty()) turn.summary = json::parse(summary, nullptr, false);
        // A task that is already running skips this, so a sync going through several turns is
        // marked and touched here only on its first one.
        if (status != kRunning) {
          exec(db, "UPDATE platform_tasks SET status = '执行中', started = 1 WHERE tenant_id = ? AND id = ?", cand.tenant,
               cand.id);
          touch(db, cand.tenant, cand.id);
        }
        // Runs inside the same write as the status change above, so both belong to one unit of
        // work.
        kind->run(turn);
      });
    } catch (const std::exception& e) {
      // The exception text goes to the error stream; the task itself gets a fixed message.
      std::cerr << "task " << cand.id << " failed: " << e.what() << "\n";
      // A new write, because the exception has already left the one above.
      app.db().write([&](store::Db& db) {
        changeTask(db, cand.tenant, cand.id, {.status = std::string(kFailed), .error = std::string("执行出错，请重试")}, now);
      });
    }
  }
}

namespace {

// One product as the platform shows it. An empty priceCents means that no price is known, which
// the sync treats as no news and not as a price of zero.
struct Product {
  std::string productId, code, merchantCode, game, title, status;
  std::optional<std::int64_t> priceCents;
};

// The store's products as the simulated platform lists them: those set for it, else one per
// listing of the store that has a platform product.
std::vector<Product> readProducts(store::Db& db, const std::string& tenant, const std::string& storeId) {
  std::vector<Product> out;
  // The order matters beyond display: runStoreSync reads the list anew each turn and continues at
  // an index, so the same products must come back in the same places.
  auto st = query(db,
                  "SELECT product_id, code, merchant_code, game, title, status, price_cents FROM "
                  "simulated_store_products WHERE tenant_id = ? AND store_id = ? ORDER BY product_id",
                  tenant, storeId);
  while (st.executeStep())
    out.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                   st.getColumn(3).getString(), st.getColumn(4).getString(), st.getColumn(5).getString(),
                   st.getColumn(6).isNull() ? std::nullopt : std::optional(st.getColumn(6).getInt64())});
  // The two sources are not mixed: a single row set for the store replaces the whole list derived
  // from listings.
  if (!out.empty()) return out;
  // Listings with an empty goods_no have no platform product and are left out. The LEFT JOIN keeps
  // accounts whose game is not found, with an empty game name. The account number takes the place
  // of the merchant code, and the code stays empty.
  auto l = query(db,
                 "SELECT l.goods_no, a.number, COALESCE(g.name, ''), a.product_title, l.state, l.platform_price_cents FROM "
                 "game_account_listings l JOIN game_accounts a ON a.rid = l.account_rid LEFT JOIN games g ON g.id = "
                 "a.game_id WHERE l.tenant_id = ? AND l.store_id = ? AND l.goods_no <> '' ORDER BY l.goods_no",
                 tenant, storeId);
  while (l.executeStep())
    out.push_back({l.getColumn(0).getString(), "", l.getColumn(1).getString(), l.getColumn(2).getString(),
                   l.getColumn(3).getString(), l.getColumn(4).getString(),
                   l.getColumn(5).isNull() ? std::nullopt : std::optional(l.getColumn(5).getInt64())});
  return out;
}

// Products handled per turn. With 250 products the turns end at 100, 200 and 250.
constexpr std::size_t kBatch = 100;
// Limit on the unmatched products kept with their details. The list is carried from turn to turn,
// so the limit covers the whole task; the ignored counter goes on past it.
constexpr std::size_t kUnmatchedListed = 50;

// One turn of the sync: checks the store, reads all its products, handles the next batch from the
// saved position, and then either settles the task or saves the position for the next turn.
// Everything it needs to continue is in the task row, in summary and unmatched.
void runStoreSync(Turn& t) {
  auto& db = t.db;
  auto s = query(db, "SELECT connection_status, enabled FROM channel_accounts WHERE tenant_id = ? AND id = ?", t.tenantId,
                 t.storeId);
  if (!s.executeStep()) {
    changeTask(db, t.tenantId, t.taskId, {.status = std::string(kFailed), .error = std::string("店铺不存在或已被删除")}, t.now);
    return;
  }
  // Checked on every turn, so a store that is disabled or signed out halfway fails the task at its
  // next turn.
  if (s.getColumn(1).getInt64() == 0 || s.getColumn(0).getString() != "verified") {
    changeTask(db, t.tenantId, t.taskId,
               {.status = std::string(kFailed), .error = std::string("店铺未登录或已停用，请在登录机登录店铺后重试")}, t.now);
    return;
  }
  const auto products = readProducts(db, t.tenantId, t.storeId);
  // Depends on the scope that storeSyncKind opens around this call.
  const std::string taskCode = traffic::TaskScope::currentCode();
  {
    // The exchange is written from the products just read, with no request sent from here. It
    // lists the whole store, not just this turn's batch, and is recorded once per turn.
    json listed = json::array();
    for (auto& p : products) listed.push_back({{"productId", p.productId}, {"title", p.title}, {"status", p.status}});
    traffic::Exchange x;
    x.tenantId = t.tenantId;
    x.storeId = t.storeId;
    x.operation = "inventory";
    x.note = "读取店铺在售商品";
    x.method = "GET";
    x.url = "https://seller.platform.test/seller/goods/list?page=1";
    x.status = 200;
    x.bizCode = "0";
    x.requestHeaders = {{"Accept", "application/json"}};
    x.responseHeaders = {{"Content-Type", "application/json"}};
    x.responseBody = json{{"code", 0}, {"data", listed}}.dump();
    traffic::record(t.app, std::move(x));
  }
  // Leaves one trail entry per product, whatever the outcome; a missing price is written as empty
  // text.
  const auto judged = [&](const Product& p, const char* event, const std::string& message) {
    traffic::trail(db, {.kind = "inventory-sync", .tenantId = t.tenantId, .storeId = t.storeId, .event = event,
                        .message = message, .taskCode = taskCode, .accountNumber = p.merchantCode,
                        .productId = p.productId, .productCode = p.code, .title = p.title, .status = p.status,
                        .price = p.priceCents ? inventory::formatCents(*p.priceCents) : "", .game = p.game});
  };
  // The first turn has no summary object and starts from an empty one. Counters that are missing
  // are set to 0, so the additions below can read them, while those from earlier turns carry on.
  json sum = t.summary.is_object() ? t.summary : json::object();
  for (const char* k : {"done", "created", "linked", "updated", "unchanged", "duplicate", "ignored", "failed", "images"})
    if (!sum.contains(k)) sum[k] = 0;
  // Set again each turn, since the product list may have grown or shrunk since the last one.
  sum["total"] = products.size();
  json unmatched = json::array();
  {
    // The turn does not carry this list, so it is read from the row. Text that is not a JSON array
    // is replaced by an empty list.
    auto u = query(db, "SELECT unmatched FROM platform_tasks WHERE tenant_id = ? AND id = ?", t.tenantId, t.taskId);
    if (u.executeStep()) unmatched = json::parse(u.getColumn(0).getString(), nullptr, false);
    if (!unmatched.is_array()) unmatched = json::array();
  }
  std::size_t done = sum["done"].get<std::size_t>();
  const inventory::SyncRun run{t.tenantId, t.storeId, t.taskId, t.now};
  auto synced = [](const Product& p) {
    return inventory::SyncedProduct{p.productId, p.code, p.merchantCode, p.game, p.title, p.status, p.priceCents};
  };
  // With 250 products and done at 200 this gives 250. If the list has shrunk below done, the loop
  // does nothing and the task is settled further down.
  const std::size_t end = std::min(products.size(), done + kBatch);
  for (; done < end; ++done) {
    const Product& p = products[done];
    // A listing matches by product id or by product code. The code counts only when it is not
    // empty, since otherwise it would match every listing that has no platform product yet. Of
    // several matches the newest is taken.
    auto l = query(db,
                   "SELECT l.id, l.account_rid, l.channel_id, l.state, l.platform_price_cents FROM game_account_listings l "
                   "WHERE l.tenant_id = ? AND l.store_id = ? AND (l.goods_no = ? OR (? <> '' AND l.goods_no = ?)) ORDER "
                   "BY l.created_at DESC LIMIT 1",
                   t.tenantId, t.storeId, p.productId, p.code, p.code);
    // A product without a listing is counted as ignored, not as failed. The continue still moves
    // done forward, so the next turn does not meet it again.
    if (!l.executeStep()) {
      inventory::noteUnmatchedProduct(db, run, synced(p));
      sum["ignored"] = sum["ignored"].get<int>() + 1;
      if (unmatched.size() < kUnmatchedListed)
        unmatched.push_back({{"productId", p.productId},
                             {"code", p.code},
                             {"merchantCode", p.merchantCode},
                             {"game", p.game},
                             {"title", p.title},
                             {"status", p.status},
                             {"price", p.priceCents ? json(inventory::formatCents(*p.priceCents)) : json(nullptr)}});
      judged(p, "未匹配", "没有对应的库存账号");
      continue;
    }
    const std::string listingId = l.getColumn(0).getString(), channel = l.getColumn(2).getString();
    const std::int64_t rid = l.getColumn(1).getInt64();
    const std::string state = l.getColumn(3).getString();
    std::optional<std::int64_t> price;
    if (!l.getColumn(4).isNull()) price = l.getColumn(4).getInt64();
    // a store record withdrawn here stays withdrawn while the platform still sells it
    const bool keepLocal = inventory::noteMatchedProduct(db, run, listingId, synced(p));
    // An empty platform status says nothing and never overwrites the local state.
    const bool stateChanged = !keepLocal && !p.status.empty() && p.status != state;
    // A product without a price leaves the stored one alone. A known price differs from an empty
    // stored one, so 12000 against NULL counts as a change.
    const bool priceChanged = p.priceCents && p.priceCents != price;
    if (!stateChanged && !priceChanged) {
      sum["unchanged"] = sum["unchanged"].get<int>() + 1;
      judged(p, "未变化", "平台状态与售价未变");
      continue;
    }
    // Price and state are written independently, but a product with both changes adds one to
    // updated, and its trail message names the state.
    if (priceChanged)
      exec(db, "UPDATE game_account_listings SET platform_price_cents = ? WHERE id = ?", *p.priceCents, listingId);
    if (stateChanged) inventory::setListingState(db, t.tenantId, rid, channel, p.status, "同步账号", t.now);
    sum["updated"] = sum["updated"].get<int>() + 1;
    judged(p, "更新", stateChanged ? "平台状态：" + p.status : "售价已更新");
  }
  sum["done"] = done;
  // A requested stop takes effect here, after this turn's batch, so no product is left half
  // handled.
  if (done >= products.size() || t.stopRequested) {
    inventory::afterStoreSync(db, run);
    const bool partly = sum["failed"].get<int>() > 0;
    // A stop counts as cancelled only if products remain. With 250 products, a stop seen in the
    // second turn ends at 200 and cancels; seen in the third it ends at 250, and the task finishes
    // as usual.
    changeTask(db, t.tenantId, t.taskId,
               {.status = std::string(t.stopRequested && done < products.size() ? kCanceled
                                      : partly                                  ? kPartlyFailed
                                                                                : kSucceeded),
                .summary = sum,
                .progress = json(nullptr),
                .unmatched = unmatched},
               t.now);
    return;
  }
  // No status is passed: the task is in 执行中 since runDue, whose query selects running tasks again,
  // and the next turn continues at the saved done.
  changeTask(db, t.tenantId, t.taskId,
             {.summary = sum,
              .progress = json{{"stage", "处理商品"}, {"done", done}, {"total", products.size()}},
              .unmatched = unmatched},
             t.now);
}

}  // namespace

TaskKind storeSyncKind() {
  TaskKind k;
  k.type = "同步账号";
  k.needsMachine = true;
  k.run = [](Turn& t) {
    // A named local, so the scope lasts until runStoreSync has returned; the sync reads its task
    // code from it.
    traffic::TaskScope scope(t.db, t.tenantId, t.taskId);
    runStoreSync(t);
  };
  return k;
}

}  // namespace qc::tasks
