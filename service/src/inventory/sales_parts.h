#pragma once
// The rows the sales handlers share: an account's listings as a sale sees them, sales orders,
// after-sale cases and the context of one account action.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/api.h"
#include "inventory/sales.h"

namespace qc::inventory {

// The task types of the task center that withdraw and list.
inline constexpr const char* kWithdrawTask = "下架";
inline constexpr const char* kListTask = "上架";

struct ActionCtx {
  app::Call& c;
  store::Db& db;
  std::string tenantId, operatorName;
  std::int64_t now;
  json body;
  std::int64_t rid;
  AccountInput account;  // as it was before the action
};

struct ShelfListing {
  std::string id, channelId, channelName, storeId, reviewResult, syncStatus, delistError, withdrawReason, externalId;
  bool withdrawn = false;
  std::int64_t withdrawnAt = 0, createdAt = 0;
};
std::vector<ShelfListing> listingRows(store::Db& db, std::int64_t rid);

struct OrderRow {
  std::string id, tenantId, status, cancelReason, listingId, channelId, channelName, operatorId, operatorName, orderNo,
      orderNotes, paymentMethod, buyerContact, selectionCode, receiptScreenshotId;
  std::int64_t rid = 0;
  OrderMoney money;
  bool installment = false;
  std::int64_t soldAt = 0, createdAt = 0;
  std::optional<std::int64_t> completedAt, canceledAt;
};
struct NewOrder {
  std::string listingId, channelId, channelName, selectionCode;
};
OrderRow createOrder(ActionCtx& x, const NewOrder& o);
// The account's current order: the newest one not cancelled.
std::optional<OrderRow> currentOrder(store::Db& db, std::int64_t rid);
std::optional<OrderRow> orderById(store::Db& db, const std::string& tenantId, const std::string& id);
void saveOrder(store::Db& db, const OrderRow& o);
// The tenant search groups `sales`, `after-sale` and `recovery`.
void addSalesSearchGroups(app::SearchGroups& g);
// The account's sale columns for a current order: its price, refunds and deductions.
SaleColumns saleColumnsOf(const OrderRow& o);
json settlementsOf(store::Db& db, const std::string& orderId);
// Adds a settlement to the order and its paid sum.
void addSalesSettlement(store::Db& db, OrderRow& o, const SettlementInput& s);

struct AfterSaleRow {
  std::string id, tenantId, number, salesOrderId, type, reasonId, reasonLabel, status = "未处理", cancelReason,
      preStatus, plan, notes, handleNotes, createdByName, handlerName;
  std::int64_t rid = 0, createdAt = 0;
  json plans;  // null: the defaults of its type
  std::optional<std::int64_t> refund, compensation;
};
void openAfterSale(ActionCtx& x, AfterSaleRow& a);
std::optional<AfterSaleRow> afterSaleById(store::Db& db, const std::string& tenantId, const std::string& id);
void saveAfterSale(store::Db& db, const AfterSaleRow& a, std::int64_t now);
json afterSaleJson(const AfterSaleRow& a, const std::string& gameName, const std::string& serverName);
std::vector<std::string> defaultPlans(const std::string& type);

// The keys of the account actions (the route admits a caller holding one; the action checks its own).
std::vector<std::string> actionPermissions();

}  // namespace qc::inventory
