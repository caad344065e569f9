// The buyers' side of the storefront: what a link shows (only titles, public attribute values,
// buyer prices and screenshots of shown accounts), the copied codes and the counters.
#include <algorithm>
#include <map>

#include "catalogue/images.h"
#include "http/fields.h"
#include "inventory/listings.h"
#include "selection/routes.h"
#include "util/clock.h"

namespace qc::selection {

namespace fields = http::fields;
using fields::Field;
using store::exec;
using store::query;

// Resolves a link in steps: storefront code, access code, switch, then rate and games. The rate,
// games and default game are filled in only on Shown; after Closed or Unknown the View is
// incomplete and must not be used to list accounts.
Opened openView(store::Db& db, const std::string& code, const std::string& accessCode, View& out) {
  auto s = settingsByCode(db, code);
  if (!s) return Opened::Unknown;
  out.settings = *s;
  // Clears what a reused View may still hold; without an access code, no entry means the
  // storefront's own link.
  out.entry.reset();
  if (!accessCode.empty()) {
    for (auto& e : loadEntries(db, s->tenantId))
      if (e.accessCode == accessCode) out.entry = e;
    // A replaced access code still opens the page, but without an entry: the buyer gets rate 100
    // and the visit counts for the own link. A code never issued is Unknown.
    if (!out.entry &&
        !query(db, "SELECT 1 FROM selection_old_codes WHERE tenant_id = ? AND access_code = ?", s->tenantId, accessCode)
             .executeStep())
      return Opened::Unknown;
  }
  // Comes after the access code check, so a wrong access code answers Unknown even while the
  // storefront is closed.
  if (!s->enabled) return Opened::Closed;
  out.rate = out.entry ? out.entry->rate : 100;
  // The entry's own games win, then the storefront's; if both are empty, all games are open.
  std::vector<std::string> chosen = out.entry && !out.entry->gameIds.empty() ? out.entry->gameIds : s->gameIds;
  out.gameIds.clear();
  // Walking the catalogue instead of the chosen ids gives its order and drops ids of games that no
  // longer exist.
  for (auto& g : allGames(db))
    if (chosen.empty() || std::find(chosen.begin(), chosen.end(), g.id) != chosen.end()) out.gameIds.push_back(g.id);
  out.defaultGameId = out.entry ? out.entry->defaultGameId : std::string();
  return Opened::Shown;
}

// Adds one event to the counters of its day, entry and, when given, account. It makes up to four
// separate writes, so callers run it inside their own write callback to keep the counters in step.
void countEvent(store::Db& db, const View& v, const std::string& kind, const std::string& visitor,
                const std::string& accountId, std::int64_t now) {
  const std::string tenant = v.settings.tenantId, entry = v.entryId();
  const std::int64_t day = dayOf(now);
  // Turns the kind into four increments, of which at most one is 1: "copy" gives 0, 0, 0, 1. One
  // statement can then serve every kind.
  const std::int64_t visit = kind == "visit", list = kind == "list", detail = kind == "detail", copy = kind == "copy";
  exec(db,
       "INSERT INTO selection_daily (tenant_id, entry_id, day, visits, list_views, detail_views, copies, last_at) "
       "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (tenant_id, entry_id, day) DO UPDATE SET visits = "
       "selection_daily.visits + excluded.visits, list_views = selection_daily.list_views + excluded.list_views, "
       "detail_views = selection_daily.detail_views + excluded.detail_views, copies = selection_daily.copies + "
       "excluded.copies, last_at = excluded.last_at",
       tenant, entry, day, visit, list, detail, copy, now);
  // A buyer without a visitor id still raises the counters but is missing from the number of
  // visitors.
  if (!visitor.empty())
    exec(db,
         "INSERT INTO selection_visitors (tenant_id, entry_id, day, visitor) VALUES (?, ?, ?, ?) ON CONFLICT "
         "(tenant_id, entry_id, day, visitor) DO NOTHING",
         tenant, entry, day, visitor);
  // Visits and list views belong to no account and end here.
  if (accountId.empty()) return;
  exec(db,
       "INSERT INTO selection_account_daily (tenant_id, entry_id, account_id, day, views, copies, last_at) VALUES (?, "
       "?, ?, ?, ?, ?, ?) ON CONFLICT (tenant_id, entry_id, account_id, day) DO UPDATE SET views = "
       "selection_account_daily.views + excluded.views, copies = selection_account_daily.copies + excluded.copies, "
       "last_at = excluded.last_at",
       tenant, entry, accountId, day, detail, copy, now);
  // Unlike selection_visitors this key has no day, so a buyer is recorded once per entry and
  // account however often they return.
  if (!visitor.empty())
    exec(db,
         "INSERT INTO selection_account_visitors (tenant_id, entry_id, account_id, visitor) VALUES (?, ?, ?, ?) ON "
         "CONFLICT (tenant_id, entry_id, account_id, visitor) DO NOTHING",
         tenant, entry, accountId, visitor);
}

namespace {

struct Shown {
  std::int64_t rid = 0;
  std::string id, gameId, title, status, cover;
  // Empty when the account has no price, which priceOf must tell apart from a price of zero.
  std::optional<std::int64_t> price;
  json values;
};

// The accounts a view shows, newest first; one account when `only` is given.
std::vector<Shown> shownAccounts(store::Db& db, const View& v, const std::string& only = {}) {
  // Stored statuses are checked against statusOptions again, so one that is no longer offered
  // shows nothing. With soldMode "hide", accounts in 出售中 drop out here.
  std::vector<std::string> statuses;
  for (auto& s : v.settings.statuses)
    if (std::find(statusOptions().begin(), statusOptions().end(), s) != statusOptions().end() &&
        !(s == "出售中" && v.settings.soldMode == "hide"))
      statuses.push_back(s);
  std::vector<Shown> out;
  // Nothing could match, and an empty IN list is not standard SQL.
  if (statuses.empty() || v.gameIds.empty()) return out;
  // Builds the placeholders for an IN list: 3 gives "?, ?, ?".
  auto marks = [](std::size_t n) {
    std::string m;
    for (std::size_t i = 0; i < n; ++i) m += i ? ", ?" : "?";
    return m;
  };
  // Only placeholders are spliced in, never values. The binds below must follow the text exactly:
  // tenant, statuses, games, then the single id.
  std::string sql =
      "SELECT rid, id, game_id, product_title, status, cover_screenshot_id, price_cents, attributes FROM game_accounts "
      "WHERE tenant_id = ? AND account_status NOT IN ('问题号', '作废号') AND merged_into = '' AND status IN (" +
      marks(statuses.size()) + ") AND game_id IN (" + marks(v.gameIds.size()) + ")";
  if (!only.empty()) sql += " AND id = ?";
  // rid settles equal creation times, so the order does not change between requests. The limit
  // applies to all games together.
  sql += " ORDER BY created_at DESC, rid DESC LIMIT 2000";
  store::Statement st(db, sql);
  int i = 1;
  st.bind(i++, v.settings.tenantId);
  for (auto& s : statuses) st.bind(i++, s);
  for (auto& g : v.gameIds) st.bind(i++, g);
  if (!only.empty()) st.bind(i++, only);
  while (st.executeStep()) {
    Shown a;
    a.rid = st.getColumn(0).getInt64();
    a.id = st.getColumn(1).getString();
    a.gameId = st.getColumn(2).getString();
    a.title = st.getColumn(3).getString();
    a.status = st.getColumn(4).getString();
    a.cover = st.getColumn(5).getString();
    if (!st.getColumn(6).isNull()) a.price = st.getColumn(6).getInt64();
    // With false as the last argument a malformed text gives a discarded value instead of an
    // exception, and the next line makes it an empty object. Callers can rely on values being an
    // object.
    a.values = json::parse(st.getColumn(7).getString(), nullptr, false);
    if (!a.values.is_object()) a.values = json::object();
    out.push_back(std::move(a));
  }
  return out;
}

// Null stands both for hidden prices and for an account without one. Page, detail and copied text
// all take the price from here, so they agree on the rate and on hiding it.
json priceOf(const View& v, const Shown& a) {
  if (v.settings.priceMode == "hide" || !a.price) return nullptr;
  return buyerYuan(*a.price, v.rate);
}

// A stored contact without the flag counts as disabled.
std::vector<json> enabledContacts(const Settings& s) {
  std::vector<json> out;
  for (auto& c : s.contacts)
    if (c.value("enabled", false)) out.push_back(c);
  return out;
}

// Moves a catalogue address under the storefront's own path, which needs no login:
// "/api/v1/catalogue/images/a.png" becomes "/api/v1/public/selection/<code>/images/a.png". Any
// other address gives an empty text.
std::string imagePath(const Settings& s, const std::string& url) {
  const std::string base = "/api/v1/catalogue/images/";
  if (!url.starts_with(base)) return "";
  return "/api/v1/public/selection/" + s.code + "/images/" + url.substr(base.size());
}

json contactJson(const Settings& s, const json& c) {
  return {{"name", c.value("name", "")}, {"wechat", c.value("wechat", "")}, {"qrCode", imagePath(s, c.value("qrCode", ""))}};
}

// Picks by rid, so an account keeps its contact as long as the enabled list stays the same: rid 7
// with two contacts takes index 1. The check for an empty list also prevents a modulo by zero.
json contactOf(const View& v, const Shown& a) {
  const auto contacts = enabledContacts(v.settings);
  if (contacts.empty()) return nullptr;
  return contactJson(v.settings, contacts[static_cast<std::size_t>(a.rid) % contacts.size()]);
}

// An attribute value as buyers read it: option labels, 是/否, numbers as they are.
json shownValue(const json& value, const std::map<std::string, std::string>& options) {
  // A string that is no option id passes through unchanged, which is how free text gets to the
  // buyer.
  auto label = [&](const json& e) -> json {
    if (e.is_string()) {
      auto it = options.find(e.get<std::string>());
      return it == options.end() ? e : json(it->second);
    }
    if (e.is_boolean()) return e.get<bool>() ? "是" : "否";
    return e;
  };
  // Multiple choices are labelled one by one and stay an array.
  if (value.is_array()) {
    json out = json::array();
    for (auto& e : value) out.push_back(label(e));
    return out;
  }
  return label(value);
}

std::map<std::string, std::string> optionLabels(store::Db& db, const std::string& gameId) {
  std::map<std::string, std::string> out;
  auto o = query(db, "SELECT id, label FROM attribute_options WHERE game_id = ?", gameId);
  while (o.executeStep()) out[o.getColumn(0).getString()] = o.getColumn(1).getString();
  return out;
}

json storefrontJson(store::Db& db, const View& v) {
  const Settings& s = v.settings;
  const Company company = companyOf(db, s.tenantId);
  const std::string shop = s.shopName.empty() ? company.name : s.shopName;
  std::map<std::string, std::string> gameNames;
  for (auto& g : allGames(db)) gameNames[g.id] = g.name;
  // Loaded once for all games and sorted into them below, instead of one query per game.
  const auto accounts = shownAccounts(db, v);
  json games = json::array();
  std::string firstWithAccounts;
  for (auto& gameId : v.gameIds) {
    const auto attrs = publicAttrs(db, gameId);
    std::vector<CardAttr> card;
    // The outer loop runs over the stored ids, so the card follows the order set in the settings.
    // Ids that are no longer public find no match and are left out.
    for (auto& id : s.cardAttrs.value(gameId, json::array()))
      for (auto& a : attrs)
        if (id.is_string() && a.id == id.get<std::string>()) card.push_back(a);
    const auto options = optionLabels(db, gameId);
    json cardJson = json::array(), items = json::array();
    for (auto& a : card) cardJson.push_back({{"id", a.id}, {"label", a.label}, {"type", a.valueType}, {"unit", a.unit}});
    for (auto& a : accounts) {
      if (a.gameId != gameId) continue;
      // Holds the card's attributes and no others, so the remaining values do not reach the page.
      // An attribute that is missing or null has no key at all.
      json values = json::object();
      for (auto& c : card)
        if (a.values.contains(c.id) && !a.values[c.id].is_null()) values[c.id] = shownValue(a.values[c.id], options);
      items.push_back({{"id", a.id},
                       {"title", a.title.empty() ? gameNames[gameId] + "账号" : a.title},
                       {"price", priceOf(v, a)},
                       {"trading", a.status == "出售中"},
                       {"cover", a.cover.empty() ? "" : "/api/v1/public/selection/" + s.code + "/shots/" + a.cover},
                       {"values", values}});
    }
    if (firstWithAccounts.empty() && !items.empty()) firstWithAccounts = gameId;
    games.push_back({{"id", gameId}, {"name", gameNames[gameId]}, {"cardAttrs", cardJson}, {"accounts", items}});
  }
  // The configured default game wins only if it is open and has accounts; otherwise the first game
  // with accounts is opened. With no accounts at all the id is empty.
  std::string first = firstWithAccounts;
  for (auto& g : games)
    if (g["id"] == v.defaultGameId && !g["accounts"].empty()) first = v.defaultGameId;
  json contacts = json::array();
  for (auto& c : enabledContacts(s)) contacts.push_back(contactJson(s, c));
  return {{"shopName", shop},
          {"logo", imagePath(s, company.logo)},
          {"bannerTitle", s.bannerTitle.empty() ? shop + " · 精选好号" : s.bannerTitle},
          {"bannerSubtitle", s.bannerSubtitle.empty() ? "人工验号，成交后协助换绑" : s.bannerSubtitle},
          {"banner", s.banner.empty() ? "/selection/banner.webp" : imagePath(s, s.banner)},
          {"notice", s.notice},
          {"priceMode", s.priceMode},
          {"contacts", contacts},
          {"defaultGameId", first},
          {"games", games}};
}

// Turns the outcome of openView into an answer: 404 for an unknown link, 403 for a closed
// storefront. A View that is returned is therefore complete, and handlers need no check of their
// own.
View viewOf(store::Db& db, app::Call& c) {
  View v;
  const auto opened = openView(db, c.param("code"), c.query("entry").value_or(""), v);
  if (opened == Opened::Unknown) throw http::notFound("选号页不存在或链接已失效");
  if (opened == Opened::Closed) throw http::ApiError(403, "SELECTION_CLOSED", "选号页已关闭");
  return v;
}

// A cookie longer than 64 bytes is treated as none: the event still counts, but no visitor row is
// written.
std::string visitorOf(const app::Call& c) {
  const auto v = c.request().cookie(kVisitorCookie).value_or("");
  return v.size() <= 64 ? v : std::string();
}

http::Response accountDetail(app::Call& c) {
  const auto now = c.app().clock().now();
  // A write although the route is a GET, because the detail view is counted in the same step.
  return c.app().db().write([&](store::Db& db) {
    const View v = viewOf(db, c);
    // Goes through the same filter as the list, so an account that is hidden, sold or of another
    // game answers 404 even if its id is known.
    auto shown = shownAccounts(db, v, c.param("id"));
    if (shown.empty()) throw http::notFound("这个号已下架或已售出");
    const Shown& a = shown.front();
    const json product = inventory::publicProductOf(db, v.settings.tenantId, a.rid);
    json shots = json::array();
    for (auto& s : product["screenshots"])
      shots.push_back("/api/v1/public/selection/" + v.settings.code + "/shots/" + s["id"].get<std::string>());
    json attrs = json::array();
    for (auto& x : product["attributes"]) {
      json shown = x["displayValue"];
      if (shown.is_boolean()) shown = shown.get<bool>() ? "是" : "否";
      attrs.push_back({{"label", x["label"]}, {"value", shown}, {"unit", x["unit"]}});
    }
    // Counted only after the account was found, so dead links do not raise the figures.
    countEvent(db, v, "detail", visitorOf(c), a.id, now);
    return http::Response::ok({{"id", a.id},
                               {"gameId", a.gameId},
                               {"title", product["productTitle"]},
                               {"description", product["productDescription"]},
                               {"price", priceOf(v, a)},
                               {"trading", a.status == "出售中"},
                               {"attributes", attrs},
                               {"screenshots", shots},
                               {"contact", contactOf(v, a)}});
  });
}

// The code a buyer copies: one per entry and account, kept with both.
std::string copiedCode(store::Db& db, const View& v, const std::string& accountId, std::int64_t now) {
  // Used before and after the insert; an empty text means no code yet.
  auto find = [&] {
    auto st = query(db, "SELECT code FROM selection_codes WHERE tenant_id = ? AND entry_id = ? AND account_id = ?",
                    v.settings.tenantId, v.entryId(), accountId);
    return st.executeStep() ? st.getColumn(0).getString() : std::string();
  };
  if (auto code = find(); !code.empty()) return code;
  // If the row already exists for this entry and account, the insert does nothing. The code is
  // then read back instead of returning the generated one, which may not be the one stored.
  exec(db,
       "INSERT INTO selection_codes (code, tenant_id, entry_id, account_id, created_at) VALUES (?, ?, ?, ?, ?) ON "
       "CONFLICT (tenant_id, entry_id, account_id) DO NOTHING",
       newCode(), v.settings.tenantId, v.entryId(), accountId, now);
  return find();
}

http::Response copy(app::Call& c) {
  const json& b = http::body::object(c.body());
  const std::string accountId = fields::text(b, Field("accountId", "账号")).value_or("");
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    const View v = viewOf(db, c);
    auto shown = shownAccounts(db, v, accountId);
    // The test for an empty id is essential: shownAccounts takes an empty id as no filter and
    // returns all shown accounts, of which the first would get the code.
    if (accountId.empty() || shown.empty()) throw http::notFound("这个号已下架或已售出");
    const Shown& a = shown.front();
    const std::string code = copiedCode(db, v, a.id, now);
    countEvent(db, v, "copy", visitorOf(c), a.id, now);
    const Company company = companyOf(db, v.settings.tenantId);
    const std::string shop = v.settings.shopName.empty() ? company.name : v.settings.shopName;
    const json price = priceOf(v, a);
    std::string text = "你好，我在" + shop + "选号页看中这个号：" + (a.title.empty() ? std::string("账号") : a.title) +
                       "，编码 " + code;
    // Left out of the message when the price is hidden or missing, in line with what the page
    // shows.
    if (!price.is_null()) text += "，价格 ¥" + std::to_string(price.get<std::int64_t>());
    text += "，请问还在吗？";
    return http::Response::ok({{"code", code}, {"text", text}});
  });
}

http::Response event(app::Call& c) {
  const json& b = http::body::object(c.body());
  const std::string kind = fields::text(b, Field("kind", "类型")).value_or("");
  // Only these two kinds are accepted from the page; detail views and copies are counted by their
  // own handlers, when the account really is shown.
  if (kind != "list" && kind != "search") throw fields::invalid("类型不正确");
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    const View v = viewOf(db, c);
    if (kind == "list") {
      countEvent(db, v, "list", visitorOf(c), "", now);
      return http::Response::noContent();
    }
    const std::string term = fields::keyword(fields::text(b, Field("term", "搜索词"), {.maxChars = 30}).value_or(""));
    // Nothing is left to count, yet the page gets the same empty answer as after a recorded
    // search.
    if (term.empty()) return http::Response::noContent();
    std::string gameId = fields::text(b, Field("gameId", "游戏")).value_or("");
    // A game outside this view is cleared, not refused: the search counts without a game, and
    // arbitrary ids stay out of the table.
    if (std::find(v.gameIds.begin(), v.gameIds.end(), gameId) == v.gameIds.end()) gameId.clear();
    exec(db,
         "INSERT INTO selection_searches (tenant_id, entry_id, game_id, term, day, count, last_at) VALUES (?, ?, ?, ?, ?, "
         "1, ?) ON CONFLICT (tenant_id, entry_id, game_id, term, day) DO UPDATE SET count = selection_searches.count + "
         "1, last_at = excluded.last_at",
         v.settings.tenantId, v.entryId(), gameId, term, dayOf(now), now);
    return http::Response::noContent();
  });
}

http::Response fileAnswer(std::string bytes, const std::string& name) {
  http::Response r;
  // Needs the bytes and so comes before they are moved into the body.
  const auto served = catalogue::servedImage(bytes, name);
  r.body = std::move(bytes);
  r.contentType = served.contentType;
  // Shared caches may keep a picture for an hour, so one that was removed can still appear that
  // long.
  r.addHeader("Cache-Control", "public, max-age=3600");
  // Makes browsers keep to the declared type instead of guessing one from the bytes.
  r.addHeader("X-Content-Type-Options", "nosniff");
  return r;
}

// Only the images the storefront itself shows: its banner, its contacts' QR codes, the logo.
http::Response image(app::Call& c) {
  const std::string file = c.param("file");
  bool referenced = false;
  c.app().db().read([&](store::Db& db) {
    const View v = viewOf(db, c);
    const std::string url = catalogue::imageUrl(file);
    // The requested name is compared as a full catalogue address with those in use, so pictures of
    // other tenants, or ones since replaced, are not served under this code.
    referenced = v.settings.banner == url || companyOf(db, v.settings.tenantId).logo == url;
    // A disabled contact's QR code is not served either, just as the page does not list that
    // contact.
    for (auto& x : enabledContacts(v.settings)) referenced = referenced || x.value("qrCode", "") == url;
  });
  // Unreferenced and malformed names get the same answer as a missing file, so the reply does not
  // tell them apart.
  if (!referenced || !catalogue::validImageFile(file)) throw http::notFound("图片不存在");
  auto bytes = c.app().files().get(catalogue::imageName(file));
  if (!bytes) throw http::notFound("图片不存在");
  return fileAnswer(std::move(*bytes), file);
}

// A product picture (cover or detail image) of an account the storefront shows.
http::Response shot(app::Call& c) {
  std::string tenant, file;
  c.app().db().read([&](store::Db& db) {
    const View v = viewOf(db, c);
    // Screenshots with other purposes are filtered out here and end in the same 404 as an unknown
    // id.
    auto st = query(db,
                    "SELECT account_id, file FROM account_screenshots WHERE tenant_id = ? AND id = ? AND purpose IN "
                    "('cover', 'product_detail')",
                    v.settings.tenantId, c.param("id"));
    // Asks shownAccounts again, so a picture disappears together with its account. Returning early
    // leaves file empty, which the check after the read turns into a 404.
    if (!st.executeStep() || shownAccounts(db, v, st.getColumn(0).getString()).empty()) return;
    tenant = v.settings.tenantId;
    file = st.getColumn(1).getString();
  });
  if (file.empty()) throw http::notFound("图片不存在");
  // The path is built from the View's tenant and the stored file name, never from text in the
  // request.
  auto bytes = c.app().files().get("screenshots/" + tenant + "/" + file);
  if (!bytes) throw http::notFound("图片不存在");
  return fileAnswer(std::move(*bytes), file);
}

}  // namespace

void addPublicRoutes(app::Api& api) {
  const app::RouteOptions open{.auth = false};
  // The two POST routes carry a few short fields, so 4096 bytes are enough.
  const app::RouteOptions counted{.auth = false, .maxBody = 4096, .auditExempt = "a buyer's page counters"};
  const std::string base = "/public/selection/{code}";
  // Runs as a read and counts nothing itself; the page reports its list view through the events
  // route.
  api.get(base, open, [](app::Call& c) {
    return c.app().db().read([&](store::Db& db) { return http::Response::ok(storefrontJson(db, viewOf(db, c))); });
  });
  api.get(base + "/accounts/{id}", open, accountDetail);
  api.post(base + "/copy", counted, copy);
  api.post(base + "/events", counted, event);
  api.get(base + "/images/{file}", open, image);
  api.get(base + "/shots/{id}", open, shot);
}

}  // namespace qc::selection
