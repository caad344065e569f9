// Rows of sales orders, their settlements and after-sale cases.
#include "inventory/money.h"
#include "inventory/sales_parts.h"
#include "selection/selection.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::inventory {

using store::exec;
using store::query;

namespace {

// Keeps NULL apart from 0, which matters for a price not yet entered or an order not yet
// completed.
std::optional<std::int64_t> optInt(const store::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getInt64();
}
// The counterpart of optInt: bind with only an index writes NULL, so an empty optional survives a
// save and a reload.
void bindOpt(store::Statement& st, int i, const std::optional<std::int64_t>& v) {
  if (v) st.bind(i, static_cast<int64_t>(*v));
  else st.bind(i);
}

// The order of these 30 names is a contract with readOrder, which reads by position. Add a column
// at the same place in both.
constexpr const char* kOrderColumns =
    "id, tenant_id, account_rid, status, cancel_reason, listing_id, channel_id, channel_name, operator_id, "
    "operator_name, order_no, order_notes, payment_method, buyer_contact, selection_code, receipt_screenshot_id, "
    "sale_price_cents, platform_fee_cents, consignment_fee_cents, insured, insurance_payer, insurance_fee_cents, "
    "installment, refunded_cents, compensation_cents, paid_cents, sold_at, completed_at, canceled_at, created_at";

// Expects a statement selected with kOrderColumns and already stepped onto a row.
OrderRow readOrder(store::Statement& st) {
  OrderRow o;
  int i = 0;
  // Every call moves i on by one, so the assignments below must stay separate statements in column
  // order; swapping two would silently swap their values.
  auto s = [&] { return st.getColumn(i++).getString(); };
  o.id = s();
  o.tenantId = s();
  o.rid = st.getColumn(i++).getInt64();
  o.status = s();
  o.cancelReason = s();
  o.listingId = s();
  o.channelId = s();
  o.channelName = s();
  o.operatorId = s();
  o.operatorName = s();
  o.orderNo = s();
  o.orderNotes = s();
  o.paymentMethod = s();
  o.buyerContact = s();
  o.selectionCode = s();
  o.receiptScreenshotId = s();
  o.money.salePrice = optInt(st.getColumn(i++));
  o.money.platformFee = st.getColumn(i++).getInt64();
  o.money.consignmentFee = st.getColumn(i++).getInt64();
  o.money.insured = st.getColumn(i++).getInt64() != 0;
  o.money.insurancePayer = s();
  o.money.insuranceFee = st.getColumn(i++).getInt64();
  o.installment = st.getColumn(i++).getInt64() != 0;
  o.money.refunded = st.getColumn(i++).getInt64();
  o.money.compensation = st.getColumn(i++).getInt64();
  o.money.paid = st.getColumn(i++).getInt64();
  o.soldAt = st.getColumn(i++).getInt64();
  o.completedAt = optInt(st.getColumn(i++));
  o.canceledAt = optInt(st.getColumn(i++));
  o.createdAt = st.getColumn(i++).getInt64();
  return o;
}

}  // namespace

// Gives the account's listings newest first, with the id settling ties, and an empty vector when
// there are none.
std::vector<ShelfListing> listingRows(store::Db& db, std::int64_t rid) {
  std::vector<ShelfListing> out;
  // The left joins keep a listing whose platform or shop row is missing. COALESCE then falls back
  // to the channel id for the platform name and to empty text for the shop.
  auto st = query(db,
                  "SELECT l.id, l.channel_id, COALESCE(p.name, l.channel_id), l.store_id, l.review_result, "
                  "l.sync_status, l.delist_error, l.withdraw_reason, l.goods_no, l.withdrawn_at, l.created_at, "
                  "COALESCE(s.store_name, ''), COALESCE(s.notes, '') FROM game_account_listings l LEFT JOIN "
                  "trading_platforms p ON p.id = l.channel_id LEFT JOIN channel_accounts s ON s.id = l.store_id "
                  "WHERE l.account_rid = ? ORDER BY l.created_at DESC, l.id",
                  rid);
  while (st.executeStep()) {
    ShelfListing l;
    l.id = st.getColumn(0).getString();
    l.channelId = st.getColumn(1).getString();
    const std::string platform = st.getColumn(2).getString();
    l.storeId = st.getColumn(3).getString();
    l.reviewResult = st.getColumn(4).getString();
    l.syncStatus = st.getColumn(5).getString();
    l.delistError = st.getColumn(6).getString();
    l.withdrawReason = st.getColumn(7).getString();
    l.externalId = st.getColumn(8).getString();
    // A listing counts as withdrawn when withdrawn_at is set, whatever its value; the time stays 0
    // otherwise, so test the flag and not the time.
    l.withdrawn = !st.getColumn(9).isNull();
    l.withdrawnAt = l.withdrawn ? st.getColumn(9).getInt64() : 0;
    l.createdAt = st.getColumn(10).getInt64();
    std::string store = st.getColumn(11).getString();
    // A shop without a name is shown by its notes.
    if (store.empty()) store = st.getColumn(12).getString();
    // The selection channel has a fixed label and ignores platform and shop. Otherwise platform P
    // with shop S gives "P·S", and P alone when the shop has neither name nor notes.
    l.channelName = l.channelId == "selection" ? "选号页" : store.empty() ? platform : platform + "·" + store;
    out.push_back(std::move(l));
  }
  return out;
}

// Must follow the same seller-insurance rule as payableOf. Deductions also include compensation,
// so price less refunds less deductions is the profit before cost. Fees of 5000 and 3000, seller
// insurance of 2000 and compensation of 5000 give 15000 deducted. A refund of 0 becomes an empty
// value, not a zero.
SaleColumns saleColumnsOf(const OrderRow& o) {
  const std::int64_t sellerInsurance = o.money.insured && o.money.insurancePayer == "卖家" ? o.money.insuranceFee : 0;
  return {o.listingId,
          o.channelId,
          o.orderNo,
          o.money.salePrice,
          o.money.refunded ? std::optional(o.money.refunded) : std::nullopt,
          o.soldAt,
          o.money.platformFee + o.money.consignmentFee + sellerInsurance + o.money.compensation};
}

// Starts an open order with no price, fees or completion time; the returned row is what the caller
// fills in and saves again. Sale time and creation time both start as the action's time.
OrderRow createOrder(ActionCtx& x, const NewOrder& n) {
  OrderRow o;
  o.id = "so_" + util::randomHex(8);
  o.tenantId = x.tenantId;
  o.rid = x.rid;
  o.status = kOrderOpen;
  o.listingId = n.listingId;
  o.channelId = n.channelId;
  o.channelName = n.channelName;
  o.selectionCode = n.selectionCode;
  o.operatorId = x.c.principal().userId;
  o.operatorName = x.operatorName;
  o.soldAt = x.now;
  o.createdAt = x.now;
  // Inserts just the columns that have no default, because saveOrder is an UPDATE and needs the
  // row to exist. created_at is written here only; saveOrder does not touch it.
  exec(x.db,
       "INSERT INTO sales_orders (id, tenant_id, account_rid, sold_at, created_at) VALUES (?, ?, ?, ?, ?)", o.id,
       o.tenantId, o.rid, o.soldAt, o.createdAt);
  saveOrder(x.db, o);
  return o;
}

// Completed orders still qualify, as only 已取消 is excluded. The id in the sort makes the pick
// repeatable when two orders share a creation second.
std::optional<OrderRow> currentOrder(store::Db& db, std::int64_t rid) {
  auto st = query(db,
                  std::string("SELECT ") + kOrderColumns +
                      " FROM sales_orders WHERE account_rid = ? AND status <> '已取消' ORDER BY created_at DESC, id "
                      "LIMIT 1",
                  rid);
  if (!st.executeStep()) return std::nullopt;
  return readOrder(st);
}

// The tenant is part of the lookup, so an id belonging to another tenant gives the same empty
// result as an unknown one.
std::optional<OrderRow> orderById(store::Db& db, const std::string& tenantId, const std::string& id) {
  auto st = query(db, std::string("SELECT ") + kOrderColumns + " FROM sales_orders WHERE tenant_id = ? AND id = ?",
                  tenantId, id);
  if (!st.executeStep()) return std::nullopt;
  return readOrder(st);
}

// Writes every field of the row except id, tenant, account and creation time, so pass a fully
// loaded order: a field left at its default overwrites what was stored. It then rebuilds the sale
// JSON on the listing, unless the order has no listing.
void saveOrder(store::Db& db, const OrderRow& o) {
  store::Statement st(db,
                      "UPDATE sales_orders SET status = ?, cancel_reason = ?, listing_id = ?, channel_id = ?, "
                      "channel_name = ?, operator_id = ?, operator_name = ?, order_no = ?, order_notes = ?, "
                      "payment_method = ?, buyer_contact = ?, selection_code = ?, receipt_screenshot_id = ?, "
                      "sale_price_cents = ?, platform_fee_cents = ?, consignment_fee_cents = ?, insured = ?, "
                      "insurance_payer = ?, insurance_fee_cents = ?, installment = ?, refunded_cents = ?, "
                      "compensation_cents = ?, paid_cents = ?, sold_at = ?, completed_at = ?, canceled_at = ? "
                      "WHERE id = ?");
  // Placeholders are numbered by hand because the optional values need bindOpt: 1 to 13 here, 14
  // for the price, 15 to 24 for fees, flags, sums and sale time, 25 and 26 for the two optional
  // times, 27 for the id. A column added in the SET list shifts every number after it.
  store::bindAll(st, 1, o.status, o.cancelReason, o.listingId, o.channelId, o.channelName, o.operatorId,
                 o.operatorName, o.orderNo, o.orderNotes, o.paymentMethod, o.buyerContact, o.selectionCode,
                 o.receiptScreenshotId);
  bindOpt(st, 14, o.money.salePrice);
  store::bindAll(st, 15, o.money.platformFee, o.money.consignmentFee, std::int64_t(o.money.insured ? 1 : 0),
                 o.money.insurancePayer, o.money.insuranceFee, std::int64_t(o.installment ? 1 : 0), o.money.refunded,
                 o.money.compensation, o.money.paid, o.soldAt);
  bindOpt(st, 25, o.completedAt);
  bindOpt(st, 26, o.canceledAt);
  st.bind(27, o.id);
  st.exec();
  // The listing the sale went through carries it, as the detail and the sale dialog read it.
  if (o.listingId.empty()) return;
  // An unset price or time becomes JSON null, while an unset fee further down becomes an empty
  // string; readers of the sale JSON see both forms.
  auto money = [](const std::optional<std::int64_t>& v) { return v ? json(formatCents(*v)) : json(nullptr); };
  auto time = [](const std::optional<std::int64_t>& t) { return t ? json(util::isoTime(*t)) : json(nullptr); };
  // The object is built whole on each save, so nothing else kept in that column survives. Payer
  // and fee are blanked when the order is not insured, even if the order row still holds values.
  // Paid and compensation sums are not part of it.
  const json sale = {{"orderId", o.id},
                     {"status", o.status},
                     {"salePrice", money(o.money.salePrice)},
                     {"orderNo", o.orderNo},
                     {"orderNotes", o.orderNotes},
                     {"paymentMethod", o.paymentMethod},
                     {"buyerContact", o.buyerContact},
                     {"selectionCode", o.selectionCode},
                     {"selectionEntryName", selection::entryNameOfCode(db, o.tenantId, o.selectionCode)},
                     {"platformFee", o.money.platformFee ? json(formatCents(o.money.platformFee)) : json("")},
                     {"consignmentFee", o.money.consignmentFee ? json(formatCents(o.money.consignmentFee)) : json("")},
                     {"insured", o.money.insured},
                     {"insurancePayer", o.money.insured ? o.money.insurancePayer : std::string()},
                     {"insuranceFee", o.money.insured ? json(formatCents(o.money.insuranceFee)) : json("")},
                     {"installment", o.installment},
                     {"receiptScreenshotId", o.receiptScreenshotId},
                     {"soldAt", util::isoTime(o.soldAt)},
                     {"completedAt", time(o.completedAt)},
                     {"canceledAt", time(o.canceledAt)},
                     {"cancelReason", o.cancelReason},
                     {"refundedAmount", o.money.refunded ? json(formatCents(o.money.refunded)) : json(nullptr)},
                     {"channelName", o.channelName}};
  // Matching the account as well as the id means a listing id from another account updates
  // nothing.
  exec(db, "UPDATE game_account_listings SET sale = ? WHERE id = ? AND account_rid = ?", sale.dump(), o.listingId, o.rid);
}

// An order without settlements gives an empty array, not null. Rows come oldest first, with the id
// as tie-breaker.
json settlementsOf(store::Db& db, const std::string& orderId) {
  json out = json::array();
  auto st = query(db,
                  "SELECT id, amount_cents, by_id, by_name, at, notes FROM sales_settlements WHERE order_id = ? ORDER "
                  "BY at, id",
                  orderId);
  while (st.executeStep())
    out.push_back({{"id", st.getColumn(0).getString()},
                   {"amount", formatCents(st.getColumn(1).getInt64())},
                   {"by", st.getColumn(2).getString()},
                   {"byName", st.getColumn(3).getString()},
                   {"at", util::isoTime(st.getColumn(4).getInt64())},
                   {"notes", st.getColumn(5).getString()}});
  return out;
}

// Records one payment and raises the sum in both the row in memory and the table: 30000 paid plus
// a settlement of 20000 gives 50000. Keep using the same o afterwards, because saveOrder writes
// paid_cents from memory and an older copy would put the former sum back.
void addSalesSettlement(store::Db& db, OrderRow& o, const SettlementInput& s) {
  exec(db,
       "INSERT INTO sales_settlements (id, tenant_id, order_id, amount_cents, by_id, by_name, at, notes) VALUES (?, ?, "
       "?, ?, ?, ?, ?, ?)",
       "ss_" + util::randomHex(8), o.tenantId, o.id, s.amount, s.byId, s.byName, s.at, s.notes);
  o.money.paid += s.amount;
  // Writes the total computed from o, not an increment as addRecoverySettlement does, so o must
  // hold the current sum on entry.
  exec(db, "UPDATE sales_orders SET paid_cents = ? WHERE id = ?", o.money.paid, o.id);
}

// --- after-sale cases ---

namespace {

// As with orders, the order of these names must match the reads in readCase.
constexpr const char* kCaseColumns =
    "id, tenant_id, number, account_rid, sales_order_id, type, reason_id, reason_label, status, cancel_reason, "
    "pre_status, plan, plans, refund_cents, compensation_cents, notes, handle_notes, created_by_name, created_at, "
    "handler_name";

AfterSaleRow readCase(store::Statement& st) {
  AfterSaleRow a;
  int i = 0;
  auto s = [&] { return st.getColumn(i++).getString(); };
  a.id = s();
  a.tenantId = s();
  a.number = s();
  a.rid = st.getColumn(i++).getInt64();
  a.salesOrderId = s();
  a.type = s();
  a.reasonId = s();
  a.reasonLabel = s();
  a.status = s();
  a.cancelReason = s();
  a.preStatus = s();
  a.plan = s();
  const auto plans = st.getColumn(i++);
  // Parsing runs with exceptions off, so malformed text yields a discarded value, which the next
  // line turns into null. A case with no stored plans or unreadable ones therefore loads normally
  // and afterSaleJson shows the defaults of its type.
  if (!plans.isNull()) a.plans = json::parse(plans.getString(), nullptr, false);
  if (a.plans.is_discarded()) a.plans = nullptr;
  a.refund = optInt(st.getColumn(i++));
  a.compensation = optInt(st.getColumn(i++));
  a.notes = s();
  a.handleNotes = s();
  a.createdByName = s();
  a.createdAt = st.getColumn(i++).getInt64();
  a.handlerName = s();
  return a;
}

}  // namespace

// Only 回收售后 has its own list; every other type, including an unknown or empty one, gets the
// second. The first five plans are the same in both, and the endings differ.
std::vector<std::string> defaultPlans(const std::string& type) {
  if (type == "回收售后") return {"解除", "解封", "解冻", "解限", "已解决", "暂时无解", "退赔", "还号"};
  return {"解除", "解封", "解冻", "解限", "已解决", "部分赔偿", "退款退号"};
}

// The caller sets type, preStatus and the other case details beforehand; id, tenant, account,
// number, creator and creation time are overwritten here. The status is kept as passed, and a
// default-made row has 未处理, so the case starts open.
void openAfterSale(ActionCtx& x, AfterSaleRow& a) {
  a.id = "as_" + util::randomHex(8);
  a.tenantId = x.tenantId;
  a.rid = x.rid;
  a.createdAt = x.now;
  a.createdByName = x.operatorName;
  {
    // The count covers all the tenant's cases, so the sequence does not restart with a new year.
    // COUNT always yields a row, hence the unchecked step. The enclosing block ends the read
    // statement before the insert runs.
    auto st = query(x.db, "SELECT COUNT(*) FROM after_sale_orders WHERE tenant_id = ?", x.tenantId);
    st.executeStep();
    char n[32];
    // The year is the first four characters of the local date, and the sequence is padded to at
    // least four digits. With 41 existing cases in 2025 the number is SH20250042; the 10000th case
    // simply takes five digits.
    std::snprintf(n, sizeof n, "SH%s%04lld", localDate(x.now).substr(0, 4).c_str(),
                  static_cast<long long>(st.getColumn(0).getInt64() + 1));
    a.number = n;
  }
  // type and pre_status have no column default, and saveAfterSale does not update them, so this
  // insert fixes them, along with the number and the creation time, for the life of the case. The
  // save that follows stores the rest and shows the case on the account.
  exec(x.db,
       "INSERT INTO after_sale_orders (id, tenant_id, number, account_rid, type, pre_status, created_at) VALUES (?, ?, "
       "?, ?, ?, ?, ?)",
       a.id, a.tenantId, a.number, a.rid, a.type, a.preStatus, a.createdAt);
  saveAfterSale(x.db, a, x.now);
}

// Looks up by tenant and id together, so a case of another tenant is reported as absent.
std::optional<AfterSaleRow> afterSaleById(store::Db& db, const std::string& tenantId, const std::string& id) {
  auto st = query(db, std::string("SELECT ") + kCaseColumns + " FROM after_sale_orders WHERE tenant_id = ? AND id = ?",
                  tenantId, id);
  if (!st.executeStep()) return std::nullopt;
  return readCase(st);
}

// Changes to type, preStatus, number or createdAt in the row are not stored. Besides the case
// itself, each save also rewrites the account's after-sale column, so the two stay in step.
void saveAfterSale(store::Db& db, const AfterSaleRow& a, std::int64_t now) {
  store::Statement st(db,
                      "UPDATE after_sale_orders SET sales_order_id = ?, reason_id = ?, reason_label = ?, status = ?, "
                      "cancel_reason = ?, plan = ?, plans = ?, refund_cents = ?, compensation_cents = ?, notes = ?, "
                      "handle_notes = ?, created_by_name = ?, handler_name = ? WHERE id = ?");
  store::bindAll(st, 1, a.salesOrderId, a.reasonId, a.reasonLabel, a.status, a.cancelReason, a.plan);
  // Anything but an array is stored as NULL, which means the defaults of the type. An empty array
  // is stored as it is and stays an explicit empty list. Index 7 is bound by hand between the runs
  // 1 to 6 and 10 to 14.
  if (a.plans.is_array()) st.bind(7, a.plans.dump());
  else st.bind(7);
  bindOpt(st, 8, a.refund);
  bindOpt(st, 9, a.compensation);
  store::bindAll(st, 10, a.notes, a.handleNotes, a.createdByName, a.handlerName, a.id);
  st.exec();
  // The account shows its open case.
  const bool open = a.status == "未处理" || a.status == "处理中";
  // 未处理 and 处理中 count as open; any other status clears the column with null. Game and server names
  // are left blank in this copy, since it sits on the account itself.
  setAfterSaleColumn(db, a.rid, open ? afterSaleJson(a, "", "") : json(nullptr), now);
}

// Builds both the JSON for callers and the copy kept on the account. A refund or compensation not
// yet decided is null, distinct from a formatted zero.
json afterSaleJson(const AfterSaleRow& a, const std::string& gameName, const std::string& serverName) {
  auto money = [](const std::optional<std::int64_t>& v) { return v ? json(formatCents(*v)) : json(nullptr); };
  // Defaults are filled in at output time and not written to the case row, so changing
  // defaultPlans also changes what cases without their own list show when next built.
  json plans = a.plans.is_array() ? a.plans : json(defaultPlans(a.type));
  return {{"id", a.id},
          {"number", a.number},
          {"type", a.type},
          {"reasonId", a.reasonId},
          {"reasonLabel", a.reasonLabel},
          {"status", a.status},
          {"cancelReason", a.cancelReason},
          {"preStatus", a.preStatus},
          {"plan", a.plan},
          {"plans", plans},
          {"refundAmount", money(a.refund)},
          {"compensationAmount", money(a.compensation)},
          {"notes", a.notes},
          {"handleNotes", a.handleNotes},
          {"createdByName", a.createdByName},
          {"createdAt", util::isoTime(a.createdAt)},
          {"handlerName", a.handlerName},
          {"account", {{"gameName", gameName}, {"serverName", serverName}}}};
}

}  // namespace qc::inventory
