#pragma once
// Sales and after-sale bookkeeping: the sales orders of an account, their settlements, the
// after-sale cases and the account actions that move an account through its sale. The account's
// own sale columns (what the list filters, costs and export read) are kept in step with its
// current order by the functions here, in the same transaction as the order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "inventory/store.h"

namespace qc::inventory {

// Order statuses.
inline constexpr const char* kOrderOpen = "处理中";
inline constexpr const char* kOrderDone = "已完成";
inline constexpr const char* kOrderRefunded = "已退款";
inline constexpr const char* kOrderCanceled = "已取消";

// The money of a sales order in cents.
struct OrderMoney {
  std::optional<std::int64_t> salePrice;
  std::int64_t platformFee = 0, consignmentFee = 0, insuranceFee = 0, refunded = 0, compensation = 0, paid = 0;
  bool insured = false;
  std::string insurancePayer;  // "买家" or "卖家"
};
// Payable: sale price less the seller's fees and the refunds; none before the price is known.
std::optional<std::int64_t> payableOf(const OrderMoney& m);
// Profit: payable less cost and compensation; buyer-paid insurance never counts.
std::optional<std::int64_t> profitOf(const OrderMoney& m, std::optional<std::int64_t> cost);
// "待结算", "部分结算", "已结算" or "超额结算".
std::string settleStatusOf(std::int64_t paid, std::optional<std::int64_t> payable);

// The account's sale columns after its current order changed (empty listingId: no current sale).
struct SaleColumns {
  std::string listingId, channelId, orderNo;
  std::optional<std::int64_t> priceCents, refundedCents, soldAt;
  std::int64_t deductedCents = 0;  // fees the seller bears and compensations: what profit takes off beside refunds
};
void setSaleColumns(store::Db& db, std::int64_t rid, const SaleColumns& s, std::int64_t now);
// The recovery order's status ("回收中", "已完成", "已退还").
void setRecoveryStatus(store::Db& db, std::int64_t rid, const std::string& status, std::int64_t now);
// A void with where it came from ("manual", "after-sale", "return").
void voidAccount(store::Db& db, std::int64_t rid, const std::string& reason, const std::string& source, std::int64_t now);
// The open after-sale case the account shows (null: none).
void setAfterSaleColumn(store::Db& db, std::int64_t rid, const json& order, std::int64_t now);
// A recovery settlement: a record and the paid sum of the account.
void addRecoverySettlement(store::Db& db, const std::string& tenantId, std::int64_t rid, const SettlementInput& s);

// Returns an account to how it came in (a test aid of the operator): its listings, sales orders with
// their after-sale cases and settlements, and recovery settlements deleted; 待上架 and 正常; no listing
// time, sale or void left. The record, its password, attributes and change log stay; nothing is
// withdrawn on the platforms. Answers the listings deleted; 404 for an account not of the tenant.
std::int64_t resetToInitial(store::Db& db, const std::string& tenantId, const std::string& accountId, std::int64_t now);

// The schema step of orders, settlements and after-sale cases.
std::string salesMigrationV1();

// Handlers (actions.cpp, sales_orders.cpp, after_sale.cpp).
http::Response accountAction(app::Call& c);
http::Response listSalesOrders(app::Call& c);
http::Response settleSalesOrders(app::Call& c);
http::Response settleRecoveryOrders(app::Call& c);
http::Response listAfterSaleOrders(app::Call& c);
http::Response handleAfterSale(app::Call& c);
http::Response cancelAfterSale(app::Call& c);
http::Response afterSaleNotes(app::Call& c);

// One sales order as the panel reads it.
json salesOrderJson(store::Db& db, const std::string& tenantId, const std::string& orderId, bool cost,
                    std::int64_t waitReminderDays, std::int64_t now);

app::Module salesModule();

}  // namespace qc::inventory
