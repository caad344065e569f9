/*
 * Reads the stored selection data into plain structs and makes the codes that links are built
 * from. Lists kept as JSON text in a column go through one lenient parser, so damaged text turns
 * into an empty list instead of an error. A tenant without a settings row still gets usable
 * defaults, while a lookup by code reports that nothing was found. Each loader takes the caller's
 * database handle and keeps no state, so it can run inside a read or a write.
 */
#include "selection/common.h"

#include <sodium.h>

namespace qc::selection {

using store::query;

// The alphabet has exactly 32 symbols, 8 digits and 24 letters, and the bound passed to
// randombytes_uniform has to equal that count. The draw is uniform, so the default 10 symbols
// carry 50 random bits.
std::string newCode(std::size_t length) {
  static constexpr char kAlphabet[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  std::string out(length, ' ');
  for (auto& c : out) c = kAlphabet[randombytes_uniform(32)];
  return out;
}

// Shifts by eight hours before dividing, so the day turns at 16:00 UTC: 57599 gives day 0 and
// 57600 gives day 1.
std::int64_t dayOf(std::int64_t at) { return (at + 8 * 3600) / 86400; }

// With exceptions off, bad JSON yields a discarded value that is no array, hence an empty list.
// Elements other than strings are skipped: ["a", 1, "b"] gives a and b.
std::vector<std::string> idsOf(const std::string& text) {
  const json v = json::parse(text, nullptr, false);
  std::vector<std::string> out;
  if (v.is_array())
    for (auto& e : v)
      if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

namespace {
// The order here is the order in which readSettings consumes the columns; change both together.
constexpr const char* kSettingsCols =
    "tenant_id, code, enabled, shop_name, banner_title, banner_subtitle, banner, notice, contacts, game_ids, statuses, "
    "sold_mode, price_mode, card_attrs";

Settings readSettings(store::Statement& st) {
  Settings s;
  int i = 0;
  // Each call moves on to the next column, so the statements below must stay in column order.
  auto str = [&] { return st.getColumn(i++).getString(); };
  s.tenantId = str();
  s.code = str();
  s.enabled = st.getColumn(i++).getInt64() != 0;
  s.shopName = str();
  s.bannerTitle = str();
  s.bannerSubtitle = str();
  s.banner = str();
  s.notice = str();
  s.contacts = json::parse(str(), nullptr, false);
  // Also catches text that failed to parse, so callers can iterate without checking the type.
  if (!s.contacts.is_array()) s.contacts = json::array();
  s.gameIds = idsOf(str());
  s.statuses = idsOf(str());
  s.soldMode = str();
  s.priceMode = str();
  s.cardAttrs = json::parse(str(), nullptr, false);
  if (!s.cardAttrs.is_object()) s.cardAttrs = json::object();
  return s;
}
}  // namespace

// Before the first save the result has an empty code and enabled = false, so it describes a closed
// storefront.
Settings loadSettings(store::Db& db, const std::string& tenantId) {
  auto st = query(db, std::string("SELECT ") + kSettingsCols + " FROM selection_settings WHERE tenant_id = ?", tenantId);
  if (st.executeStep()) return readSettings(st);
  Settings s;
  s.tenantId = tenantId;
  return s;
}

// A match is returned even when the storefront is disabled; the caller has to look at enabled.
std::optional<Settings> settingsByCode(store::Db& db, const std::string& code) {
  if (code.empty()) return std::nullopt;
  auto st = query(db, std::string("SELECT ") + kSettingsCols + " FROM selection_settings WHERE code = ?", code);
  if (st.executeStep()) return readSettings(st);
  return std::nullopt;
}

Company companyOf(store::Db& db, const std::string& tenantId) {
  auto st = query(db, "SELECT name, short_name, logo FROM tenants WHERE id = ?", tenantId);
  if (!st.executeStep()) return {};
  const std::string name = st.getColumn(0).getString(), shortName = st.getColumn(1).getString();
  return {shortName.empty() ? name : shortName, st.getColumn(2).getString()};
}

const std::vector<std::string>& statusOptions() {
  static const std::vector<std::string> v{"待上架", "已上架", "出售中"};
  return v;
}

// Ends the sort with the primary key, so entries with equal sort_order and time still come out in
// a fixed order.
std::vector<Entry> loadEntries(store::Db& db, const std::string& tenantId) {
  std::vector<Entry> out;
  auto st = query(db,
                  "SELECT id, name, access_code, rate, game_ids, default_game_id FROM selection_entries WHERE tenant_id = ? "
                  "ORDER BY sort_order, created_at, id",
                  tenantId);
  while (st.executeStep())
    out.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                   st.getColumn(3).getInt64(), idsOf(st.getColumn(4).getString()), st.getColumn(5).getString()});
  return out;
}

// The LEFT JOIN keeps attributes without a group, and the -1 sorts them ahead of groups numbered
// from 0. Image attributes are left out.
std::vector<CardAttr> publicAttrs(store::Db& db, const std::string& gameId) {
  std::vector<CardAttr> out;
  auto st = query(db,
                  "SELECT d.id, d.label, d.value_type, d.control_type, d.unit FROM attribute_definitions d LEFT JOIN "
                  "attribute_groups g ON g.id = d.group_id WHERE d.game_id = ? AND d.is_public <> 0 AND d.enabled <> 0 "
                  "AND d.value_type <> 'image' ORDER BY COALESCE(g.sort_order, -1), d.sort_order, d.id",
                  gameId);
  while (st.executeStep())
    out.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                   st.getColumn(3).getString(), st.getColumn(4).getString()});
  return out;
}

std::vector<Game> allGames(store::Db& db) {
  std::vector<Game> out;
  auto st = query(db, "SELECT id, name FROM games WHERE enabled <> 0 ORDER BY created_at, id");
  while (st.executeStep()) out.push_back({st.getColumn(0).getString(), st.getColumn(1).getString()});
  return out;
}

}  // namespace qc::selection
