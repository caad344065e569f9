// GET and PUT /company/selection: the storefront's switch, code, decoration and display rules.
#include <algorithm>

#include "catalogue/images.h"
#include "http/fields.h"
#include "selection/common.h"
#include "selection/routes.h"

namespace qc::selection {

namespace fields = http::fields;
using fields::Field;
using store::exec;
using store::query;

namespace {

// 3145728 is 3 × 1024 × 1024, the 3 MiB named in the message. Raising it also means raising the
// message, the maxChars of the banner field and the route's maxBody.
const catalogue::ImageRule& bannerRule() {
  static const catalogue::ImageRule r{{"png", "jpg", "webp"}, 3145728, 8192, "横幅图", "请选择3MiB以内的PNG、JPEG或WebP图片"};
  return r;
}
// 2097152 is 2 × 1024 × 1024, matching the 2 MiB in the message. The static object is built on the
// first call, so the returned reference stays valid.
const catalogue::ImageRule& qrRule() {
  static const catalogue::ImageRule r{{"png", "jpg"}, 2097152, 4096, "客服二维码", "请选择2MiB以内的PNG或JPEG图片"};
  return r;
}

// storefrontJson builds the same title and subtitle from its own literals. Change both places
// together, or the settings screen will announce a default that buyers do not see.
std::string defaultTitle(const std::string& shop) { return shop + " · 精选好号"; }
constexpr const char* kDefaultSubtitle = "人工验号，成交后协助换绑";

// Stored texts and their defaults travel side by side, so an empty field can be told from one that
// was typed in. It works from the Settings it is handed, which lets putSettings answer with the
// values it has just written.
json settingsJson(store::Db& db, const Settings& s) {
  const Company company = companyOf(db, s.tenantId);
  json games = json::array();
  for (auto& g : allGames(db)) {
    json attrs = json::array();
    for (auto& a : publicAttrs(db, g.id)) attrs.push_back({{"id", a.id}, {"label", a.label}});
    // A game without a stored choice gets an empty cardAttrs list, so each game has the same
    // shape.
    games.push_back({{"id", g.id},
                     {"name", g.name},
                     {"cardAttrs", s.cardAttrs.value(g.id, json::array())},
                     {"attributes", attrs}});
  }
  return {{"code", s.code},
          {"enabled", s.enabled},
          {"shopName", s.shopName},
          {"defaultShopName", company.name},
          {"bannerTitle", s.bannerTitle},
          {"defaultBannerTitle", defaultTitle(s.shopName.empty() ? company.name : s.shopName)},
          {"bannerSubtitle", s.bannerSubtitle},
          {"defaultBannerSubtitle", kDefaultSubtitle},
          {"banner", s.banner},
          {"notice", s.notice},
          {"contacts", s.contacts},
          {"gameIds", s.gameIds},
          {"statuses", s.statuses},
          {"statusOptions", statusOptions()},
          {"soldMode", s.soldMode},
          {"priceMode", s.priceMode},
          {"games", games}};
}

// Without a sent value the current one is returned unchecked; a sent value must equal one of the
// listed ones exactly.
std::string oneOf(const json& b, const Field& f, std::initializer_list<const char*> values, const std::string& current) {
  auto v = fields::text(b, f);
  if (!v) return current;
  for (auto* x : values)
    if (*v == x) return *v;
  throw fields::invalid(f, "取值不正确");
}

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. "小林" is six
// bytes, of which four are continuation bytes, so it counts as 2. A symbol made of several code
// points counts once for each.
std::size_t charCount(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

// The limit is inclusive: with max 20, twenty characters pass and twenty-one are refused.
std::string limited(const json& b, const Field& f, std::size_t max, const std::string& current) {
  auto v = fields::text(b, f, {});
  if (!v) return current;
  // counted in characters, with the screen's own message
  if (charCount(*v) > max) throw fields::invalid(f.label + "最多" + std::to_string(max) + "字");
  return *v;
}

// The sent contacts, their QR images checked and kept (a QR sent back as it was keeps its file).
json contactsOf(app::App& app, const json& b, const Settings& current) {
  // A missing or null field keeps the stored contacts, whereas an empty array is accepted and
  // removes them all.
  if (!b.contains("contacts") || b["contacts"].is_null()) return current.contacts;
  if (!b["contacts"].is_array()) throw fields::invalid("客服格式不正确");
  if (b["contacts"].size() > kMaxContacts) throw fields::invalid("最多设置 5 个客服");
  // QR addresses of all stored contacts, not matched by position, so contacts can be reordered or
  // removed without sending their pictures again.
  std::vector<std::string> known;
  for (auto& c : current.contacts) known.push_back(c.value("qrCode", ""));
  json out = json::array();
  for (auto& raw : b["contacts"]) {
    const json& c = http::body::object(raw);
    const auto name = fields::text(c, Field("name", "称呼"), {.required = true}).value_or("");
    if (name.empty()) throw fields::invalid("请填写称呼");
    if (charCount(name) > 10) throw fields::invalid("称呼最多10字");
    const auto wechat = fields::text(c, Field("wechat", "微信号"), {.required = true}).value_or("");
    if (wechat.empty()) throw fields::invalid("请填写微信号");
    if (charCount(wechat) > 30) throw fields::invalid("微信号最多30字");
    // Base64 turns 2 MiB into about 2.8 million characters, which fits within the 4194304 allowed
    // here. The image rule then applies the real size limit.
    const std::string sent = fields::text(c, Field("qrCode", "客服二维码"), {.maxChars = 4 << 20}).value_or("");
    std::string qr;
    if (!sent.empty())
      qr = std::find(known.begin(), known.end(), sent) != known.end()
               ? sent
               : catalogue::acceptImageUrl(app.files(), "", sent, qrRule());
    // Rebuilt from the four known keys, so anything else in the sent object is not stored. A
    // contact sent without the flag is enabled.
    out.push_back({{"enabled", fields::flag(c, Field("enabled", "启用")).value_or(true)},
                   {"name", name},
                   {"wechat", wechat},
                   {"qrCode", qr}});
  }
  return out;
}

// Card attributes: at most four enabled public attributes of that game, each once, in order.
json cardAttrsOf(store::Db& db, const json& b, const Settings& current) {
  if (!b.contains("cardAttrs") || b["cardAttrs"].is_null()) return current.cardAttrs;
  if (!b["cardAttrs"].is_object()) throw fields::invalid("卡片属性格式不正确");
  // Starts empty, so the sent object replaces the whole map: a game left out of it loses its
  // stored choice.
  json out = json::object();
  for (auto& [gameId, list] : b["cardAttrs"].items()) {
    if (!query(db, "SELECT 1 FROM games WHERE id = ?", gameId).executeStep()) throw fields::invalid("所选游戏不存在");
    // idList reads a named field of an object, so the bare list is wrapped in one first.
    json wrapped = {{"ids", list}};
    auto ids = fields::idList(wrapped, Field("ids", "卡片属性")).value_or(std::vector<std::string>{});
    if (ids.size() > kMaxCardAttrs) throw fields::invalid("每个游戏最多选 4 个");
    const auto allowed = publicAttrs(db, gameId);
    for (auto& id : ids)
      if (std::none_of(allowed.begin(), allowed.end(), [&](auto& a) { return a.id == id; }))
        throw fields::invalid("卡片属性只能选这个游戏设为公开的属性");
    // A game with no attributes is left out of the map; settingsJson shows it with an empty list
    // again.
    if (!ids.empty()) out[gameId] = ids;
  }
  return out;
}

http::Response getSettings(app::Call& c) {
  return c.app().db().read([&](store::Db& db) { return http::Response::ok(settingsJson(db, loadSettings(db, c.tenantId()))); });
}

// A partial update: the stored settings are copied, the sent fields laid over them, and then the
// whole row written. Images are accepted before the write begins, while the checks that need the
// games table run inside it.
http::Response putSettings(app::Call& c) {
  const json& b = http::body::object(c.body());
  const std::string tenant = c.tenantId();
  Settings cur;
  c.app().db().read([&](store::Db& db) { cur = loadSettings(db, tenant); });
  Settings s = cur;
  s.enabled = fields::flag(b, Field("enabled", "开启选号页")).value_or(cur.enabled);
  s.shopName = limited(b, Field("shopName", "店铺名称"), 20, cur.shopName);
  s.bannerTitle = limited(b, Field("bannerTitle", "主标题"), 20, cur.bannerTitle);
  s.bannerSubtitle = limited(b, Field("bannerSubtitle", "副标题"), 40, cur.bannerSubtitle);
  s.notice = limited(b, Field("notice", "公告"), 60, cur.notice);
  if (fields::sent(b, Field("banner", "横幅图"))) {
    // A 3 MiB banner becomes 4194304 Base64 characters, so 5242880 leaves room for the prefix of a
    // data URL.
    const std::string sent = fields::text(b, Field("banner", "横幅图"), {.maxChars = 5 << 20}).value_or("");
    s.banner = catalogue::acceptImageUrl(c.app().files(), cur.banner, sent, bannerRule());
  }
  s.contacts = contactsOf(c.app(), b, cur);
  if (auto statuses = fields::idList(b, Field("statuses", "展示状态"))) {
    for (auto& x : *statuses)
      if (std::find(statusOptions().begin(), statusOptions().end(), x) == statusOptions().end())
        throw fields::invalid("已售出、问题号、作废号始终不展示");
    s.statuses = *statuses;
  }
  // Stands outside the block above so that it also covers a stored list that is empty. With no
  // status, shownAccounts would return nothing.
  if (s.statuses.empty()) throw fields::invalid("至少选择一个展示状态");
  s.soldMode = oneOf(b, Field("soldMode", "出售中的号"), {"grey", "hide"}, cur.soldMode);
  s.priceMode = oneOf(b, Field("priceMode", "价格"), {"show", "hide"}, cur.priceMode);
  const bool regenerate = fields::flag(b, Field("regenerateCode", "重新生成")).value_or(false);
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // An empty list is valid and opens all games, because openView reads an empty choice as no
    // restriction.
    if (auto ids = fields::idList(b, Field("gameIds", "开放的游戏"))) {
      for (auto& g : *ids)
        if (!query(db, "SELECT 1 FROM games WHERE id = ?", g).executeStep()) throw fields::invalid("所选游戏不存在");
      s.gameIds = *ids;
    }
    s.cardAttrs = cardAttrsOf(db, b, cur);
    // Taken before the code is filled in; afterwards the audit entry could not tell a first issue
    // from an ordinary save.
    const bool keyed = !s.code.empty();
    if (s.code.empty() || regenerate) s.code = newCode();
    // One row per tenant, inserted or overwritten. The fifteen columns, the placeholders and the
    // values given to bindAll must keep the same order.
    store::Statement st(db,
                        "INSERT INTO selection_settings (tenant_id, code, enabled, shop_name, banner_title, banner_subtitle, "
                        "banner, notice, contacts, game_ids, statuses, sold_mode, price_mode, card_attrs, updated_at) VALUES "
                        "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (tenant_id) DO UPDATE SET code = "
                        "excluded.code, enabled = excluded.enabled, shop_name = excluded.shop_name, banner_title = "
                        "excluded.banner_title, banner_subtitle = excluded.banner_subtitle, banner = excluded.banner, notice "
                        "= excluded.notice, contacts = excluded.contacts, game_ids = excluded.game_ids, statuses = "
                        "excluded.statuses, sold_mode = excluded.sold_mode, price_mode = excluded.price_mode, card_attrs = "
                        "excluded.card_attrs, updated_at = excluded.updated_at");
    store::bindAll(st, 1, tenant, s.code, std::int64_t(s.enabled ? 1 : 0), s.shopName, s.bannerTitle, s.bannerSubtitle,
                   s.banner, s.notice, s.contacts.dump(), json(s.gameIds).dump(), json(s.statuses).dump(), s.soldMode,
                   s.priceMode, s.cardAttrs.dump(), now);
    st.exec();
    // Records the names of the sent fields rather than their contents, which may hold whole
    // images.
    c.audit("selection.settings.update", tenant,
            {{"fields", app::fieldNames(b)}, {"enabled", s.enabled}, {"codeIssued", !keyed || regenerate}});
    return http::Response::ok(settingsJson(db, s));
  });
}

}  // namespace

// Reading needs company.view and saving company.manage. In Base64 the banner takes 4 MiB and the
// five QR images about 13.3 MiB, so a full request of some 17.3 MiB stays under the 24 MiB body
// limit.
void addSettingsRoutes(app::Api& api) {
  const auto tenant = app::Workspace::Tenant;
  api.get("/company/selection", {.permission = "company.view", .workspace = tenant}, getSettings);
  // A banner of 3 MiB and five QR images of 2 MiB travel as Base64 in the JSON body.
  api.put("/company/selection", {.permission = "company.manage", .workspace = tenant, .maxBody = 24 << 20}, putSettings);
}

}  // namespace qc::selection
