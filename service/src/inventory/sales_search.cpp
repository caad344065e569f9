// The sales side of the tenant search: sales orders, after-sale cases and recovery orders, each
// hit leading to its tab of the inventory with the account's number as the panel's keyword.
#include "inventory/sales_parts.h"
#include "search/search.h"

namespace qc::inventory {

namespace {

// Appended straight after "sales_orders o" or "after_sale_orders o", so the leading space and the
// aliases o and a are part of the contract. As an inner join it drops rows whose account is gone.
const std::string kAccountJoin = " JOIN game_accounts a ON a.rid = o.account_rid";

// The lambda reads columns by position in the select list, so a column added in the middle shifts
// the numbers below. The tenant id is bound to the placeholder of the base condition, apart from
// the search terms. The id in the sort keeps rows created in the same second in a stable order.
json salesHits(store::Db& db, const app::SearchQuery& q) {
  return search::group(
      db, "o.id, a.number, a.product_title, o.status, o.channel_name, o.order_no", "sales_orders o" + kAccountJoin,
      "o.tenant_id = ?", {q.tenantId},
      search::termsWhere(q.terms, {"a.number", "o.order_no", "a.product_title", "a.uid"}),
      "o.created_at DESC, o.id DESC", [](store::Statement& st) {
        // The account's number serves three times: in the label, as the keyword in the path and in
        // the match text. It is URL-encoded only for the path.
        const std::string number = st.getColumn(1).getString(), orderNo = st.getColumn(5).getString();
        return json{{"id", st.getColumn(0).getString()},
                    {"label", search::joinDot({number, st.getColumn(2).getString()})},
                    {"description", search::joinDot({st.getColumn(3).getString(), st.getColumn(4).getString()})},
                    {"path", "/accounts?tab=sales&keyword=" + search::urlEncode(number)},
                    {"match", search::joinDot({number, orderNo})}};
      });
}

// Here two numbers are in play: o.number belongs to the case and a.number to the account. Both are
// searched, as are the notes, the product title and the uid, though the last two do not appear in
// the hit.
json afterSaleHits(store::Db& db, const app::SearchQuery& q) {
  return search::group(
      db, "o.id, o.number, o.type, o.status, a.number, o.notes", "after_sale_orders o" + kAccountJoin,
      "o.tenant_id = ?", {q.tenantId},
      search::termsWhere(q.terms, {"o.number", "a.number", "o.notes", "a.product_title", "a.uid"}),
      "o.created_at DESC, o.id DESC", [](store::Statement& st) {
        // The path carries the account's number and not the case's, so the tab opens filtered to
        // that account.
        const std::string number = st.getColumn(4).getString();
        return json{{"id", st.getColumn(0).getString()},
                    {"label", search::joinDot({st.getColumn(1).getString(), st.getColumn(2).getString()})},
                    {"description", search::joinDot({st.getColumn(3).getString(), number})},
                    {"path", "/accounts?tab=after-sale&keyword=" + search::urlEncode(number)},
                    {"match", search::joinDot({st.getColumn(1).getString(), number, st.getColumn(5).getString()})}};
      });
}

// Every account carries its recovery order; the hit opens the recovery tab on that account.
json recoveryHits(store::Db& db, const app::SearchQuery& q) {
  // Reads game_accounts directly without the join, so the tenant condition sits on a and the hit's
  // id is the account's id.
  return search::group(
      db, "a.id, a.number, a.product_title, a.recovery_status, a.settle_status", "game_accounts a",
      "a.tenant_id = ?", {q.tenantId},
      search::termsWhere(q.terms, {"a.number", "a.product_title", "a.uid"}), "a.created_at DESC, a.id DESC",
      [](store::Statement& st) {
        const std::string number = st.getColumn(1).getString();
        return json{{"id", st.getColumn(0).getString()},
                    {"label", search::joinDot({number, st.getColumn(2).getString()})},
                    {"description", search::joinDot({"回收单 " + st.getColumn(3).getString(), st.getColumn(4).getString()})},
                    {"path", "/accounts?tab=recovery&q=" + search::urlEncode(number)},
                    {"match", number}};
      });
}

}  // namespace

// Each group pairs a search function with its own permission key. The search functions filter by
// tenant only and check no permission themselves, so a new group needs its predicate here.
void addSalesSearchGroups(app::SearchGroups& g) {
  const auto tenant = app::Workspace::Tenant;
  g.add({"sales", "销售单", tenant, [](const auth::Principal& p) { return p.can("account.sales-view"); }, salesHits});
  g.add({"after-sale", "售后单", tenant, [](const auth::Principal& p) { return p.can("account.after-sale-view"); },
         afterSaleHits});
  g.add({"recovery", "回收单", tenant, [](const auth::Principal& p) { return p.can("account.recovery-view"); },
         recoveryHits});
}

}  // namespace qc::inventory
