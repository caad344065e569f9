// Stores: CRUD with the platform's rules, sealed credentials, the session import and the inventory
// sync start. The field rules are apart (store_rules), as are the sign-ins over time (store_sessions).
#include "channels/stores.h"
#include "inventory/issues_sync.h"
#include "traffic/traffic.h"

#include "app/audit.h"
#include "channels/channels.h"
#include "channels/session_import.h"
#include "channels/store_rules.h"
#include "http/fields.h"
#include "tasks/tasks.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::channels {

using app::Call;
using http::json;
using http::Response;
using http::fields::Field;
using store::exec;
using store::query;

// Serves a tenant's stores: their schema, the handlers behind the store and inventory sync routes,
// and the demo rows. The changing handlers check the body first, then load the current row,
// refuse, write, record an event and audit inside one write callback, so their decisions rest on
// the rows they change. The sign-in state is shared with the timed script and the periodic check
// through connection_status, session_sealed and sign_in_started_at, so these columns must change
// together. Most handlers load a store through storeOr404, which also shapes the JSON that create
// and update return.
const char* storesMigration() {
  // The ALTER at the end needs game_account_listings to exist, so this has to run after the
  // migration that creates that table. Existing listings get an empty store_id.
  // store_session_events declares no foreign key to channel_accounts, so a store's events can
  // outlive its row.
  return R"SQL(
CREATE TABLE channel_accounts (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  channel_code TEXT NOT NULL REFERENCES trading_platforms(id),
  account_type TEXT NOT NULL,
  store_name TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  external_user_id TEXT NOT NULL DEFAULT '',
  login_account_sealed TEXT NOT NULL DEFAULT '',  -- sealed with the credential key
  password_sealed TEXT NOT NULL DEFAULT '',
  session_sealed TEXT NOT NULL DEFAULT '',        -- the platform session (cookie), sealed
  connection_status TEXT NOT NULL DEFAULT 'unverified',
  enabled INTEGER NOT NULL DEFAULT 1,
  seller_phone TEXT NOT NULL DEFAULT '',
  contact_qq TEXT NOT NULL DEFAULT '',
  contact_wechat TEXT NOT NULL DEFAULT '',
  sub_account_id TEXT NOT NULL DEFAULT '',
  distribution TEXT NOT NULL,
  last_sync_at INTEGER,                           -- the last inventory sync started
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX channel_accounts_tenant ON channel_accounts (tenant_id, channel_code, created_at);
CREATE TABLE store_session_events (
  id INTEGER PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  store_id TEXT NOT NULL,
  event TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE TABLE store_sync_tasks (    -- inventory syncs of a store, run by the task executor
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  store_id TEXT NOT NULL,
  title TEXT NOT NULL,
  status TEXT NOT NULL,             -- 排队, 执行中, 已完成, 失败
  created_at INTEGER NOT NULL
);
CREATE INDEX store_sync_tasks_store ON store_sync_tasks (tenant_id, store_id, created_at);
CREATE TABLE platform_sessions (    -- sessions the simulated platforms issued
  token TEXT PRIMARY KEY,
  channel_code TEXT NOT NULL,
  external_user_id TEXT NOT NULL,
  issued_at INTEGER NOT NULL
);
CREATE INDEX store_session_events_store ON store_session_events (tenant_id, store_id, at);
ALTER TABLE game_account_listings ADD COLUMN store_id TEXT NOT NULL DEFAULT '';
CREATE INDEX game_account_listings_store ON game_account_listings (tenant_id, store_id);
)SQL";
}

// Writes the same event twice: as a row in store_session_events and as a traffic trail. The
// store's row is not looked up, so this also works just after a delete. The text must not be null,
// as it is turned into a string.
void event(store::Db& db, const std::string& tenant, const std::string& store, const char* what, std::int64_t at) {
  exec(db, "INSERT INTO store_session_events (tenant_id, store_id, event, at) VALUES (?, ?, ?, ?)", tenant, store,
       std::string(what), at);
  const std::string e = what;
  // The result is derived from the exact event text, so a new kind of failure has to be added here
  // or its trail says success. For instance, 清除登录 counts as a success and 巡检失效 as a failure.
  const bool failed = e == "巡检失效" || e == "登录失效" || e == "巡检未知";
  traffic::trail(db, {.kind = "store-sessions", .tenantId = tenant, .storeId = store, .event = e,
                      .result = failed ? "failure" : "success", .agentName = "登录机"});
}

// The login machine reports a store signed in (simulated: it learns a platform user id).
void markSignedIn(store::Db& db, const std::string& tenant, const std::string& id, std::int64_t now,
                  const std::string& key) {
  // The user id and platform are read before the update because an id the store already has is
  // kept.
  auto st = query(db, "SELECT external_user_id, channel_code FROM channel_accounts WHERE tenant_id = ? AND id = ?", tenant, id);
  if (!st.executeStep()) throw http::notFound("店铺不存在或已被删除");
  std::string user = st.getColumn(0).getString();
  const std::string channel = st.getColumn(1).getString();
  // An id is made up only for a store without one, as after clearSignIn with forgetUser. The
  // prefix is PX for pangxie and PZ for the other platform.
  if (user.empty()) user = (channel == "pangxie" ? "PX" : "PZ") + util::randomHex(4);
  // Status, session and waiting time change in one statement. Clearing sign_in_started_at takes
  // the store out of runSignInScript's selection; left set, it would keep the sign-in job finding
  // a waiting store.
  exec(db,
       "UPDATE channel_accounts SET connection_status = 'verified', external_user_id = ?, session_sealed = ?, "
       "sign_in_started_at = NULL, updated_at = ? WHERE tenant_id = ? AND id = ?",
       user, sealText(key, "sess_" + util::randomHex(16)), now, tenant, id);
  // Recorded after the update, with the same time as updated_at.
  event(db, tenant, id, "登录保存", now);
}

// The store waits for the login machine to sign it in (or, with null, no longer).
void awaitSignIn(store::Db& db, const std::string& tenant, const std::string& id, std::optional<std::int64_t> since) {
  // The first parameter is bound by hand because it is either a number or NULL; the tenant and id
  // follow from position 2.
  store::Statement st(db, "UPDATE channel_accounts SET sign_in_started_at = ? WHERE tenant_id = ? AND id = ?");
  // The time is the start of the script's count: with a since of 100, the store may turn
  // connecting from 102 and verified from 106. NULL means the script does not select the store.
  if (since) st.bind(1, *since);
  else st.bind(1, nullptr);
  // Binding starts at 2, since position 1 already holds the time or NULL.
  store::bindAll(st, 2, tenant, id);
  st.exec();
}

namespace {

// storeJson reads these columns by position, so a column added or moved here shifts its indexes.
// Two of them are called enabled: the platform's at 4 and the store's at 12.
const char* kCols =
    "s.id, s.channel_code, p.name, p.icon_url, p.enabled, s.account_type, s.store_name, s.notes, s.external_user_id, "
    "s.login_account_sealed, s.password_sealed, s.connection_status, s.enabled, s.seller_phone, s.contact_qq, "
    "s.contact_wechat, s.sub_account_id, s.distribution, s.updated_at";
// The spaces at both ends matter, as the text is joined directly to a column list and a WHERE. The
// inner join drops a store whose platform row is missing, from lists and counts alike.
const char* kFrom = " FROM channel_accounts s JOIN trading_platforms p ON p.id = s.channel_code ";

// Turns the current row of a kCols query into the store's JSON. The login account leaves only in
// masked form, and the password only as credentialBound, which tells whether a sealed value is
// present.
template <class Row>
json storeJson(Row& st, const std::string& key) {
  std::string masked;
  // When nothing is stored or the value cannot be opened with the key, the masked account stays
  // empty and the store is still returned.
  if (auto sealed = st.getColumn(9).getString(); !sealed.empty())
    if (auto plain = openText(key, sealed)) masked = maskAccount(*plain);
  // Parsing without exceptions gives a discarded value on bad text. That is not an object, so the
  // defaults stand in below and one unreadable distribution does not break a whole list.
  json dist = json::parse(st.getColumn(17).getString(), nullptr, false);
  return {{"id", st.getColumn(0).getString()},
          {"channelCode", st.getColumn(1).getString()},
          {"channelName", st.getColumn(2).getString()},
          {"iconUrl", st.getColumn(3).getString()},
          {"channelEnabled", st.getColumn(4).getInt64() == 1},
          {"accountType", st.getColumn(5).getString()},
          {"storeName", st.getColumn(6).getString()},
          {"notes", st.getColumn(7).getString()},
          {"externalUserId", st.getColumn(8).getString()},
          {"loginAccountMasked", masked},
          {"credentialBound", !st.getColumn(10).getString().empty()},
          {"connectionStatus", st.getColumn(11).getString()},
          {"enabled", st.getColumn(12).getInt64() == 1},
          {"sellerPhone", st.getColumn(13).getString()},
          {"contactQq", st.getColumn(14).getString()},
          {"contactWechat", st.getColumn(15).getString()},
          {"subAccountId", st.getColumn(16).getString()},
          {"distribution", dist.is_object() ? dist : defaultDistribution()},
          {"updatedAt", util::isoTime(st.getColumn(18).getInt64())}};
}

// Looks up by tenant as well as id, so another tenant's store reads as missing.
std::optional<json> findStore(store::Db& db, const std::string& tenant, const std::string& id, const std::string& key) {
  auto st = query(db, std::string("SELECT ") + kCols + kFrom + "WHERE s.tenant_id = ? AND s.id = ?", tenant, id);
  if (!st.executeStep()) return std::nullopt;
  return storeJson(st, key);
}

// Handlers use this both as an existence check before changing a store and to read the stored
// result back for the response.
json storeOr404(store::Db& db, const std::string& tenant, const std::string& id, const std::string& key) {
  auto s = findStore(db, tenant, id, key);
  if (!s) throw http::notFound("店铺不存在或已被删除");
  return *s;
}


// Forgets the sign-in: the login machine has to sign the store in again.
void clearSignIn(store::Db& db, const std::string& tenant, const std::string& id, bool forgetUser, std::int64_t now) {
  // Leaves sign_in_started_at alone, so the caller decides with awaitSignIn whether the store
  // waits for a new sign-in.
  exec(db, "UPDATE channel_accounts SET connection_status = 'unverified', session_sealed = '' WHERE tenant_id = ? AND id = ?",
       tenant, id);
  // Once the id is blank, the next markSignedIn makes up a new one. A store that was merely
  // disabled keeps its id and gets it back when it signs in again.
  if (forgetUser) exec(db, "UPDATE channel_accounts SET external_user_id = '' WHERE tenant_id = ? AND id = ?", tenant, id);
  event(db, tenant, id, "清除登录", now);
}

// What the handlers need of a platform: the name for refusal texts and whether it is enabled.
struct ChannelRow {
  std::string name;
  bool enabled;
};
// A disabled platform is returned, not refused; createStore and importSession turn it into a
// conflict themselves. An unsupported code and a supported one without a platform row get the same
// refusal.
ChannelRow storeChannel(store::Db& db, const std::string& code) {
  if (code != "pangxie" && code != "panzhi") throw http::fields::invalid("店铺只能开在螃蟹或盼之");
  auto st = query(db, "SELECT name, enabled FROM trading_platforms WHERE id = ?", code);
  if (!st.executeStep()) throw http::fields::invalid("店铺只能开在螃蟹或盼之");
  return {st.getColumn(0).getString(), st.getColumn(1).getInt64() == 1};
}

// The identity and sub-account a platform allows.
void checkIdentity(const std::string& channel, const std::string& type, const std::string& sub) {
  if (channel == "panzhi" && type != "merchant") throw http::fields::invalid("盼之店铺只支持商家身份");
  if (type == "personal" && !sub.empty()) throw http::fields::invalid("个人身份的店铺没有默认子账号");
}

// Updates by id alone, so callers must first have created the row or found it under their tenant.
// A field that was not sent keeps its sealed value.
void writeCredentials(store::Db& db, const std::string& id, const StoreFields& f, const std::string& key) {
  if (f.loginAccount)
    exec(db, "UPDATE channel_accounts SET login_account_sealed = ? WHERE id = ?", sealText(key, *f.loginAccount), id);
  if (f.password) exec(db, "UPDATE channel_accounts SET password_sealed = ? WHERE id = ?", sealText(key, *f.password), id);
}

// Lists one page of the tenant's stores with the total, both taken in one read callback and from
// the same conditions.
Response listStores(Call& c) {
  const std::string tenant = c.tenantId();
  const std::string key = c.app().credentialKey();
  const auto page = c.page(100, 200);
  const std::string kw = http::fields::keyword(c.query("keyword").value_or(""));
  const std::string channel = c.query("channelCode").value_or("");
  // The placeholders added here must stay in step with the bindings in the bindAll lambda below,
  // in number and order.
  std::string where = "WHERE s.tenant_id = ?";
  if (!kw.empty()) where += " AND (s.notes LIKE ? ESCAPE '\\' OR s.store_name LIKE ? ESCAPE '\\' OR s.external_user_id LIKE ? ESCAPE '\\')";
  if (!channel.empty()) where += " AND s.channel_code = ?";
  // Wildcards in the keyword are escaped so that they match literally: 5%_a becomes %5\%\_a%,
  // which finds text containing 5%_a.
  std::string like = "%";
  for (char ch : kw) {
    if (ch == '%' || ch == '_' || ch == '\\') like += '\\';
    like += ch;
  }
  like += "%";
  return c.app().db().read([&](store::Db& db) {
    // Used for both the page query and the count, and returns the last position bound. With a
    // keyword and a platform that is 1 + 3 + 1 = 5, so the limit goes to 6 and the offset to 7;
    // with neither, they go to 2 and 3.
    auto bindAll = [&](auto& st) {
      int i = 0;
      st.bind(++i, tenant);
      if (!kw.empty())
        for (int k = 0; k < 3; ++k) st.bind(++i, like);
      if (!channel.empty()) st.bind(++i, channel);
      return i;
    };
    // The id comes last in the order to settle ties in creation time, so that a store does not
    // move between pages.
    auto st = query(db, std::string("SELECT ") + kCols + kFrom + where +
                            " ORDER BY p.sort_order, s.created_at, s.id LIMIT ? OFFSET ?");
    const int n = bindAll(st);
    st.bind(n + 1, page.pageSize);
    st.bind(n + 2, page.offset());
    json items = json::array();
    while (st.executeStep()) items.push_back(storeJson(st, key));
    // Has no limit, so the total covers all matches and not just this page.
    auto cnt = query(db, std::string("SELECT COUNT(*)") + kFrom + where);
    bindAll(cnt);
    cnt.executeStep();
    return app::listResponse(std::move(items), cnt.getColumn(0).getInt64(), page);
  });
}

// Checks what needs no database first, then inserts the row, adds the credentials and starts the
// wait for a sign-in.
Response createStore(Call& c) {
  const std::string tenant = c.tenantId();
  const json& b = http::body::object(c.body());
  const std::string channel = http::fields::text(b, Field("channelCode", "平台")).value_or("");
  if (channel.empty()) throw http::fields::invalid("请选择平台");
  const StoreFields f = readStoreFields(b);
  const std::string type = f.accountType.value_or("merchant");
  checkIdentity(channel, type, f.subAccountId.value_or(""));
  // Without a distribution in the body an empty object is merged over the defaults, so what is
  // stored is a full distribution either way.
  const json dist = checkDistribution(f.distribution.value_or(json::object()), defaultDistribution());
  const std::string key = c.app().credentialKey();
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // The platform is read inside the write callback, next to the insert that depends on it.
    const ChannelRow ch = storeChannel(db, channel);
    if (!ch.enabled) throw http::conflict("CHANNEL_DISABLED", ch.name + "已被平台停用，不能新建店铺");
    const std::string id = "st_" + util::randomHex(8);
    exec(db,
         "INSERT INTO channel_accounts (id, tenant_id, channel_code, account_type, store_name, notes, enabled, "
         "seller_phone, contact_qq, contact_wechat, sub_account_id, distribution, created_at, updated_at) VALUES (?, ?, "
         "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         id, tenant, channel, type, f.storeName.value_or(""), f.notes.value_or(""), f.enabled.value_or(true) ? 1 : 0,
         f.sellerPhone.value_or(""), f.contactQq.value_or(""), f.contactWechat.value_or(""),
         f.subAccountId.value_or(""), dist.dump(), now, now);
    // Has to follow the insert, because the credentials are written as updates of the existing
    // row.
    writeCredentials(db, id, f, key);
    event(db, tenant, id, "新建店铺", now);
    // A new store starts as unverified by the column's default. One created disabled does not wait
    // for a sign-in; updateStore starts the wait when it is enabled.
    if (f.enabled.value_or(true)) awaitSignIn(db, tenant, id, now);
    c.audit("store.create", id, {{"channelCode", channel}, {"fields", app::fieldNames(b)}});
    return Response::created(storeOr404(db, tenant, id, key));
  });
}

// Applies a partial change: a field that was not sent keeps its stored value, and the sign-in is
// reset only where the identity or the enabled state changes.
Response updateStore(Call& c) {
  const std::string tenant = c.tenantId();
  const std::string id = c.param("id");
  const json& b = http::body::object(c.body());
  const StoreFields f = readStoreFields(b);
  const std::string key = c.app().credentialKey();
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // This is the state before the update, and the later comparisons rely on it. Reading it again
    // after the update would hide what changed.
    const json cur = storeOr404(db, tenant, id, key);
    const std::string channel = cur["channelCode"];
    // Sending the unchanged platform is accepted, so a client may send the whole form back.
    if (auto sent = http::fields::text(b, Field("channelCode", "平台")); sent && *sent != channel)
      throw http::fields::invalid("创建后不可更换平台");
    const std::string type = f.accountType.value_or(cur["accountType"].get<std::string>());
    // Changing to personal without sending a sub-account drops the stored one, which checkIdentity
    // would otherwise refuse. A non-empty sub-account sent along with personal is still refused.
    const std::string sub = f.subAccountId.value_or(type == "personal" ? "" : cur["subAccountId"].get<std::string>());
    checkIdentity(channel, type, sub);
    // Merged over the stored distribution rather than the defaults, so settings that were not sent
    // survive.
    const json dist = f.distribution ? checkDistribution(*f.distribution, cur["distribution"]) : cur["distribution"];
    const bool wasOn = cur["enabled"], on = f.enabled.value_or(wasOn);
    // Applies only when a store goes from off to on. A store already enabled on a disabled
    // platform can still have its other fields edited.
    if (on && !wasOn && !cur["channelEnabled"].get<bool>())
      throw http::conflict("CHANNEL_DISABLED", cur["channelName"].get<std::string>() + "已被平台停用，不能启用店铺");
    // A value that was sent wins even when it is empty, so a text field can be cleared; one that
    // was not sent keeps its stored text.
    auto pick = [&](const std::optional<std::string>& v, const char* k) { return v.value_or(cur[k].get<std::string>()); };
    exec(db,
         "UPDATE channel_accounts SET account_type = ?, store_name = ?, notes = ?, enabled = ?, seller_phone = ?, "
         "contact_qq = ?, contact_wechat = ?, sub_account_id = ?, distribution = ?, updated_at = ? WHERE tenant_id = ? "
         "AND id = ?",
         type, pick(f.storeName, "storeName"), pick(f.notes, "notes"), on ? 1 : 0, pick(f.sellerPhone, "sellerPhone"),
         pick(f.contactQq, "contactQq"), pick(f.contactWechat, "contactWechat"), sub, dist.dump(), now, tenant, id);
    writeCredentials(db, id, f, key);
    if (on != wasOn) event(db, tenant, id, on ? "启用" : "停用", now);
    // Another identity is another platform account; a disabled store keeps no sign-in.
    const bool otherIdentity = type != cur["accountType"];
    // A new identity also forgets the platform user id, while disabling alone keeps it. For
    // example, an enabled store going from merchant to personal loses its session and id here and
    // then waits again from now.
    if (otherIdentity || (wasOn && !on)) clearSignIn(db, tenant, id, otherIdentity, now);
    // Follows clearSignIn, which does not touch the waiting time. An enabled store with only its
    // notes changed reaches neither branch, so its sign-in goes on undisturbed.
    if (!on) awaitSignIn(db, tenant, id, std::nullopt);
    else if (otherIdentity || !wasOn) awaitSignIn(db, tenant, id, now);
    c.audit("store.update", id, {{"fields", app::fieldNames(b)}});
    return Response::ok(storeOr404(db, tenant, id, key));
  });
}

// Deletes a store that no listing or platform task refers to; otherwise it answers with a conflict
// and the row stays.
Response deleteStore(Call& c) {
  const std::string tenant = c.tenantId();
  const std::string id = c.param("id");
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // Called only for its not-found refusal; without it, deleting an unknown id would look like a
    // success and leave an event.
    storeOr404(db, tenant, id, c.app().credentialKey());
    // One row from either table is enough to refuse, so the union is stepped once and not counted.
    auto used = query(db,
                      "SELECT 1 FROM game_account_listings WHERE tenant_id = ? AND store_id = ? UNION ALL SELECT 1 FROM "
                      "platform_tasks WHERE tenant_id = ? AND store_id = ?",
                      tenant, id, tenant, id);
    if (used.executeStep())
      throw http::conflict("STORE_IN_USE", "店铺有上架、任务或同步记录，不能删除，可以停用");
    exec(db, "DELETE FROM channel_accounts WHERE tenant_id = ? AND id = ?", tenant, id);
    // The event is written after its store is gone, which works because the events table does not
    // reference the store.
    event(db, tenant, id, "删除店铺", now);
    c.audit("store.delete", id);
    return Response::noContent();
  });
}


// Creates a store from a browser session that is already signed in, so the store is verified at
// once and does not wait for the login machine. No password is stored on this path.
Response importSession(Call& c) {
  const std::string tenant = c.tenantId();
  const json& b = http::body::object(c.body());
  const std::string channel = http::fields::text(b, Field("channelCode", "平台")).value_or("");
  if (channel.empty()) throw http::fields::invalid("请选择平台");
  const std::string type = http::fields::text(b, Field("accountType", "账号身份")).value_or("merchant");
  if (type != "merchant" && type != "personal") throw http::fields::invalid("账号身份须为商家身份或个人身份");
  // An import takes no sub-account, so with the empty text only the platform's identity rule can
  // refuse.
  checkIdentity(channel, type, "");
  const std::string curl =
      http::fields::text(b, Field("curl", "登录态 cURL"), {.maxChars = 65536, .multiLine = true}).value_or("");
  if (curl.empty()) throw http::fields::invalid("请粘贴登录态 cURL");
  const bool dryRun = http::fields::flag(b, Field("dryRun", "测试登录态")).value_or(false);
  const std::string login = http::fields::text(b, Field("loginAccount", "登录账号"), {.maxChars = 100}).value_or("");
  const std::string name = http::fields::text(b, Field("storeName", "店铺名称"), {.maxChars = 50}).value_or("");
  // Parsed before the write callback, so an unreadable paste is refused without a database write
  // being started.
  const auto pasted = readCurl(curl);
  if (!pasted) throw http::fields::invalid("登录态 cURL 格式无效，请在浏览器里「复制为 cURL」后粘贴");
  const std::string key = c.app().credentialKey();
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    const ChannelRow ch = storeChannel(db, channel);
    if (!ch.enabled) throw http::conflict("CHANNEL_DISABLED", ch.name + "已被平台停用，不能新建店铺");
    // The host to compare with comes from the platform's login_url. A missing row or an address
    // without a host leaves it empty, which is refused too, so two empty hosts do not count as a
    // match.
    auto site = query(db, "SELECT login_url FROM trading_platforms WHERE id = ?", channel);
    const std::string host = site.executeStep() ? hostOf(site.getColumn(0).getString()) : "";
    // Only the platform's own address: the session is checked there, never at an address from the paste.
    if (host.empty() || pasted->host != host)
      throw http::fields::invalid("登录态不是" + ch.name + "网站的请求，请复制" + ch.name + "网站上的请求");
    if (pasted->cookie.empty()) throw http::fields::invalid("登录态 cURL 里没有 Cookie，请复制已登录页面的请求");
    // The sid cookie must name a session issued for this same platform; one issued for the other
    // platform is not found. The user id comes from that row and not from the request.
    auto known = query(db, "SELECT external_user_id FROM platform_sessions WHERE token = ? AND channel_code = ?",
                       cookieValue(pasted->cookie, "sid"), channel);
    if (!known.executeStep()) throw http::fields::invalid("登录态无效或已过期，请在浏览器重新登录后再复制");
    const std::string user = known.getColumn(0).getString();
    // A dry run has passed the same checks as a real import by now and returns before the first
    // write, so it leaves no store, event or audit entry.
    if (dryRun) return Response::ok({{"externalUserId", user}, {"channelName", ch.name}, {"storeName", name}});
    const std::string id = "st_" + util::randomHex(8);
    // The whole Cookie text is sealed, not just its sid. Contact fields and the enabled flag take
    // their column defaults, so the store starts enabled.
    exec(db,
         "INSERT INTO channel_accounts (id, tenant_id, channel_code, account_type, store_name, external_user_id, "
         "login_account_sealed, session_sealed, connection_status, distribution, created_at, updated_at) VALUES (?, ?, "
         "?, ?, ?, ?, ?, ?, 'verified', ?, ?, ?)",
         id, tenant, channel, type, name, user, login.empty() ? std::string() : sealText(key, login),
         sealText(key, pasted->cookie), defaultDistribution().dump(), now, now);
    event(db, tenant, id, "新建店铺", now);
    event(db, tenant, id, "登录保存", now);
    c.audit("store.session-import", id, {{"channelCode", channel}});
    return Response::created({{"id", id}, {"storeName", name}, {"channelName", ch.name}, {"externalUserId", user}});
  });
}

// The stores an inventory sync may read, with the state of their latest running sync.
Response listSyncStores(Call& c) {
  // Disabled and signed-out stores are listed too, with the flags that startSync checks before it
  // accepts a sync.
  const std::string tenant = c.tenantId();
  json items = json::array();
  c.app().db().read([&](store::Db& db) {
    // The subquery takes the newest task that is queued or running, and an empty syncStatus means
    // there is none. The columns are this query's own, so their positions differ from kCols.
    auto st = query(db,
                    "SELECT s.id, s.channel_code, p.name, p.icon_url, s.account_type, s.store_name, s.notes, "
                    "s.external_user_id, s.enabled, p.enabled, s.connection_status, COALESCE((SELECT t.status FROM "
                    "platform_tasks t WHERE t.tenant_id = s.tenant_id AND t.store_id = s.id AND t.status IN ('排队', "
                    "'执行中') ORDER BY t.created_at DESC LIMIT 1), '')" +
                        std::string(kFrom) + "WHERE s.tenant_id = ? ORDER BY p.sort_order, s.created_at, s.id",
                    tenant);
    while (st.executeStep())
      items.push_back({{"id", st.getColumn(0).getString()},        {"channelCode", st.getColumn(1).getString()},
                       {"channelName", st.getColumn(2).getString()}, {"iconUrl", st.getColumn(3).getString()},
                       {"accountType", st.getColumn(4).getString()}, {"storeName", st.getColumn(5).getString()},
                       {"notes", st.getColumn(6).getString()},       {"externalUserId", st.getColumn(7).getString()},
                       {"enabled", st.getColumn(8).getInt64() == 1}, {"channelEnabled", st.getColumn(9).getInt64() == 1},
                       {"connectionStatus", st.getColumn(10).getString()}, {"syncStatus", st.getColumn(11).getString()}});
  });
  return Response::ok({{"items", std::move(items)}});
}

// Starts one store's inventory sync: at most once per sync interval, counted from the previous one.
Response startSync(Call& c) {
  const std::string tenant = c.tenantId();
  const std::string id = c.param("id");
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // The enabled states and the sign-in are checked before the interval, so a store that cannot
    // sync is told why rather than told to wait.
    const json s = storeOr404(db, tenant, id, c.app().credentialKey());
    if (!s["enabled"].get<bool>() || !s["channelEnabled"].get<bool>())
      throw http::conflict("STORE_DISABLED", "店铺已停用，不能同步");
    if (s["connectionStatus"] != "verified") throw http::conflict("STORE_NOT_SIGNED_IN", "店铺未登录，请先在登录机登录店铺");
    const std::int64_t interval = std::int64_t(syncIntervalMinutes(db)) * 60;
    // A store that has never synced reads as -1, which skips the interval check below.
    auto last = query(db, "SELECT COALESCE(last_sync_at, -1) FROM channel_accounts WHERE tenant_id = ? AND id = ?",
                      tenant, id);
    last.executeStep();
    const std::int64_t lastAt = last.getColumn(0).getInt64();
    if (lastAt >= 0 && now - lastAt < interval) {
      // Rounds the remaining seconds up to whole minutes. With an interval of 1800 seconds and a
      // sync 100 seconds ago, 1700 remain and (1700 + 59) / 60 gives 29; rounding down would say
      // 28 and send the user back too early.
      const std::int64_t wait = (interval - (now - lastAt) + 59) / 60;
      throw http::conflict("SYNC_TOO_SOON", std::to_string(interval / 60) + " 分钟内只能同步一次，请 " +
                                                std::to_string(wait) + " 分钟后再试");
    }
    // The task comes first because its id is needed for the starter note, the audit and the
    // response.
    const std::string task = tasks::queueStoreSync(db, tenant, id, c.principal().displayName, now);
    inventory::noteSyncStarter(db, tenant, task, c.principal().userId);
    // Set when the sync is queued, so the interval runs from the start of a sync, whether or not
    // it later succeeds.
    exec(db, "UPDATE channel_accounts SET last_sync_at = ? WHERE tenant_id = ? AND id = ?", now, tenant, id);
    c.audit("store.sync", id, {{"taskId", task}});
    return Response::created({{"taskId", task}, {"status", "排队"}});
  });
}

}  // namespace

// Reading needs platforms.view, changing stores needs platforms.manage, and the sync list and
// start need platforms.sync. All of them belong to the tenant workspace.
void storeRoutes(app::Api& api) {
  const auto T = app::Workspace::Tenant;
  api.get("/channel-accounts", {.permission = "platforms.view", .workspace = T}, listStores);
  api.post("/channel-accounts", {.permission = "platforms.manage", .workspace = T}, createStore);
  api.post("/channel-accounts/session-import", {.permission = "platforms.manage", .workspace = T}, importSession);
  api.get("/account-sync/stores", {.permission = "platforms.sync", .workspace = T}, listSyncStores);
  api.post("/account-sync/stores/{id}/sync", {.permission = "platforms.sync", .workspace = T}, startSync);
  api.patch("/channel-accounts/{id}", {.permission = "platforms.manage", .workspace = T}, updateStore);
  api.del("/channel-accounts/{id}", {.permission = "platforms.manage", .workspace = T}, deleteStore);
}

// Inserts demo stores under fixed ids with a plain INSERT, so a second run over the same rows
// fails on the primary key.
void seedStores(app::SeedContext& ctx) {
  auto& db = ctx.db();
  const std::string key = ctx.app().credentialKey();
  const auto now = ctx.now();
  // Starts from the defaults and changes a few settings. The result is stored without passing
  // through checkDistribution, so edits here must keep to its rules by hand.
  json banded = defaultDistribution();
  banded["priceRanges"] = json::array({{{"min", "0.00"}, {"max", "500.00"}, {"ratio", 110}, {"markup", "5.00"}},
                                       {{"min", "500.00"}, {"max", ""}, {"ratio", 105}, {"markup", "-5.00"}}});
  banded["renovateEnabled"] = true;
  banded["markup"] = "-5.00";
  // The text fields are plain pointers turned into strings at the insert, so an absent value is
  // written as "" and not as null.
  struct Demo {
    const char *tenant, *id, *channel, *type, *name, *notes, *user, *status, *login;
    bool enabled;
    std::string dist;
  };
  // The rows cover different states to show: verified on both platforms, expired, unverified and
  // disabled. The panzhi rows are merchants, as checkIdentity demands.
  const Demo demos[] = {
      {"t_xinghe", "st_xh_px", "pangxie", "merchant", "星河旗舰店", "主力店", "PX100201", "verified", "xinghe-px", true, banded.dump()},
      {"t_xinghe", "st_xh_pz", "panzhi", "merchant", "星河盼之店", "", "PZ200301", "verified", "13800138000", true,
       defaultDistribution().dump()},
      {"t_xinghe", "st_xh_px2", "pangxie", "personal", "", "个人号小铺", "PX100877", "expired", "", true, defaultDistribution().dump()},
      {"t_xinghe", "st_xh_px3", "pangxie", "merchant", "星河二店", "", "", "unverified", "", true, defaultDistribution().dump()},
      {"t_xinghe", "st_xh_pz2", "panzhi", "merchant", "", "旧店", "PZ200999", "unverified", "", false, defaultDistribution().dump()},
  };
  for (const auto& d : demos) {
    // A login that is not empty is sealed together with a random password, so such a store shows
    // as credentialBound. Only verified rows get a session; the expired one has none, matching its
    // status. No sign_in_started_at is given, so the insert does not start a wait for sign-in.
    exec(db,
         "INSERT INTO channel_accounts (id, tenant_id, channel_code, account_type, store_name, notes, external_user_id, "
         "login_account_sealed, password_sealed, session_sealed, connection_status, enabled, distribution, created_at, "
         "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         std::string(d.id), std::string(d.tenant), std::string(d.channel), std::string(d.type), std::string(d.name),
         std::string(d.notes), std::string(d.user), std::string(*d.login ? sealText(key, d.login) : ""),
         std::string(*d.login ? sealText(key, util::randomToken(9)) : ""),
         std::string(std::string(d.status) == "verified" ? sealText(key, "sess_" + util::randomHex(16)) : ""),
         std::string(d.status), d.enabled ? 1 : 0, d.dist, now, now);
  }
}

}  // namespace qc::channels
