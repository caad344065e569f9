// The account actions: each checks the caller's key, then the account's state (409 with the
// reason), and applies the flow with its orders and its withdrawal and re-listing tasks in one
// transaction.
#include <functional>
#include <map>

#include "http/fields.h"
#include "inventory/accounts.h"
#include "inventory/handlers.h"
#include "inventory/listings.h"
#include "inventory/sales.h"
#include "inventory/sales_parts.h"
#include "inventory/states.h"
#include "screenshots/screenshots.h"
#include "tasks/tasks.h"
#include "util/encoding.h"
#include "workbench/activities.h"

namespace qc::inventory {

using app::Call;
using http::Response;
using store::exec;
using store::query;
namespace fields = http::fields;

namespace {

http::ApiError refused(const std::string& message) { return http::conflict("INVALID_STATE", message); }

// Listings that can carry a sale: approved, on the shelf, not being withdrawn.
bool takesSale(const ShelfListing& l) {
  // Works by exclusion: a sync status that is not listed here, an empty one included, counts as
  // sellable once the other conditions hold.
  static const std::vector<std::string> closed = {"下架中", "已下架", "已删除", "交易中", "已出售", "推送失败", "待推送"};
  return l.reviewResult == "审核通过" && !l.withdrawn && l.delistError.empty() &&
         std::find(closed.begin(), closed.end(), l.syncStatus) == closed.end();
}

// Looks within the caller's tenant, so a store id of another tenant counts as missing. An empty id
// is answered without a query; the listing of a selection sale has no store and therefore gets no
// withdrawal item.
bool storeExists(ActionCtx& x, const std::string& storeId) {
  if (storeId.empty()) return false;
  auto st = query(x.db, "SELECT 1 FROM channel_accounts WHERE tenant_id = ? AND id = ?", x.tenantId, storeId);
  return st.executeStep();
}

// Queues withdrawal of every store listing still live, except the one being sold through; how many.
std::size_t queueWithdrawals(ActionCtx& x, const std::string& except, const std::string& reason) {
  // Gathers the listings into one task with an item per listing. Callers that want everything
  // withdrawn pass an empty except.
  tasks::NewTask t{.tenantId = x.tenantId, .type = kWithdrawTask, .createdBy = x.operatorName};
  for (auto& l : listingRows(x.db, x.rid))
    if (l.id != except && !l.withdrawn && l.reviewResult != "审核被拒" && storeExists(x, l.storeId))
      t.items.push_back({.accountId = x.account.id, .storeId = l.storeId, .listingId = l.id, .reason = reason});
  // Without items no task is created, and the 0 returned tells sell to skip its activity entry.
  if (!t.items.empty()) tasks::createTask(x.db, t, x.now);
  return t.items.size();
}

workbench::ActivityFacts by(const ActionCtx& x, std::string storeId = "", std::string store = "") {
  return {.actorId = x.c.principal().userId, .storeId = std::move(storeId), .store = std::move(store)};
}

// The store a sale went through: its listing's store, else the channel (the selection page).
workbench::ActivityFacts saleFacts(ActionCtx& x, const std::string& listingId, const std::string& channelName) {
  auto st = query(x.db, "SELECT store_id FROM game_account_listings WHERE id = ?", listingId);
  return by(x, st.executeStep() ? st.getColumn(0).getString() : "", channelName);
}

void queueRelisting(ActionCtx& x, const std::vector<tasks::NewItem>& items) {
  if (items.empty()) return;
  tasks::createTask(x.db, {.tenantId = x.tenantId, .type = kListTask, .createdBy = x.operatorName, .items = items},
                    x.now);
}

// An optional reason that was not sent comes back as an empty string. restore and voidRestore call
// it just to require a reason and do not use the text.
std::string reasonText(const json& body, const char* label, bool required = true, std::size_t max = 500) {
  return fields::text(body, {"reason", label}, {.maxChars = max, .required = required, .multiLine = true}).value_or("");
}

// Judges the account as it was loaded at the start of the write. A setStatus made earlier in the
// same action does not show here.
void needStatus(const ActionCtx& x, std::initializer_list<std::string_view> allowed, const std::string& message) {
  for (auto s : allowed)
    if (x.account.status == s) return;
  throw refused(message);
}

void needNotVoid(const ActionCtx& x) {
  if (x.account.accountStatus == states::kVoid) throw refused("作废号不能执行此操作");
}

// --- recovery, problem and void ---

void recoveryComplete(ActionCtx& x) {
  if (x.account.recoveryStatus != "回收中") throw refused("只有回收中的回收单可以完成回收");
  setRecoveryStatus(x.db, x.rid, "已完成", x.now);
}

void recoveryReturn(ActionCtx& x) {
  const std::string notes = reasonText(x.body, "说明", false);
  if (x.account.recoveryStatus != "回收中") throw refused("只有回收中的回收单可以退还号主");
  setRecoveryStatus(x.db, x.rid, "已退还", x.now);
  // The source "return" makes this final: voidRestore turns it down. A note is appended to the
  // fixed word, so the note 协商 is stored as 还号：协商.
  voidAccount(x.db, x.rid, notes.empty() ? "还号" : "还号：" + notes, "return", x.now);
}

void markProblem(ActionCtx& x) {
  const std::string reason = reasonText(x.body, "问题号理由");
  if (x.account.accountStatus != states::kNormal) throw refused("只有正常的账号可以标记问题号");
  setCondition(x.db, x.rid, states::kProblem, reason, x.now);
  // The empty except leaves no listing out, as a problem account has no sale to keep open.
  queueWithdrawals(x, "", "标记问题号");
}

void restore(ActionCtx& x) {
  reasonText(x.body, "操作原因");
  if (x.account.accountStatus != states::kProblem) throw refused("只有问题号可以恢复正常");
  setCondition(x.db, x.rid, states::kNormal, "", x.now);
}

void voidIt(ActionCtx& x) {
  const std::string reason = reasonText(x.body, "作废理由");
  needNotVoid(x);
  // The source "manual" is what voidRestore later accepts.
  voidAccount(x.db, x.rid, reason, "manual", x.now);
  queueWithdrawals(x, "", "作废账号");
}

void voidRestore(ActionCtx& x) {
  reasonText(x.body, "恢复原因");
  if (x.account.accountStatus != states::kVoid) throw refused("只有作废号可以作废恢复");
  // An empty source passes like a manual one; other sources are refused, since the void followed
  // from an after-sale or a return.
  if (!x.account.voidSource.empty() && x.account.voidSource != "manual")
    throw refused("只能恢复手动作废的号，售后联动、退还号主的作废不能恢复");
  setCondition(x.db, x.rid, states::kNormal, "", x.now);
  // Whatever the account was before the void, it starts again as awaiting listing, because voiding
  // queued the withdrawal of its listings. The comparison avoids a needless version bump.
  if (x.account.status != states::kAwaitingListing) setStatus(x.db, x.rid, states::kAwaitingListing, x.now);
}

// --- selling ---

void sell(ActionCtx& x) {
  // Two ways to sell. A store sale names an existing listing of the account; a selection sale
  // brings a code and gets a listing made for it. Both then share the order, status and withdrawal
  // steps.
  const bool viaSelection = x.body.value("via", "") == "selection";
  std::string listingId, channelId = "selection", channelName = "选号页", code;
  if (viaSelection) {
    code = fields::text(x.body, {"selectionCode", "选号页编码"}, {.maxChars = 10, .required = true}).value_or("");
    // size() counts bytes, so ten Chinese characters, 30 bytes in UTF-8, are refused too.
    if (code.size() != 10) throw fields::invalid("选号页编码应为 10 位");
  } else {
    listingId = fields::text(x.body, {"listingId", "销售店铺"}).value_or("");
    if (listingId.empty()) throw fields::invalid("请选择销售店铺");
  }
  needNotVoid(x);
  if (x.account.accountStatus == states::kProblem) throw refused("问题号不能转为售中");
  needStatus(x, {states::kListed}, "只有已上架的账号可以转为售中");
  if (!viaSelection) {
    const auto rows = listingRows(x.db, x.rid);
    // Searches the account's own rows, so a listing id that belongs to another account gets the
    // same refusal as one that is not on sale.
    auto it = std::find_if(rows.begin(), rows.end(), [&](auto& l) { return l.id == listingId; });
    if (it == rows.end() || !takesSale(*it)) throw refused("这个店铺的商品不能成交，请选择在售的店铺");
    channelId = it->channelId;
    channelName = it->channelName;
  } else {
    // The selection sale is carried by a listing of its own, without a store.
    listingId = x.account.id + "-sel-" + util::randomHex(4);
    ListingInput l{"selection", "", "审核通过", "", "审核通过", code, std::nullopt, std::nullopt};
    // Marks the new listing as in a sale; takesSale refuses this status, so it cannot be picked
    // for another one.
    l.extra = {{"syncStatus", "交易中"}};
    addListing(x.db, x.tenantId, x.rid, listingId, l, x.now);
  }
  NewOrder o{.listingId = listingId, .channelId = channelId, .channelName = channelName, .selectionCode = code};
  createOrder(x, o);
  setStatus(x.db, x.rid, states::kSelling, x.now);
  setSaleColumns(x.db, x.rid, {.listingId = listingId, .channelId = channelId, .soldAt = x.now}, x.now);
  // The reason text is more than a label: withdrawnBySale looks for the same words to find what to
  // re-list after a cancellation, so change both places together. The listing being sold through
  // is left out of the withdrawals.
  if (const auto n = queueWithdrawals(x, listingId, "出售后自动下架")) {
    auto f = saleFacts(x, listingId, channelName);
    f.count = static_cast<std::int64_t>(n);
    workbench::recordActivity(x.db, x.rid, "saleDelist", x.now, f);
  }
}

// The body of the sale dialog into the order (only the fields sent; price and order number
// when `withPriceAndNo`).
void readSaleFields(const json& b, OrderRow& o, bool withPriceAndNo, bool complete) {
  // A field that was not sent leaves the stored value as it is, so an update may carry just the
  // changed fields.
  auto text = [&](const char* key, const char* label, std::size_t max, std::string& into, bool multi = false) {
    if (auto v = fields::text(b, {key, label}, {.maxChars = max, .multiLine = multi})) into = *v;
  };
  // Three cases: not sent keeps the old amount, sent without a value sets 0, and a negative amount
  // is refused.
  auto cents = [&](const char* key, const char* label, std::int64_t& into) {
    if (!fields::sent(b, {key, label})) return;
    into = fields::money(b, {key, label}).value_or(0);
    if (into < 0) throw fields::invalid(fields::Field(key, label), "不能小于 0");
  };
  if (withPriceAndNo) {
    // Completing a sale requires the price even if the body leaves it out. A later update checks
    // it only when it is sent, but then it may not be blank.
    if (complete || fields::sent(b, {"salePrice", "出售价"})) {
      auto p = fields::money(b, {"salePrice", "出售价"});
      if (!p) throw fields::invalid("请填写出售价（元）");
      if (*p < 0) throw fields::invalid("出售价不能小于 0");
      o.money.salePrice = p;
    }
    if (complete || fields::sent(b, {"orderNo", "订单号"}))
      o.orderNo = fields::text(b, {"orderNo", "订单号"}, {.maxChars = 100, .required = true}).value_or("");
  }
  text("paymentMethod", "支付方式", 50, o.paymentMethod);
  text("buyerContact", "买家联系方式", 100, o.buyerContact);
  text("selectionCode", "选号页编码", 10, o.selectionCode);
  text("orderNotes", "订单备注", 1000, o.orderNotes, true);
  cents("platformFee", "平台佣金", o.money.platformFee);
  cents("consignmentFee", "代售费", o.money.consignmentFee);
  if (auto v = fields::flag(b, {"insured", "买家购买包赔"})) o.money.insured = *v;
  // The flag is taken over when the sale is completed; an update keeps the stored value.
  if (auto v = fields::flag(b, {"installment", "是否分期"}); v && complete) o.installment = *v;
  // Uses the flag as it stands after the line that reads it, whether just sent or stored earlier.
  // An update that does not mention insurance thus checks the stored payer again.
  if (o.money.insured) {
    text("insurancePayer", "包赔承担方", 10, o.money.insurancePayer);
    if (o.money.insurancePayer != "买家" && o.money.insurancePayer != "卖家") throw fields::invalid("请选择包赔承担方");
    cents("insuranceFee", "包赔费用", o.money.insuranceFee);
  } else if (fields::sent(b, {"insured", ""})) {
    // Reached when the body mentions insured and the order ends up without it. Payer and fee are
    // cleared so that no old cost stays on the order.
    o.money.insurancePayer.clear();
    o.money.insuranceFee = 0;
  }
}

// Puts the new image's id into the order, so it has to run before saveOrder. A missing or null
// receipt keeps the one already stored.
void storeReceipt(ActionCtx& x, OrderRow& o) {
  if (!x.body.contains("receipt") || x.body["receipt"].is_null()) return;
  const auto image = screenshots::readImage(x.body["receipt"]);
  o.receiptScreenshotId = screenshots::addImage(x.c.app(), x.db, x.tenantId, x.account.id, "sale_receipt", image,
                                                x.c.principal().userId, o.listingId);
}

// Returns a copy of the current order if its status is among those given. Changes to the copy
// reach the database through saveOrder alone. No order and a wrong status get the same message.
OrderRow currentOrOpen(ActionCtx& x, std::initializer_list<std::string_view> statuses, const std::string& message) {
  auto o = currentOrder(x.db, x.rid);
  if (!o) throw refused(message);
  for (auto s : statuses)
    if (o->status == s) return *o;
  throw refused(message);
}

void saleComplete(ActionCtx& x) {
  needStatus(x, {states::kSelling}, "只有出售中的账号可以确认已售出");
  auto o = currentOrOpen(x, {kOrderOpen}, "没有处理中的销售单");
  readSaleFields(x.body, o, true, true);
  // The withdrawals that sell queued must have gone through first, or the account could be sold
  // again elsewhere. Rejected listings are passed over because they were not queued either.
  // Nothing has been stored up to here.
  for (auto& l : listingRows(x.db, x.rid))
    if (l.id != o.listingId && !l.withdrawn && l.reviewResult != "审核被拒")
      throw refused("还有店铺没有完成自动下架，下架完成后才能确认已售出");
  storeReceipt(x, o);
  o.status = kOrderDone;
  o.completedAt = x.now;
  saveOrder(x.db, o);
  markSold(x.db, x.rid, {o.listingId, o.orderNo, o.channelId, o.money.salePrice, o.soldAt}, x.now);
  setSaleColumns(x.db, x.rid, saleColumnsOf(o), x.now);
  workbench::recordActivity(x.db, x.rid, "sold", x.now, saleFacts(x, o.listingId, o.channelName));
}

void saleUpdate(ActionCtx& x) {
  auto o = currentOrOpen(x, {kOrderOpen, kOrderDone}, "只有处理中或已完成的销售单可以修改");
  // An open order ignores a price or order number in the body; those two are entered on completion
  // and can be corrected afterwards.
  readSaleFields(x.body, o, o.status == kOrderDone, false);
  storeReceipt(x, o);
  saveOrder(x.db, o);
  // The account's sale columns mirror a completed order. An open order's edits stay on the order.
  if (o.status == kOrderDone)
    setSaleColumns(x.db, x.rid, saleColumnsOf(o), x.now);
}

// An empty result stands for missing, deleted, of another type or of another tenant, and callers
// refuse them alike. The type keeps an after-sale reason from being used to cancel a sale.
std::string dictionaryLabel(store::Db& db, const std::string& tenantId, const std::string& type, const std::string& id) {
  auto st = query(db, "SELECT label FROM dictionary_items WHERE tenant_id = ? AND id = ? AND type = ? AND deleted_at IS NULL",
                  tenantId, id, type);
  return st.executeStep() ? st.getColumn(0).getString() : std::string();
}

// The listings withdrawn because of this sale, re-listed with their original products.
std::vector<tasks::NewItem> withdrawnBySale(ActionCtx& x, const OrderRow& o) {
  // Picks listings by the withdrawal reason sell gave. One that was withdrawn for another reason
  // before the sale stays off the shelf.
  std::vector<tasks::NewItem> items;
  for (auto& l : listingRows(x.db, x.rid))
    if (l.id != o.listingId && l.withdrawn && l.withdrawReason == "出售后自动下架" &&
        storeExists(x, l.storeId))
      items.push_back({.accountId = x.account.id, .storeId = l.storeId, .listingId = l.id, .reason = "取消出售后重新上架",
                       .relist = true});
  return items;
}

void saleCancel(ActionCtx& x) {
  const std::string reasonId = fields::text(x.body, {"reasonId", "取消原因"}, {.required = true}).value_or("");
  const std::string notes = fields::text(x.body, {"notes", "备注"}, {.maxChars = 500, .multiLine = true}).value_or("");
  const std::string label = dictionaryLabel(x.db, x.tenantId, "sale_cancel_reason", reasonId);
  if (label.empty()) throw fields::invalid("取消原因无效");
  // The rule hangs on the label text, not on an id, so renaming this dictionary entry switches it
  // off.
  if (label == "其他" && notes.empty()) throw fields::invalid("原因选「其他」时请填写备注");
  needStatus(x, {states::kSelling}, "只有出售中的账号可以取消出售");
  auto o = currentOrOpen(x, {kOrderOpen}, "没有处理中的销售单");
  o.status = kOrderCanceled;
  // Stores the label itself, so later edits to the dictionary do not change old orders. With a
  // note it reads like 其他：买家反悔.
  o.cancelReason = notes.empty() ? label : label + "：" + notes;
  o.canceledAt = x.now;
  saveOrder(x.db, o);
  setStatus(x.db, x.rid, states::kListed, x.now);
  // The empty value clears the listing, channel and sale time that sell had set.
  setSaleColumns(x.db, x.rid, {}, x.now);
  queueRelisting(x, withdrawnBySale(x, o));
}

// Takes back a completed sale and sends the account one of four ways: on sale again with the same
// listing, re-listed in chosen stores, back to awaiting listing, or back into recovery.
void saleRevoke(ActionCtx& x) {
  const std::string target = fields::text(x.body, {"target", "撤销后去向"}, {.required = true}).value_or("");
  if (target != "selling" && target != "relist" && target != "delist" && target != "recovery")
    throw fields::invalid("撤销后去向无效");
  const std::string reason = reasonText(x.body, "撤销原因");
  needStatus(x, {states::kSold}, "只有已售出的账号可以撤销成交");
  auto o = currentOrOpen(x, {kOrderDone}, "只有已完成的销售单可以撤销成交");
  // Once money has moved, the order can no longer be canceled here. Both the paid amount and the
  // settlement rows are checked, and either one is enough to refuse.
  if (o.money.paid > 0 || !settlementsOf(x.db, o.id).empty()) throw refused("销售单已有结算记录，不能撤销成交");
  if (o.money.refunded > 0) throw refused("销售单已有退款，不能撤销成交");
  o.status = kOrderCanceled;
  o.cancelReason = reason;
  o.canceledAt = x.now;
  saveOrder(x.db, o);
  if (target == "selling") {
    // Opens a new order on the same listing; the old one stays as a canceled record. Price, buyer
    // and fees are not carried over and are entered again on completion.
    createOrder(x, {.listingId = o.listingId, .channelId = o.channelId, .channelName = o.channelName});
    setStatus(x.db, x.rid, states::kSelling, x.now);
    setSaleColumns(x.db, x.rid, {.listingId = o.listingId, .channelId = o.channelId, .soldAt = x.now}, x.now);
    return;
  }
  setSaleColumns(x.db, x.rid, {}, x.now);
  if (target == "relist") {
    const auto stores = fields::idList(x.body, {"storeIds", "重新上架的店铺"}).value_or(std::vector<std::string>{});
    // The order and sale columns are already written by now, but the throw leaves the surrounding
    // write and undoes them, so a bad store choice does not leave a half-revoked sale.
    if (stores.empty()) throw fields::invalid("请选择重新上架的店铺");
    const json modes = x.body.value("relistModes", json::object());
    std::vector<tasks::NewItem> items;
    const auto rows = listingRows(x.db, x.rid);
    for (auto& s : stores) {
      if (!storeExists(x, s)) throw fields::invalid("重新上架的店铺不存在");
      std::string listingId;
      // relistModes maps a store id to a mode, and a store without an entry counts as original.
      // With {"s1": "new"}, s1 gets a new listing while s2 looks for its old one.
      const bool original = !modes.is_object() || modes.value(s, "original") == "original";
      // Takes the store's first withdrawn listing that has an external id. If there is none,
      // listingId stays empty and relist becomes false, so the item asks for a new listing even in
      // original mode.
      if (original)
        for (auto& l : rows)
          if (l.storeId == s && l.withdrawn && !l.externalId.empty()) {
            listingId = l.id;
            break;
          }
      items.push_back({.accountId = x.account.id, .storeId = s, .listingId = listingId, .reason = "撤销成交后重新上架",
                       .relist = !listingId.empty()});
    }
    setStatus(x.db, x.rid, states::kListed, x.now);
    queueRelisting(x, items);
  } else {
    // The targets delist and recovery share this status; recovery also reopens the recovery
    // record.
    setStatus(x.db, x.rid, states::kAwaitingListing, x.now);
    if (target == "recovery") setRecoveryStatus(x.db, x.rid, "回收中", x.now);
  }
}

// Opens an after-sale case for an account that is awaiting listing, listed, selling or sold. A
// sold account makes it a sales case, the others a recovery case.
void afterSaleOpen(ActionCtx& x) {
  const std::string reasonId = fields::text(x.body, {"reasonId", "售后原因"}, {.required = true}).value_or("");
  const std::string notes = fields::text(x.body, {"notes", "售后说明"}, {.maxChars = 1000, .multiLine = true}).value_or("");
  const std::string label = dictionaryLabel(x.db, x.tenantId, "after_sale_reason", reasonId);
  if (label.empty()) throw fields::invalid("售后原因无效");
  needNotVoid(x);
  needStatus(x, {states::kAwaitingListing, states::kListed, states::kSelling, states::kSold},
             "这个状态的账号不能转售后");
  const bool sold = x.account.status == states::kSold;
  AfterSaleRow a;
  a.type = sold ? "销售售后" : "回收售后";
  a.reasonId = reasonId;
  a.reasonLabel = label;
  a.notes = notes;
  // Keeps the status from before the case, which the setStatus below replaces on the account.
  a.preStatus = x.account.status;
  // A sales case is tied to its order. An account still being sold may have an open order, but
  // that is not linked.
  if (auto o = currentOrder(x.db, x.rid); o && sold) a.salesOrderId = o->id;
  openAfterSale(x, a);
  setStatus(x.db, x.rid, states::kAfterSale, x.now);
  auto f = by(x);
  f.detail = label;
  workbench::recordActivity(x.db, x.rid, "afterSale", x.now, f);
  // x.account still holds the status from before setStatus above, so this asks whether the account
  // was listed when the case was opened. For other statuses the delist flag has no effect.
  if (x.account.status == states::kListed && fields::flag(x.body, {"delist", "同时下架"}).value_or(false))
    queueWithdrawals(x, "", "转售后下架");
}

// One row of the action table: key is the name in the path, title goes into the change log,
// permission is what the caller needs, and apply does the work.
struct Action {
  const char* key;
  const char* title;
  const char* permission;
  void (*apply)(ActionCtx&);
};
const std::vector<Action>& actions() {
  static const std::vector<Action> all = {
      {"recovery-complete", "完成回收", "account.recovery-complete", recoveryComplete},
      {"recovery-return", "退还号主", "account.recovery-return", recoveryReturn},
      {"mark-problem", "标记问题号", "account.mark-problem", markProblem},
      {"restore", "恢复正常", "account.restore", restore},
      {"void", "作废账号", "account.void", voidIt},
      {"void-restore", "作废恢复", "account.void-restore", voidRestore},
      {"after-sale-open", "转售后", "account.after-sale-create", afterSaleOpen},
      {"sell", "转为售中", "account.sell", sell},
      {"sale-complete", "确认已售出", "account.sell", saleComplete},
      {"sale-update", "修改订单", "account.sales-update", saleUpdate},
      {"sale-cancel", "取消出售", "account.sell", saleCancel},
      {"sale-revoke", "撤销成交", "account.sales-revoke", saleRevoke},
  };
  return all;
}

}  // namespace

// Lists the permissions without repeats, in table order. Three of the 12 actions share
// account.sell, so 10 keys come out.
std::vector<std::string> actionPermissions() {
  std::vector<std::string> keys;
  for (auto& a : actions())
    if (std::find(keys.begin(), keys.end(), a.permission) == keys.end()) keys.push_back(a.permission);
  return keys;
}

// Runs an action by name. The lookup and permission check come before the database is touched;
// loading the account, the action and the refresh then share one write, so a refusal thrown
// halfway leaves nothing changed.
Response accountAction(Call& c) {
  const std::string name = c.param("action");
  auto it = std::find_if(actions().begin(), actions().end(), [&](auto& a) { return name == a.key; });
  if (it == actions().end()) throw http::notFound("没有这个账号操作");
  c.need(it->permission);
  // Handlers call contains and value on the body, so one that is not an object is replaced by an
  // empty object.
  const json body = c.body().is_object() ? c.body() : json::object();
  const auto now = c.app().clock().now();
  c.app().db().write([&](store::Db& db) {
    auto stored = loadAccount(db, c.tenantId(), c.param("id"));
    if (!stored) throw http::notFound("账号不存在或已被删除");
    ActionCtx x{c, db, c.tenantId(), operatorOf(c), now, body, stored->rid, stored->record};
    // A named local, so it lives until the lambda ends and spans the action and the refresh after
    // it.
    ChangeContext log(db, x.rid, "账号操作", it->title, x.operatorName);
    it->apply(x);
    // Has to follow the action, since it works from the listings and the sale as the action left
    // them.
    refreshPendingDelist(db, x.rid, now);
  });
  // Reached only after the write succeeded; refused actions throw before it.
  c.audit("account." + name, c.param("id"));
  return http::Response::json(200, json{{"ok", true}});
}

}  // namespace qc::inventory
