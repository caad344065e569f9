/*
 * Works out what a sale owes and earns, and writes sale, recovery, void and after-sale results
 * onto the account row. payableOf, profitOf and settleStatusOf are plain arithmetic on the values
 * passed in and touch no database. The setters share one path: they load the stored record by rid,
 * change a few fields on that copy, and hand it to updateColumns with the matching column names.
 * addRecoverySettlement goes another way, with direct SQL that keeps a running sum. The schema
 * text at the end creates the tables for orders, their settlements and after-sale cases.
 */
#include "inventory/accounts.h"
#include "inventory/sales.h"
#include "inventory/states.h"
#include "util/encoding.h"

namespace qc::inventory {

using store::exec;
using store::query;

// No price gives no result, which callers must keep apart from 0. The insurance fee counts only
// when the order is insured and the seller pays. For a price of 100000, fees of 5000 and 3000, a
// seller-paid insurance of 2000 and 10000 refunded, the result is 80000; with another payer it is
// 82000. Nothing clamps the result, so large refunds can take it below zero.
std::optional<std::int64_t> payableOf(const OrderMoney& m) {
  if (!m.salePrice) return std::nullopt;
  const std::int64_t sellerInsurance = m.insured && m.insurancePayer == "卖家" ? m.insuranceFee : 0;
  return *m.salePrice - m.platformFee - m.consignmentFee - sellerInsurance - m.refunded;
}

// Compensation lowers the profit but not the payable amount. A payable of 80000 with a cost of
// 60000 and 5000 compensation leaves 15000. An unknown cost counts as 0, while an unknown price
// leaves the profit unknown.
std::optional<std::int64_t> profitOf(const OrderMoney& m, std::optional<std::int64_t> cost) {
  const auto payable = payableOf(m);
  if (!payable) return std::nullopt;
  return *payable - cost.value_or(0) - m.compensation;
}

// The order of the tests matters: nothing paid is 待结算 even when the payable amount is zero or
// negative, and an unknown payable stays 部分结算 however much was paid. With 80000 payable, 50000 is
// partial, 80000 is settled and 80001 is over-settled.
std::string settleStatusOf(std::int64_t paid, std::optional<std::int64_t> payable) {
  if (paid <= 0) return "待结算";
  if (!payable || paid < *payable) return "部分结算";
  return paid == *payable ? "已结算" : "超额结算";
}

namespace {

// loadAccount needs the tenant and the id, so the rid is first resolved to both. Either lookup
// coming back empty throws not-found, so the setters below never go on without a record.
StoredAccount stored(store::Db& db, std::int64_t rid) {
  auto st = query(db, "SELECT tenant_id, id FROM game_accounts WHERE rid = ?", rid);
  if (!st.executeStep()) throw http::notFound("账号不存在或已被删除");
  auto a = loadAccount(db, st.getColumn(0).getString(), st.getColumn(1).getString());
  if (!a) throw http::notFound("账号不存在或已被删除");
  return *a;
}

}  // namespace

// Replaces the whole group of sale columns at once, so the caller passes the full set and not just
// what changed. Each field assigned here has its column in the list below; keep the two in step.
void setSaleColumns(store::Db& db, std::int64_t rid, const SaleColumns& s, std::int64_t now) {
  auto a = stored(db, rid).record;
  a.saleListingId = s.listingId;
  a.saleChannelId = s.channelId;
  a.saleOrderNo = s.orderNo;
  a.salePrice = s.priceCents;
  a.saleRefunded = s.refundedCents;
  a.soldAt = s.soldAt;
  a.saleDeducted = s.deductedCents;
  updateColumns(db, rid, a,
                {"sale_listing_id", "sale_channel_id", "sale_order_no", "sale_price_cents", "sale_refunded_cents",
                 "sold_at", "sale_deducted_cents"},
                now);
}

void setRecoveryStatus(store::Db& db, std::int64_t rid, const std::string& status, std::int64_t now) {
  auto a = stored(db, rid).record;
  a.recoveryStatus = status;
  updateColumns(db, rid, a, {"recovery_status"}, now);
}

// The record is loaded after setCondition, so the copy passed to updateColumns already reflects
// the void condition and not the state before it.
void voidAccount(store::Db& db, std::int64_t rid, const std::string& reason, const std::string& source,
                 std::int64_t now) {
  setCondition(db, rid, states::kVoid, reason, now);
  auto a = stored(db, rid).record;
  a.voidSource = source;
  updateColumns(db, rid, a, {"void_source"}, now);
}

// A null json is a normal argument: saveAfterSale passes it once a case is no longer open.
void setAfterSaleColumn(store::Db& db, std::int64_t rid, const json& order, std::int64_t now) {
  auto a = stored(db, rid).record;
  a.afterSaleOrder = order;
  updateColumns(db, rid, a, {"after_sale_order"}, now);
}

void addRecoverySettlement(store::Db& db, const std::string& tenantId, std::int64_t rid, const SettlementInput& s) {
  exec(db,
       "INSERT INTO recovery_settlements (id, tenant_id, account_rid, amount_cents, by_id, by_name, at, notes) VALUES "
       "(?, ?, ?, ?, ?, ?, ?, ?)",
       "rs_" + util::randomHex(8),
       tenantId, rid, s.amount, s.byId, s.byName, s.at, s.notes);
  // The sum is raised inside SQL, so no earlier read of it is needed. This statement does not go
  // through updateColumns, so it advances version and updated_at itself, using the settlement's
  // own time.
  exec(db,
       "UPDATE game_accounts SET recovery_paid_cents = recovery_paid_cents + ?, version = version + 1, updated_at = ? "
       "WHERE rid = ?",
       s.amount, s.at, rid);
}

// Money in cents; times in epoch seconds. The account's current order is the newest one that is
// not cancelled.
std::string salesMigrationV1() {
  // sale_price_cents may be NULL, meaning no price yet, while the fee and sum columns start at 0.
  // The defaults let createOrder and openAfterSale insert a few columns and fill in the rest with
  // an update; a new NOT NULL column without a default would break those inserts. Settlements are
  // declared to go with their order, and orders and cases with their account. sales_order_id on a
  // case is plain text without a foreign key, empty when there is no order.
  return R"SQL(
CREATE TABLE sales_orders (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  account_rid INTEGER NOT NULL REFERENCES game_accounts(rid) ON DELETE CASCADE,
  status TEXT NOT NULL DEFAULT '处理中',
  cancel_reason TEXT NOT NULL DEFAULT '',
  listing_id TEXT NOT NULL DEFAULT '',
  channel_id TEXT NOT NULL DEFAULT '',
  channel_name TEXT NOT NULL DEFAULT '',
  operator_id TEXT NOT NULL DEFAULT '',
  operator_name TEXT NOT NULL DEFAULT '',
  order_no TEXT NOT NULL DEFAULT '',
  order_notes TEXT NOT NULL DEFAULT '',
  payment_method TEXT NOT NULL DEFAULT '',
  buyer_contact TEXT NOT NULL DEFAULT '',
  selection_code TEXT NOT NULL DEFAULT '',
  sale_price_cents INTEGER,
  platform_fee_cents INTEGER NOT NULL DEFAULT 0,
  consignment_fee_cents INTEGER NOT NULL DEFAULT 0,
  insured INTEGER NOT NULL DEFAULT 0,
  insurance_payer TEXT NOT NULL DEFAULT '',
  insurance_fee_cents INTEGER NOT NULL DEFAULT 0,
  installment INTEGER NOT NULL DEFAULT 0,
  receipt_screenshot_id TEXT NOT NULL DEFAULT '',
  refunded_cents INTEGER NOT NULL DEFAULT 0,
  compensation_cents INTEGER NOT NULL DEFAULT 0,
  paid_cents INTEGER NOT NULL DEFAULT 0,
  sold_at INTEGER NOT NULL,
  completed_at INTEGER,
  canceled_at INTEGER,
  created_at INTEGER NOT NULL
);
CREATE INDEX sales_orders_tenant ON sales_orders (tenant_id, status, sold_at);
CREATE INDEX sales_orders_account ON sales_orders (account_rid, created_at);
CREATE TABLE sales_settlements (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  order_id TEXT NOT NULL REFERENCES sales_orders(id) ON DELETE CASCADE,
  amount_cents INTEGER NOT NULL,
  by_id TEXT NOT NULL,
  by_name TEXT NOT NULL DEFAULT '',
  at INTEGER NOT NULL,
  notes TEXT NOT NULL DEFAULT ''
);
CREATE INDEX sales_settlements_order ON sales_settlements (order_id, at);
CREATE TABLE after_sale_orders (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  number TEXT NOT NULL,
  account_rid INTEGER NOT NULL REFERENCES game_accounts(rid) ON DELETE CASCADE,
  sales_order_id TEXT NOT NULL DEFAULT '',
  type TEXT NOT NULL,
  reason_id TEXT NOT NULL DEFAULT '',
  reason_label TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '未处理',
  cancel_reason TEXT NOT NULL DEFAULT '',
  pre_status TEXT NOT NULL,
  plan TEXT NOT NULL DEFAULT '',
  plans TEXT,
  refund_cents INTEGER,
  compensation_cents INTEGER,
  notes TEXT NOT NULL DEFAULT '',
  handle_notes TEXT NOT NULL DEFAULT '',
  created_by_name TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  handler_name TEXT NOT NULL DEFAULT ''
);
CREATE INDEX after_sale_orders_tenant ON after_sale_orders (tenant_id, status, created_at);
CREATE INDEX after_sale_orders_account ON after_sale_orders (account_rid);
)SQL";
}

}  // namespace qc::inventory
