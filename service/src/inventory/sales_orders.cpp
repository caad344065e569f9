// The sales order panel's list with its totals, and the settlement of sales and recovery orders.
#include "http/fields.h"
#include "inventory/accounts.h"
#include "inventory/handlers.h"
#include "inventory/money.h"
#include "inventory/sales_parts.h"
#include "selection/selection.h"
#include "util/clock.h"

namespace qc::inventory {

using app::Call;
using http::Response;
using store::query;
namespace fields = http::fields;

namespace {

constexpr std::int64_t kDay = 86400;
// What the company lets a sale wait in 出售中 before it is flagged.
constexpr std::int64_t kWaitReminderDays = 1;

// The payable amount of an order as SQL over sales_orders o.
constexpr const char* kPayableSql =
    "(o.sale_price_cents - o.platform_fee_cents - o.consignment_fee_cents - CASE WHEN o.insured <> 0 AND "
    "o.insurance_payer = '卖家' THEN o.insurance_fee_cents ELSE 0 END - o.refunded_cents)";

// The SQL twin of settleStatusOf, needed so the list can filter before paging; the two must change
// together. With 8500 payable, paid sums of 0, 4000, 8500 and 9000 give the four statuses in turn.
// The null price is tested on its own because a comparison with null would fall through to 超额结算.
std::string settleStatusSql() {
  const std::string p = kPayableSql;
  return "(CASE WHEN o.paid_cents <= 0 THEN '待结算' WHEN o.sale_price_cents IS NULL OR o.paid_cents < " + p +
         " THEN '部分结算' WHEN o.paid_cents = " + p + " THEN '已结算' ELSE '超额结算' END)";
}

// True only for a closed order with a known payable that is not yet covered. settleSalesOrders
// relies on this when it reads payableOf without a check.
bool settleable(const OrderRow& o) {
  if (o.status != kOrderDone && o.status != kOrderRefunded) return false;
  const auto payable = payableOf(o.money);
  if (!payable) return false;
  const auto s = settleStatusOf(o.money.paid, payable);
  return s != "已结算" && s != "超额结算";
}

// Escapes the LIKE wildcards and the backslash so that typed text matches literally: 50%_a becomes
// %50\%\_a%. It works only in a query that says ESCAPE '\'.
std::string likePattern(const std::string& kw) {
  std::string out = "%";
  for (char ch : kw) {
    if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "%";
}

std::vector<std::string> splitList(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  // The added comma flushes the last piece. Empty pieces are dropped, so "a,,b" gives a and b;
  // spaces are kept.
  for (char ch : s + ",") {
    if (ch == ',') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  return out;
}

// A missing or empty parameter means no filter, while text that cannot be parsed is refused with
// the label in the message.
std::optional<std::int64_t> instantParam(const Call& c, const char* name, const char* label) {
  const auto v = c.query(name);
  if (!v || v->empty()) return std::nullopt;
  auto t = util::parseIsoTime(*v);
  if (!t) throw fields::invalid(std::string(label) + "格式无效");
  return t;
}

}  // namespace

// Gives null when the tenant has no such order or its account row is gone. The cost flag controls
// only the profit field.
json salesOrderJson(store::Db& db, const std::string& tenantId, const std::string& orderId, bool cost,
                    std::int64_t waitReminderDays, std::int64_t now) {
  const auto o = orderById(db, tenantId, orderId);
  if (!o) return nullptr;
  // Left joins keep an account that has no game or server. The columns are read by position below,
  // so a new one belongs at the end.
  auto a = query(db,
                 "SELECT a.id, a.number, COALESCE(g.name, ''), COALESCE(s.name, ''), a.status, a.account_status, "
                 "a.rebind_at, a.cost_cents, a.acquired_at, a.created_at FROM game_accounts a LEFT JOIN games g ON "
                 "g.id = a.game_id LEFT JOIN game_servers s ON s.id = a.server_id WHERE a.rid = ?",
                 o->rid);
  if (!a.executeStep()) return nullptr;
  auto money = [](const std::optional<std::int64_t>& v) { return v ? json(formatCents(*v)) : json(nullptr); };
  // Payable, unsettled and profit are shown only for closed orders; for the others they are null,
  // since the sums may still change.
  const bool closed = o->status == kOrderDone || o->status == kOrderRefunded;
  const auto payable = payableOf(o->money);
  json account = {{"id", a.getColumn(0).getString()},       {"number", a.getColumn(1).getString()},
                  {"gameName", a.getColumn(2).getString()}, {"serverName", a.getColumn(3).getString()},
                  {"status", a.getColumn(4).getString()},   {"accountStatus", a.getColumn(5).getString()},
                  {"rebindCooldownDays", nullptr},          {"rebindCooldownUntil", nullptr}};
  if (!a.getColumn(6).isNull()) {
    const std::int64_t until = a.getColumn(6).getInt64() + kRebindCooldownDays * kDay;
    if (until > now) {
      // Rounds up, so the last second of the cooldown still counts as 1 day, and 90000 seconds
      // left show as 2.
      account["rebindCooldownDays"] = (until - now + kDay - 1) / kDay;
      account["rebindCooldownUntil"] = util::isoTime(until);
    }
  }
  // The unsettled amount stops at zero: 8500 payable with 9000 paid gives 0, and only settleStatus
  // tells of the surplus. Refund and compensation are null rather than zero when there are none.
  json j = {{"id", o->id},
            {"status", o->status},
            {"cancelReason", o->cancelReason},
            {"listingId", o->listingId},
            {"channelId", o->channelId},
            {"channelName", o->channelName},
            {"operatorName", o->operatorName},
            {"orderNo", o->orderNo},
            {"orderNotes", o->orderNotes},
            {"salePrice", money(o->money.salePrice)},
            {"paymentMethod", o->paymentMethod},
            {"buyerContact", o->buyerContact},
            {"selectionCode", o->selectionCode},
            {"selectionEntryName", selection::entryNameOfCode(db, o->tenantId, o->selectionCode)},
            {"platformFee", formatCents(o->money.platformFee)},
            {"consignmentFee", formatCents(o->money.consignmentFee)},
            {"insured", o->money.insured},
            {"insurancePayer", o->money.insurancePayer},
            {"insuranceFee", o->money.insured ? json(formatCents(o->money.insuranceFee)) : json("")},
            {"installment", o->installment},
            {"receiptScreenshotId", o->receiptScreenshotId},
            {"refundedAmount", o->money.refunded ? json(formatCents(o->money.refunded)) : json(nullptr)},
            {"compensationAmount", o->money.compensation ? json(formatCents(o->money.compensation)) : json(nullptr)},
            {"settleStatus", settleStatusOf(o->money.paid, payable)},
            {"settlements", settlementsOf(db, o->id)},
            {"paidAmount", formatCents(o->money.paid)},
            {"payableAmount", closed ? money(payable) : json(nullptr)},
            {"unsettledAmount", closed && payable ? json(formatCents(std::max<std::int64_t>(0, *payable - o->money.paid)))
                                                  : json(nullptr)},
            {"soldAt", util::isoTime(o->soldAt)},
            {"completedAt", o->completedAt ? json(util::isoTime(*o->completedAt)) : json(nullptr)},
            {"overdue", o->status == kOrderOpen && now - o->soldAt > waitReminderDays * kDay},
            {"account", account}};
  // Whole days, rounded down: 90000 seconds of waiting count as 1.
  if (o->status == kOrderOpen) j["waitingDays"] = (now - o->soldAt) / kDay;
  if (o->completedAt) {
    // Turnover runs from the acquisition, or from the creation of the record when no acquisition
    // time is known. The floor at 0 covers an acquisition dated after the completion.
    const std::int64_t from = a.getColumn(8).isNull() ? a.getColumn(9).getInt64() : a.getColumn(8).getInt64();
    j["turnoverDays"] = std::max<std::int64_t>(0, (*o->completedAt - from) / kDay);
  }
  // Without the cost right the profit key is left out altogether, which differs from the null of
  // an order not yet closed.
  if (cost) {
    std::optional<std::int64_t> c;
    if (!a.getColumn(7).isNull()) c = a.getColumn(7).getInt64();
    j["profit"] = closed ? money(profitOf(o->money, c)) : json(nullptr);
  }
  return j;
}

// Builds one WHERE text and one list of values side by side. Each condition must add its values in
// the order of its question marks, because binding goes by position. Both the totals and the page
// use the result.
Response listSalesOrders(Call& c) {
  const auto now = c.app().clock().now();
  const auto page = c.page(20, 200);
  std::string where = "o.tenant_id = ?";
  std::vector<SqlValue> binds = {c.tenantId()};
  if (auto s = c.query("statuses"); s && !s->empty()) {
    std::string in;
    for (auto& v : splitList(*s)) {
      in += in.empty() ? "?" : ", ?";
      binds.push_back(v);
    }
    where += " AND o.status IN (" + in + ")";
  }
  // The status expression also yields a value for open and cancelled orders, so the filter is
  // limited to the closed ones.
  if (auto s = c.query("settleStatus"); s && !s->empty()) {
    where += " AND o.status IN ('已完成', '已退款') AND " + settleStatusSql() + " = ?";
    binds.push_back(*s);
  }
  if (auto s = c.query("channelId"); s && !s->empty()) {
    where += " AND o.channel_id = ?";
    binds.push_back(*s);
  }
  if (auto t = instantParam(c, "completedFrom", "成交开始时间")) {
    where += " AND o.completed_at >= ?";
    binds.push_back(*t);
  }
  // The start is included and the end is not, so ranges that meet do not count an order twice. An
  // order without a completion time matches neither bound.
  if (auto t = instantParam(c, "completedTo", "成交结束时间")) {
    where += " AND o.completed_at < ?";
    binds.push_back(*t);
  }
  if (c.query("overdue").value_or("") == "1") {
    where += " AND o.status = '处理中' AND o.sold_at < ?";
    // The same rule as the overdue field of salesOrderJson, turned round so that it compares the
    // bare column; change both together.
    binds.push_back(now - kWaitReminderDays * kDay);
  }
  if (auto k = c.query("keyword")) {
    const std::string kw = fields::keyword(*k);
    // A keyword that is empty after clean-up sets no filter.
    if (!kw.empty()) {
      where += " AND (a.number LIKE ? ESCAPE '\\' OR o.order_no LIKE ? ESCAPE '\\' OR a.product_title LIKE ? ESCAPE "
               "'\\' OR a.uid LIKE ? ESCAPE '\\')";
      // One value for each of the four LIKE conditions above.
      for (int i = 0; i < 4; ++i) binds.push_back(likePattern(kw));
    }
  }
  const std::string from = " FROM sales_orders o JOIN game_accounts a ON a.rid = o.account_rid WHERE " + where;
  return c.app().db().read([&](store::Db& db) {
    std::int64_t total = 0, payable = 0, paid = 0;
    {
      // Totals cover all matching orders, not just the page. Payable adds up only closed orders
      // with a price, while paid adds up every match, so the two need not cover the same orders.
      store::Statement st(db, std::string("SELECT COUNT(*), COALESCE(SUM(CASE WHEN o.status IN ('已完成', '已退款') AND "
                                          "o.sale_price_cents IS NOT NULL THEN ") +
                                  kPayableSql + " ELSE 0 END), 0), COALESCE(SUM(o.paid_cents), 0)" + from);
      bindValues(st, binds);
      st.executeStep();
      total = st.getColumn(0).getInt64();
      payable = st.getColumn(1).getInt64();
      paid = st.getColumn(2).getInt64();
    }
    std::vector<std::string> ids;
    {
      // The id breaks ties between equal sale times; without it an order could show on two pages
      // or on none.
      store::Statement st(db, "SELECT o.id" + from + " ORDER BY o.sold_at DESC, o.id DESC LIMIT ? OFFSET ?");
      bindValues(st, binds);
      // Limit and offset follow the filter values: with 3 of those they take positions 4 and 5.
      store::bindAll(st, static_cast<int>(binds.size()) + 1, page.pageSize, page.offset());
      while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
    }
    json items = json::array();
    const bool cost = c.can("account.cost");
    for (auto& id : ids) items.push_back(salesOrderJson(db, c.tenantId(), id, cost, kWaitReminderDays, now));
    return Response::ok({{"items", std::move(items)},
                         {"total", total},
                         {"page", page.page},
                         {"pageSize", page.pageSize},
                         {"totalPayable", formatCents(payable)},
                         {"totalPaid", formatCents(paid)},
                         {"waitReminderDays", kWaitReminderDays}});
  });
}

namespace {

// The amount is set only when exactly one id is given; when it is empty, each order is settled for
// what is left of it.
struct SettleRequest {
  std::vector<std::string> ids;
  std::optional<std::int64_t> amount;
  std::string notes;
};

SettleRequest readSettle(const Call& c) {
  const json& b = c.body();
  SettleRequest r;
  r.ids = fields::idList(b, {"ids", "单据"}, {.maxItems = 200}).value_or(std::vector<std::string>{});
  if (r.ids.empty()) throw fields::invalid("请选择要结算的单据");
  r.notes = fields::text(b, {"notes", "结算备注"}, {.maxChars = 500, .multiLine = true}).value_or("");
  // With several ids an amount in the body is not read, since one sum could not be shared out
  // among them.
  if (r.ids.size() == 1) {
    r.amount = fields::money(b, {"amount", "结算金额"});
    if (!r.amount) throw fields::invalid("请填写结算金额（元）");
    if (*r.amount <= 0) throw fields::invalid("结算金额必须大于 0");
  }
  return r;
}

// Orders that were turned down do not make the answer an error; the caller has to look at
// failures.
Response settleAnswer(std::int64_t settled, const json& failures) {
  return Response::ok({{"settled", settled}, {"failures", failures}});
}

}  // namespace

Response settleSalesOrders(Call& c) {
  const auto req = readSettle(c);
  const auto now = c.app().clock().now();
  std::int64_t settled = 0;
  json failures = json::array();
  // An order that cannot be settled is noted and skipped, so the others in the same request still
  // go through.
  c.app().db().write([&](store::Db& db) {
    for (auto& id : req.ids) {
      // Loaded inside the write, so the check and the amount rest on the paid sum as it stands
      // there.
      auto o = orderById(db, c.tenantId(), id);
      auto fail = [&](const std::string& reason) {
        failures.push_back({{"id", id}, {"number", o ? o->orderNo : std::string()}, {"reason", reason}});
      };
      if (!o) {
        fail("销售单不存在");
        continue;
      }
      if (!settleable(*o)) {
        fail(o->status == kOrderDone || o->status == kOrderRefunded ? "已结清或没有应结金额" : "销售单未成交，不能结算");
        continue;
      }
      // With 8500 payable and 4000 paid the default is 4500. An amount entered by hand is taken as
      // it is, so it can go past the rest and lead to 超额结算.
      const auto amount = req.amount ? *req.amount : *payableOf(o->money) - o->money.paid;
      addSalesSettlement(db, *o, {amount, c.principal().userId, operatorOf(c), req.notes, now});
      ++settled;
    }
  });
  return settleAnswer(settled, failures);
}

// The ids here are account ids: a recovery order is the account itself, with its cost as the sum
// owed and recoveryPaidCents as the sum paid.
Response settleRecoveryOrders(Call& c) {
  const auto req = readSettle(c);
  const auto now = c.app().clock().now();
  std::int64_t settled = 0;
  json failures = json::array();
  c.app().db().write([&](store::Db& db) {
    for (auto& id : req.ids) {
      auto a = loadAccount(db, c.tenantId(), id);
      auto fail = [&](const std::string& reason) {
        failures.push_back({{"id", id}, {"number", a ? a->record.number : std::string()}, {"reason", reason}});
      };
      if (!a) {
        fail("账号不存在");
        continue;
      }
      const auto& r = a->record;
      // Only a missing cost is refused here; a cost of 0 is known and fails the next check as
      // already paid.
      if (!r.cost) {
        fail("未填写回收价");
        continue;
      }
      if (r.recoveryPaidCents >= *r.cost) {
        fail("回收单已结清");
        continue;
      }
      // A cost of 5000 with 2000 paid leaves 3000, above zero because of the check before it.
      const auto amount = req.amount ? *req.amount : *r.cost - r.recoveryPaidCents;
      addRecoverySettlement(db, c.tenantId(), a->rid, {amount, c.principal().userId, operatorOf(c), req.notes, now});
      ++settled;
    }
  });
  return settleAnswer(settled, failures);
}

}  // namespace qc::inventory
