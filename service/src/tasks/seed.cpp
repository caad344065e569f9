// Demo tasks: one in every state, a scheduled listing, a sync with figures and unmatched products.
#include "tasks/records.h"

namespace qc::tasks {

using store::exec;
using store::query;

namespace {

// One demo task with its items. The states are set after creation, because createTask takes no
// states.
struct Demo {
  const char* type;
  std::vector<const char*> itemStates;  // one item per account, in the flagship store
  const char* taskStatus;               // null: rolled up from the items
  // How long before now the task is created. Its items are stamped 600 seconds after that, so an
  // age of 1800 gives items last updated 1200 seconds ago.
  std::int64_t ageSeconds;
  // Seconds after now, not after the creation time. Empty leaves the task without a scheduled
  // time.
  std::optional<std::int64_t> scheduledIn;
  // Must not be null, since the seeding looks at its first character. An empty text leaves the
  // task's error alone.
  const char* error = "";
};

}  // namespace

void seedTasks(app::SeedContext& ctx) {
  auto& db = ctx.db();
  const std::string tenant = "t_xinghe";
  const auto now = ctx.now();
  std::vector<std::string> accounts;
  {
    // Only accounts listed in the flagship store qualify, so the listing lookup for each item has
    // a row to find. The order by number makes the choice repeatable.
    auto st = query(db,
                    "SELECT a.id FROM game_accounts a WHERE a.tenant_id = ? AND EXISTS (SELECT 1 FROM "
                    "game_account_listings l WHERE l.account_rid = a.rid AND l.store_id = 'st_xh_px') ORDER BY a.number "
                    "LIMIT 12",
                    tenant);
    while (st.executeStep()) accounts.push_back(st.getColumn(0).getString());
  }
  // Seeds nothing at all, the syncs included, with fewer than six accounts. This also keeps the
  // modulo below from dividing by zero.
  if (accounts.size() < 6) return;
  const Demo demos[] = {
      {"上架", {"成功", "成功"}, nullptr, 9 * 86400},
      {"上架", {"成功", "失败", "待人工"}, nullptr, 6 * 86400},
      {"下架", {"失败"}, nullptr, 5 * 86400, std::nullopt, "平台拒绝了下架请求"},
      {"翻新", {"已取消", "已取消"}, nullptr, 4 * 86400},
      {"同步", {"等待平台", "成功"}, nullptr, 3 * 86400},
      {"更新商品", {"执行中", "排队"}, "执行中", 2 * 86400},
      {"上架", {"排队", "排队"}, nullptr, 3600},
      {"上架", {"排队"}, nullptr, 1800, 3 * 3600},
      {"翻新", {"失败", "成功"}, nullptr, 8 * 86400},
  };
  // Runs on across tasks instead of restarting, so the demos spread over the accounts. They hold
  // 17 items: with 12 accounts the thirteenth takes the first account again. No task has more than
  // three items, so with at least six accounts none gets the same account twice.
  std::size_t next = 0;
  for (const auto& d : demos) {
    NewTask t{.tenantId = tenant, .type = d.type, .createdBy = "星河管理员"};
    if (d.scheduledIn) t.scheduledAt = now + *d.scheduledIn;
    for (std::size_t i = 0; i < d.itemStates.size(); ++i) {
      const std::string account = accounts[next++ % accounts.size()];
      std::string listing;
      auto l = query(db,
                     "SELECT l.id FROM game_account_listings l JOIN game_accounts a ON a.rid = l.account_rid WHERE "
                     "a.id = ? AND l.store_id = 'st_xh_px'",
                     account);
      if (l.executeStep()) listing = l.getColumn(0).getString();
      t.items.push_back({.accountId = account, .storeId = "st_xh_px", .listingId = listing,
                         .reason = std::string(d.type) == "下架" ? "单独下架" : ""});
    }
    const auto made = createTask(db, t, now - d.ageSeconds);
    // States are paired with items by position in number order, so the first state goes to the
    // item with the lowest number, whichever account was pushed first.
    auto items = query(db, "SELECT account_id FROM platform_task_items WHERE task_id = ? ORDER BY number", made.id);
    std::vector<std::string> ids;
    while (items.executeStep()) ids.push_back(items.getColumn(0).getString());
    for (std::size_t i = 0; i < ids.size() && i < d.itemStates.size(); ++i) {
      const std::string s = d.itemStates[i];
      const std::string message = s == "失败" ? "平台返回：商品信息不完整" : s == "待人工" ? "平台要求人工核验，请在平台完成后手动完成" : "";
      // Writes the row directly and leaves the task's own state to one step after the loop, when
      // all its items are in place.
      exec(db,
           "UPDATE platform_task_items SET status = ?, message = ?, updated_at = ? WHERE task_id = ? AND account_id = ?",
           s, message, now - d.ageSeconds + 600, made.id, ids[i]);
      // A failed item also gets a history of one attempt, stamped with the same time as the item's
      // update.
      if (s == "失败")
        exec(db, "UPDATE platform_task_items SET failures = ? WHERE task_id = ? AND account_id = ?",
             json::array({{{"attempt", 1}, {"step", "推送商品"}, {"at", util::isoTime(now - d.ageSeconds + 600)},
                           {"message", "商品信息不完整"}, {"request", "POST /goods/publish {\"title\":\"演示\",\"password\":\"***\"}"},
                           {"httpStatus", 400}, {"response", "{\"code\":4001,\"msg\":\"缺少必填属性\"}"}}})
                 .dump(),
             made.id, ids[i]);
    }
    // A fixed state is written as it stands, together with the started mark. Otherwise rollUp
    // derives it from the items, so it has to come after their updates.
    if (d.taskStatus) exec(db, "UPDATE platform_tasks SET status = ?, started = 1 WHERE id = ?", std::string(d.taskStatus), made.id);
    else rollUp(db, tenant, made.id, now - d.ageSeconds + 600);
    if (*d.error) exec(db, "UPDATE platform_tasks SET error = ? WHERE id = ?", std::string(d.error), made.id);
    // A task whose first item waits for the platform gets its next turn five minutes from now, not
    // from its backdated creation. Reading the first state requires every demo to have an item.
    if (std::string(d.itemStates[0]) == "等待平台")
      exec(db, "UPDATE platform_tasks SET next_run_at = ? WHERE id = ?", now + 300, made.id);
  }
  // A finished inventory sync of the flagship store, with products it could not match.
  const std::string sync = queueStoreSync(db, tenant, "st_xh_px", "星河管理员", now - 7 * 86400);
  // Fills the simulated store from the flagship listings that have a goods number, with the
  // account number as merchant code. The left join keeps accounts without a known game, under an
  // empty game name.
  exec(db,
       "INSERT INTO simulated_store_products (tenant_id, store_id, product_id, code, merchant_code, game, title, status, "
       "price_cents) SELECT l.tenant_id, l.store_id, l.goods_no, '', a.number, COALESCE(g.name, ''), a.product_title, "
       "l.state, l.platform_price_cents FROM game_account_listings l JOIN game_accounts a ON a.rid = l.account_rid LEFT "
       "JOIN games g ON g.id = a.game_id WHERE l.tenant_id = ? AND l.store_id = 'st_xh_px' AND l.goods_no <> ''",
       tenant);
  const json unmatched = json::array({{{"productId", "PX9000001"}, {"code", "XH-7781"}, {"merchantCode", "OLD-0031"},
                                       {"game", "王者荣耀"}, {"title", "V8 全英雄 旧库存"}, {"status", "上架中"}, {"price", "680.00"}},
                                      {{"productId", "PX9000002"}, {"code", ""}, {"merchantCode", ""}, {"game", "和平精英"},
                                       {"title", "无编码商品"}, {"status", "已下架"}, {"price", nullptr}}});
  // The same entries go into the simulated store and into the task's unmatched list, so the two
  // agree.
  for (auto& u : unmatched) {
    store::Statement st(db,
                        "INSERT INTO simulated_store_products (tenant_id, store_id, product_id, code, merchant_code, "
                        "game, title, status, price_cents) VALUES (?, 'st_xh_px', ?, ?, ?, ?, ?, ?, ?)");
    bindList(st, {tenant, u["productId"].get<std::string>(), u["code"].get<std::string>(),
                  u["merchantCode"].get<std::string>(), u["game"].get<std::string>(), u["title"].get<std::string>(),
                  u["status"].get<std::string>()});
    // The seven texts above fill placeholders 1 to 7, which leaves the price as the eighth. 68000
    // cents is the 680.00 shown in the list, and a missing price is stored as null.
    if (u["price"].is_null()) st.bind(8);
    else st.bind(8, std::int64_t(68000));
    st.exec();
  }
  // Counted after both inserts, so the total includes the unmatched products.
  auto n = query(db, "SELECT COUNT(*) FROM simulated_store_products WHERE tenant_id = ? AND store_id = 'st_xh_px'", tenant);
  n.executeStep();
  const auto total = n.getColumn(0).getInt64();
  // The figures add up to the total: with 14 products, 3 are updated, 2 ignored and 14 - 5 = 9
  // unchanged. The two ignored equal the two unmatched entries.
  changeTask(db, tenant, sync,
             {.status = std::string(kSucceeded),
              .summary = json{{"done", total}, {"total", total}, {"created", 0}, {"linked", 0}, {"updated", 3},
                              {"unchanged", total - 5}, {"duplicate", 0}, {"ignored", 2}, {"failed", 0}, {"images", 0}},
              .unmatched = unmatched},
             now - 7 * 86400 + 120);
  // A sync of the second store that failed: the platform ended the session midway.
  const std::string failed = queueStoreSync(db, tenant, "st_xh_pz", "星河管理员", now - 8 * 86400);
  changeTask(db, tenant, failed, {.status = std::string(kFailed), .error = std::string("店铺会话已失效，读取商品列表中断")},
             now - 8 * 86400 + 60);
}

}  // namespace qc::tasks
