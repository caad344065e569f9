/*
 * Writes a demo storefront for one tenant, partly with direct INSERTs and partly through
 * countEvent and the inventory order functions. The settings row comes first because loadSettings
 * reads it back into the View from which countEvent takes its tenant. The accounts picked before
 * the traffic loop feed the detail and copy events and then the handed-out codes. Times are
 * counted back from one ctx.now(), so the rows keep their order relative to each other.
 */
#include "selection/seed.h"

#include "inventory/sales_parts.h"
#include "selection/common.h"
#include "selection/routes.h"

namespace qc::selection {

using store::exec;
using store::query;

namespace {
// Accounts and orders are looked up under this tenant and must be there already; without them the
// steps for details, copies, codes and sales add nothing.
constexpr const char* kTenant = "t_xinghe";
}

void seedDemo(app::SeedContext& ctx) {
  auto& db = ctx.db();
  const auto now = ctx.now();
  // Two of the three are enabled, so contactOf spreads the accounts over two contacts by rid % 2.
  const json contacts = json::array({{{"enabled", true}, {"name", "小林"}, {"wechat", "xinghe_kefu01"}, {"qrCode", ""}},
                                     {{"enabled", true}, {"name", "阿杰"}, {"wechat", "xinghe_kefu02"}, {"qrCode", ""}},
                                     {{"enabled", false}, {"name", "夜班"}, {"wechat", "xinghe_night"}, {"qrCode", ""}}});
  const json cardAttrs = {{"g_delta", {"def-delta-level", "def-delta-rank", "def-delta-hafcoin", "def-delta-skins"}},
                          {"g_genshin", {"def-ys-ar", "def-ys-five"}}};
  // The literal 0 keeps the link closed: openView answers Closed until the switch is turned on.
  // countEvent does not look at the switch, so the traffic below is still recorded.
  exec(db,
       "INSERT INTO selection_settings (tenant_id, code, enabled, notice, contacts, statuses, card_attrs, updated_at) "
       "VALUES (?, ?, 0, ?, ?, ?, ?, ?)",
       std::string(kTenant), newCode(), std::string("账号均已人工验号，成交后协助换绑"), contacts.dump(),
       json::array({"已上架", "出售中"}).dump(), cardAttrs.dump(), now);
  struct E {
    const char* id;
    const char* name;
    std::int64_t rate;
    json games;
    const char* defaultGame;
  };
  // An empty game list makes openView fall back to the storefront's own games, while the second
  // entry is limited to its two.
  const E entries[] = {{"se_demo_douyin", "抖音推广", 85, json::array(), ""},
                       {"se_demo_vip", "高价渠道", 150, json::array({"g_delta", "g_wzry"}), "g_delta"}};
  std::int64_t order = 0;
  // Dated eight days back, before the oldest visit at six days and one hour, so no entry is
  // younger than its traffic.
  for (auto& e : entries)
    exec(db,
         "INSERT INTO selection_entries (id, tenant_id, name, access_code, rate, game_ids, default_game_id, sort_order, "
         "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         std::string(e.id), std::string(kTenant), std::string(e.name), newCode(), e.rate, e.games.dump(),
         std::string(e.defaultGame), ++order, now - 8 * 86400, now - 8 * 86400);

  // A week of buyers, through the storefront's own link and both entries.
  std::vector<std::string> shown;
  {
    auto st = query(db,
                    "SELECT id FROM game_accounts WHERE tenant_id = ? AND status = '已上架' AND account_status = '正常' "
                    "ORDER BY number LIMIT 6",
                    std::string(kTenant));
    while (st.executeStep()) shown.push_back(st.getColumn(0).getString());
  }
  const char* const channels[] = {"", "se_demo_douyin", "se_demo_vip"};
  View v;
  v.settings = loadSettings(db, kTenant);
  for (int back = 6; back >= 0; --back) {
    const std::int64_t at = now - back * 86400 - 3600;
    for (int c = 0; c < 3; ++c) {
      // countEvent asks the View for the tenant and entryId() only, so an Entry without rate or
      // games is enough. The own link must have no entry at all, hence the reset.
      v.entry = Entry{channels[c]};
      if (!*channels[c]) v.entry.reset();
      // Gives 2 to 5 visits: back 6 and c 1 make 7 % 4 = 3, so 5.
      const int visits = 2 + (back + c) % 4;
      for (int k = 0; k < visits; ++k) {
        // Seven names per channel, reused across days: back 6 with k 1 and back 0 with k 0 both
        // give number 0. Distinct visitors therefore stay below visits.
        const std::string visitor = "demo-" + std::to_string(c) + "-" + std::to_string((back + k) % 7);
        countEvent(db, v, "visit", visitor, "", at);
        countEvent(db, v, "list", visitor, "", at);
        // Also keeps the modulo below from dividing by zero.
        if (shown.empty()) continue;
        const std::string& account = shown[static_cast<std::size_t>(back + k + c) % shown.size()];
        countEvent(db, v, "detail", visitor, account, at);
        if (k % 2 == 0) countEvent(db, v, "copy", visitor, account, at);
      }
      const char* const terms[][2] = {{"g_delta", "红狼"}, {"g_delta", "满级"}, {"", "便宜"}, {"g_wzry", "荣耀王者"}};
      // The remainder is at most 3, the last index of terms. With remainder 0 only the first term
      // is written, with count 1.
      for (int t = 0; t <= (back + c) % 4; ++t)
        exec(db,
             "INSERT INTO selection_searches (tenant_id, entry_id, game_id, term, day, count, last_at) VALUES (?, ?, ?, "
             "?, ?, ?, ?) ON CONFLICT (tenant_id, entry_id, game_id, term, day) DO UPDATE SET count = "
             "selection_searches.count + excluded.count, last_at = excluded.last_at",
             std::string(kTenant), std::string(channels[c]), std::string(terms[t][0]), std::string(terms[t][1]),
             dayOf(at), std::int64_t(1 + t), at);
    }
  }
  for (std::size_t i = 0; i < shown.size(); ++i)
    exec(db, "INSERT INTO selection_codes (code, tenant_id, entry_id, account_id, created_at) VALUES (?, ?, ?, ?, ?)",
         newCode(), std::string(kTenant), std::string(channels[i % 3]), shown[i], now - 86400);

  // Sales with a code buyers copied: a completed one and one on sale through 抖音推广, and one
  // through an entry since deleted.
  auto orderOf = [&](const char* status) {
    // The empty selection_code condition passes over orders that already carry a code, so each
    // order must be saved before the next lookup for the two completed sales to differ.
    auto st = query(db, "SELECT id FROM sales_orders WHERE tenant_id = ? AND status = ? AND selection_code = '' ORDER BY id LIMIT 1",
                    std::string(kTenant), std::string(status));
    return st.executeStep() ? st.getColumn(0).getString() : std::string();
  };
  // No selection_entries row is inserted for the third id, so the statistics show that sale under
  // kDeletedEntry.
  const std::pair<const char*, const char*> sales[] = {
      {inventory::kOrderDone, "se_demo_douyin"}, {inventory::kOrderOpen, "se_demo_douyin"}, {inventory::kOrderDone, "se_demo_gone"}};
  for (auto& [status, entry] : sales) {
    auto o = inventory::orderById(db, kTenant, orderOf(status));
    if (!o) continue;
    auto acc = query(db, "SELECT id FROM game_accounts WHERE rid = ?", o->rid);
    acc.executeStep();
    o->selectionCode = newCode();
    // Dated an hour before the sale, since a buyer copies the code first.
    exec(db, "INSERT INTO selection_codes (code, tenant_id, entry_id, account_id, created_at) VALUES (?, ?, ?, ?, ?)",
         o->selectionCode, std::string(kTenant), std::string(entry), acc.getColumn(0).getString(), o->soldAt - 3600);
    inventory::saveOrder(db, *o);
  }
}

}  // namespace qc::selection
