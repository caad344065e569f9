// After-sale cases: the panel's list, handling with the plan's effect on the account, cancelling
// and the case notes.
#include "http/fields.h"
#include "inventory/accounts.h"
#include "inventory/handlers.h"
#include "inventory/listings.h"
#include "inventory/sales_parts.h"
#include "inventory/states.h"
#include "workbench/activities.h"

namespace qc::inventory {

using app::Call;
using http::Response;
using store::query;
namespace fields = http::fields;

namespace {

// Loads the case by tenant and path id and refuses one that is already closed. Handling and
// cancelling both call it inside their write callback, so the status check and the change run in
// the same piece of database work. The row comes back by value: edits stay in memory until
// saveAfterSale.
AfterSaleRow openCase(store::Db& db, const Call& c) {
  auto a = afterSaleById(db, c.tenantId(), c.param("id"));
  if (!a) throw http::notFound("售后单不存在或已被删除");
  // Only these two states are open. The message's verb follows the status: a cancelled case reads
  // 售后单已取消, any other closed one 售后单已处理.
  if (a->status != "未处理" && a->status != "处理中")
    throw http::conflict("INVALID_STATE", "售后单已" + std::string(a->status == "已取消" ? "取消" : "处理") + "，不能再操作");
  return *a;
}

// The plan's effect on the account (the case was opened from `preStatus`).
void applyPlan(store::Db& db, AfterSaleRow& a, std::int64_t amount, std::int64_t now) {
  const std::string& p = a.plan;
  if (a.type == "回收售后") {
    // A recovery case first puts the account back to its earlier status, then the plan adds its
    // own effect on top. A plan not named below leaves just the restored status.
    setStatus(db, a.rid, a.preStatus, now);
    if (p == "暂时无解") setCondition(db, a.rid, states::kProblem, "售后暂时无解", now);
    if (p == "退赔") voidAccount(db, a.rid, "售后退赔", "after-sale", now);
    if (p == "还号") {
      voidAccount(db, a.rid, "还号", "after-sale", now);
      setRecoveryStatus(db, a.rid, "已退还", now);
    }
    return;
  }
  // A sales case puts the account back to sold whatever the plan; only the two money plans go on
  // to touch the order.
  setStatus(db, a.rid, states::kSold, now);
  if (p != "部分赔偿" && p != "退款退号") return;
  // The order stored on the case wins; the account's current order is used only when the case
  // holds no order id.
  auto o = a.salesOrderId.empty() ? currentOrder(db, a.rid) : orderById(db, a.tenantId, a.salesOrderId);
  if (!o) throw http::conflict("INVALID_STATE", "没有找到这张售后单的销售单");
  if (p == "部分赔偿") {
    // The order adds up across cases while the case keeps only its own share: an order at 3000
    // cents with 2000 more becomes 5000, and the case records 2000.
    o->money.compensation += amount;
    a.compensation = amount;
  } else {
    o->money.refunded += amount;
    o->status = kOrderRefunded;
    a.refund = amount;
  }
  saveOrder(db, *o);
  // The account's sale columns are derived from the order, so this has to follow the changes to
  // its money and status above.
  setSaleColumns(db, a.rid, saleColumnsOf(*o), now);
}

}  // namespace

Response listAfterSaleOrders(Call& c) {
  const auto page = c.page(20, 200);
  // The filter text and its values grow side by side: each "?" added to `where` needs its value
  // pushed at the same moment, because binding goes by position.
  std::string where = "x.tenant_id = ?";
  std::vector<SqlValue> binds = {c.tenantId()};
  if (auto s = c.query("statuses"); s && !s->empty()) {
    std::string in, cur;
    // The extra comma flushes the last entry. "未处理,,处理中" gives two placeholders, as the empty
    // piece is skipped.
    for (char ch : *s + ",") {
      if (ch != ',') {
        cur += ch;
        continue;
      }
      if (!cur.empty()) {
        in += in.empty() ? "?" : ", ?";
        binds.push_back(cur);
      }
      cur.clear();
    }
    // A value made only of commas leaves the list empty and the filter off, which avoids an empty
    // IN ().
    if (!in.empty()) where += " AND x.status IN (" + in + ")";
  }
  if (auto t = c.query("type"); t && !t->empty()) {
    where += " AND x.type = ?";
    binds.push_back(*t);
  }
  if (auto k = c.query("keyword")) {
    const std::string kw = fields::keyword(*k);
    if (!kw.empty()) {
      std::string like = "%";
      for (char ch : kw) {
        // Wildcards typed by the user are matched literally: "50%" becomes "%50\%%".
        if (ch == '%' || ch == '_' || ch == '\\') like += '\\';
        like += ch;
      }
      like += "%";
      where += " AND (a.number LIKE ? ESCAPE '\\' OR x.notes LIKE ? ESCAPE '\\' OR a.product_title LIKE ? ESCAPE '\\' "
               "OR a.uid LIKE ? ESCAPE '\\')";
      // One copy for each of the four LIKE conditions.
      for (int i = 0; i < 4; ++i) binds.push_back(like);
    }
  }
  // Shared by the count and the page so the total matches the rows. The left joins keep accounts
  // that have no game or server.
  const std::string from = " FROM after_sale_orders x JOIN game_accounts a ON a.rid = x.account_rid LEFT JOIN games g "
                           "ON g.id = a.game_id LEFT JOIN game_servers s ON s.id = a.server_id WHERE " + where;
  return c.app().db().read([&](store::Db& db) {
    std::int64_t total = 0;
    {
      store::Statement st(db, "SELECT COUNT(*)" + from);
      bindValues(st, binds);
      st.executeStep();
      total = st.getColumn(0).getInt64();
    }
    std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string>> rows;
    {
      // The id breaks ties between cases created at the same time; without it a row could repeat
      // or go missing between pages.
      store::Statement st(db, "SELECT x.id, a.id, a.number, COALESCE(g.name, ''), COALESCE(s.name, '')" + from +
                                  " ORDER BY x.created_at DESC, x.id DESC LIMIT ? OFFSET ?");
      bindValues(st, binds);
      // LIMIT and OFFSET come after the filter values: with the tenant and two statuses bound,
      // they take positions 4 and 5.
      store::bindAll(st, static_cast<int>(binds.size()) + 1, page.pageSize, page.offset());
      while (st.executeStep())
        rows.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                          st.getColumn(3).getString(), st.getColumn(4).getString());
    }
    json items = json::array();
    for (auto& [id, accountId, number, game, server] : rows) {
      auto a = afterSaleById(db, c.tenantId(), id);
      json j = afterSaleJson(*a, game, server);
      j["accountId"] = accountId;
      j["account"]["number"] = number;
      items.push_back(std::move(j));
    }
    return app::listResponse(std::move(items), total, page);
  });
}

// Without `finish` this saves the notes and marks the case 处理中, ignoring plan and amount. With it
// the plan is checked, applied to the account and the case closed.
Response handleAfterSale(Call& c) {
  const json& b = c.body();
  const bool finish = fields::flag(b, {"finish", "处理结果"}).value_or(false);
  const std::string plan = fields::text(b, {"plan", "处理方案"}).value_or("");
  const std::string notes =
      fields::text(b, {"handleNotes", "处理说明"}, {.maxChars = 1000, .multiLine = true}).value_or("");
  const auto amount = fields::money(b, {"amount", "金额"});
  const auto now = c.app().clock().now();
  c.app().db().write([&](store::Db& db) {
    auto a = openCase(db, c);
    a.handleNotes = notes;
    a.handlerName = operatorOf(c);
    ChangeContext log(db, a.rid, "账号操作", "处理售后", a.handlerName);
    if (!finish) {
      a.status = "处理中";
      saveAfterSale(db, a, now);
      return;
    }
    // A plan list stored on the case takes precedence over the defaults for its type, and the
    // submitted plan must be in whichever list applies.
    const auto plans = a.plans.is_array() ? a.plans.get<std::vector<std::string>>() : defaultPlans(a.type);
    if (plan.empty()) throw fields::invalid("请选择处理方案");
    if (std::find(plans.begin(), plans.end(), plan) == plans.end()) throw fields::invalid("处理方案无效");
    const bool needsAmount = plan == "部分赔偿" || plan == "退款退号";
    if (needsAmount && (!amount || *amount <= 0)) throw fields::invalid("请填写金额（元）");
    a.plan = plan;
    a.status = "已处理";
    // Runs before the save because it fills the case's refund or compensation. Plans without money
    // get 0, even if the request carried an amount.
    applyPlan(db, a, needsAmount ? *amount : 0, now);
    saveAfterSale(db, a, now);
    // refunds and compensations count from here
    store::exec(db, "UPDATE after_sale_orders SET handled_at = ? WHERE id = ?", now, a.id);
    workbench::recordActivity(db, a.rid, "afterSaleDone", now, {.actorId = c.principal().userId, .detail = plan});
  });
  // Reached only once the write has returned; a refusal thrown inside it skips the audit call.
  c.audit("account.after-sale-handle", c.param("id"));
  return Response::ok({{"ok", true}});
}

Response cancelAfterSale(Call& c) {
  const std::string reason =
      fields::text(c.body(), {"reason", "取消原因"}, {.maxChars = 500, .required = true, .multiLine = true}).value_or("");
  const auto now = c.app().clock().now();
  c.app().db().write([&](store::Db& db) {
    auto a = openCase(db, c);
    ChangeContext log(db, a.rid, "账号操作", "取消售后", operatorOf(c));
    a.status = "已取消";
    a.cancelReason = reason;
    a.handlerName = operatorOf(c);
    // Cancelling undoes only the status the case put on the account; no order or money is touched.
    setStatus(db, a.rid, a.preStatus, now);
    saveAfterSale(db, a, now);
  });
  c.audit("account.after-sale-cancel", c.param("id"));
  return Response::ok({{"ok", true}});
}

Response afterSaleNotes(Call& c) {
  const std::string notes =
      fields::text(c.body(), {"notes", "售后说明"}, {.maxChars = 1000, .multiLine = true}).value_or("");
  const auto now = c.app().clock().now();
  c.app().db().write([&](store::Db& db) {
    // Does not go through openCase, so the notes of handled and cancelled cases can still be
    // edited. A request without notes saves them as empty.
    auto a = afterSaleById(db, c.tenantId(), c.param("id"));
    if (!a) throw http::notFound("售后单不存在或已被删除");
    a->notes = notes;
    saveAfterSale(db, *a, now);
  });
  return Response::ok({{"ok", true}});
}

}  // namespace qc::inventory
