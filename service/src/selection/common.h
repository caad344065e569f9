#pragma once
// What the selection routes share: the stored settings and entries, the codes, the shown stock.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace qc::selection {

using http::json;

inline constexpr std::size_t kMaxEntries = 10;
inline constexpr std::size_t kMaxContacts = 5;
inline constexpr std::size_t kMaxCardAttrs = 4;
inline constexpr const char* kDefaultLink = "默认访问地址";
inline constexpr const char* kDeletedEntry = "已删除的入口";

// A code over 32 symbols without 0/O/1/I, from the secure random source.
std::string newCode(std::size_t length = 10);
// The buyer's price: stock price (cents) × rate (percent), rounded half up to whole yuan.
inline std::int64_t buyerYuan(std::int64_t cents, std::int64_t rate) { return (cents * rate + 5000) / 10000; }
// The tenant's local day (UTC+8) of an instant: the counters' bucket.
std::int64_t dayOf(std::int64_t at);

struct Settings {
  std::string tenantId, code;
  bool enabled = false;
  std::string shopName, bannerTitle, bannerSubtitle, banner, notice;
  json contacts = json::array();  // [{enabled, name, wechat, qrCode}]
  std::vector<std::string> gameIds;
  std::vector<std::string> statuses{"已上架", "出售中"};
  std::string soldMode = "grey", priceMode = "show";
  json cardAttrs = json::object();  // game id → [attribute id]
};
// The tenant's settings; the defaults until first saved.
Settings loadSettings(store::Db& db, const std::string& tenantId);
// The tenant whose storefront has this code.
std::optional<Settings> settingsByCode(store::Db& db, const std::string& code);

struct Company {
  std::string name, logo;  // short name, else name
};
Company companyOf(store::Db& db, const std::string& tenantId);

// The statuses a storefront may show, in their order.
const std::vector<std::string>& statusOptions();

struct Entry {
  std::string id, name, accessCode;
  std::int64_t rate = 100;
  std::vector<std::string> gameIds;
  std::string defaultGameId;
};
std::vector<Entry> loadEntries(store::Db& db, const std::string& tenantId);

// A public attribute of a game that a card may show.
struct CardAttr {
  std::string id, label, valueType, controlType, unit;
};
std::vector<CardAttr> publicAttrs(store::Db& db, const std::string& gameId);

struct Game {
  std::string id, name;
};
std::vector<Game> allGames(store::Db& db);

std::vector<std::string> idsOf(const std::string& text);

}  // namespace qc::selection
