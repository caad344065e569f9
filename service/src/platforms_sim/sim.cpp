// The simulated platforms. Every change of a listing goes through inventory::changeListing; the
// items of tasks waiting for the platform follow the listing's outcome.
#include "platforms_sim/sim.h"

#include "inventory/distribution.h"
#include "inventory/listings.h"
#include "inventory/money.h"
#include "platforms_sim/qr.h"
#include "tasks/executor.h"
#include "tasks/tasks.h"
#include "traffic/traffic.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::platforms_sim {

using inventory::ListingChange;
using store::exec;
using store::query;

namespace {

// Any channel other than panzhi gets the 螃蟹 name; host below makes the same two-way choice.
std::string platformName(const std::string& channel) { return channel == "panzhi" ? "盼之" : "螃蟹"; }

// Items waiting for this listing's platform result get it.
void settleItems(store::Db& db, const std::string& tenantId, const std::string& listingId, const std::string& status,
                 const std::string& message, std::int64_t now) {
  // The keys are collected before any item is changed, because the query filters on the very
  // status that setItemState is about to replace.
  std::vector<tasks::ItemKey> keys;
  auto st = query(db,
                  "SELECT task_id, store_id, account_id FROM platform_task_items WHERE tenant_id = ? AND listing_id = ? "
                  "AND status = '等待平台'",
                  tenantId, listingId);
  while (st.executeStep()) keys.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString()});
  for (auto& k : keys) tasks::setItemState(db, tenantId, k, status, message, now);
}

// Gives an empty object when nothing usable is stored, so callers can set fields without testing
// for null.
json authOf(const inventory::ListingRef& l) { return l.auth.is_object() ? l.auth : json::object(); }

// Stamps updatedAt on each write, which is the moment advance counts its waiting times from;
// writing the authorisation again therefore restarts the wait. The object is handed over whole, so
// callers start from the stored one to keep its other fields.
void setAuth(store::Db& db, const std::string& tenantId, const std::string& listingId, json auth, std::int64_t now) {
  auth["updatedAt"] = util::isoTime(now);
  inventory::changeListingFields(db, tenantId, listingId, {{"auth", auth}}, now);
}

std::string host(const std::string& channel) {
  return channel == "panzhi" ? "https://api.panzhi.platform.test" : "https://seller.pangxie.platform.test";
}

}  // namespace

// Fills the parts of a communication record that are known before the platform answers. Nothing is
// sent: the record describes a request that would have been made, and answered later adds the
// result.
traffic::Exchange storeExchange(store::Db& db, const std::string& tenantId, const std::string& storeId,
                                const std::string& platform, const std::string& operation, const std::string& method,
                                const std::string& path) {
  traffic::Exchange x;
  x.tenantId = tenantId;
  x.storeId = storeId;
  x.platform = platform;
  x.operation = operation;
  x.method = method;
  x.url = host(platform) + path;
  // 盼之 requests are relayed by the tenant's login machine (its session lives there); 螃蟹 takes the service's own
  if (platform == "panzhi") {
    // Set before the lookup, so the exchange counts as relayed even when the tenant has no login
    // machine; the agent fields then stay unset.
    x.relayed = true;
    auto m = query(db, "SELECT scope, device_name FROM login_machines WHERE scope = ?", tenantId);
    if (m.executeStep()) {
      x.agentId = "agent-" + m.getColumn(0).getString();
      x.agentName = m.getColumn(1).getString();
    }
  }
  x.requestHeaders = {{"Content-Type", "application/json"},
                      {"Cookie", "sid=" + util::randomHex(12)},
                      {"Authorization", "Bearer " + util::randomHex(16)},
                      {"User-Agent", "qingchuan-workbench"}};
  x.responseHeaders = {{"Content-Type", "application/json;charset=utf-8"}};
  // The mask keeps six bits, 0 to 63, so the duration lies between 30 and 93 ms.
  x.durationMs = 30 + static_cast<std::int64_t>(util::randomBytes(1)[0] & 0x3f);
  return x;
}

namespace {

// The communication record of one request the platform received for a listing.
traffic::Exchange exchangeFor(store::Db& db, const std::string& tenantId, const inventory::ListingRef& l,
                              const std::string& operation, const std::string& method, const std::string& path) {
  // The product number is the one in the ListingRef, read earlier by the caller. push gives the
  // listing a new number afterwards and has to correct the record itself.
  traffic::Exchange x = storeExchange(db, tenantId, l.storeId, l.channelId, operation, method, path);
  x.productId = l.externalId;
  auto a = query(db, "SELECT number FROM game_accounts WHERE tenant_id = ? AND id = ?", tenantId, l.accountId);
  if (a.executeStep()) x.accountNumber = a.getColumn(0).getString();
  return x;
}

// Writes the outcome into the record, choosing between okBody and the response held by the
// outcome. It also replaces the duration set by storeExchange, giving 40 to 103 ms.
void answered(traffic::Exchange& x, const Outcome& o, int okStatus, const std::string& okBody) {
  x.ok = o.ok;
  x.status = o.ok ? okStatus : o.httpStatus.value_or(0);
  // A failure without an HTTP status means that no answer came, which is kept apart from a real
  // status by leaving the field empty. A refused price has status 200 with bizCode 500: the
  // request arrived, the platform said no.
  if (!o.ok && !o.httpStatus) x.status.reset();
  x.bizCode = o.ok ? "0" : "500";
  x.bizMessage = o.ok ? "success" : o.message;
  x.errorMessage = o.ok ? "" : o.message;
  x.responseBody = o.ok ? okBody : o.response;
  x.durationMs = 40 + static_cast<std::int64_t>(util::randomBytes(1)[0] & 0x3f);
}

}  // namespace

// Only records the exchange; the listing is not changed, and the answer repeats the state it
// already has.
void recordSync(app::App& app, store::Db& db, const std::string& tenantId, const inventory::ListingRef& l) {
  auto x = exchangeFor(db, tenantId, l, "sync", "GET", "/seller/goods/detail?goodsNo=" + l.externalId);
  x.note = "同步商品状态";
  answered(x, {.ok = true}, 200, json{{"code", 0}, {"data", {{"goodsNo", l.externalId}, {"state", l.state}}}}.dump());
  traffic::record(app, std::move(x));
}

// Hands out a planned failure once. The key is store and operation, such as "s1/push", the same
// form the test route writes.
std::optional<std::string> takeFault(app::App& app, const std::string& storeId, const std::string& op) {
  auto& f = app.state<Faults>();
  // Held over both the search and the erase, so two calls at the same time cannot both take one
  // fault.
  std::lock_guard lock(f.mu);
  auto it = f.next.find(storeId + "/" + op);
  if (it == f.next.end()) return std::nullopt;
  std::string m = it->second;
  f.next.erase(it);
  return m;
}

// Sends a listing to the platform. A planned fault ends in 推送失败; otherwise the listing gets a
// fresh goods number, waits in 待发布 or 待审核, and has a code to scan.
Outcome push(app::App& app, store::Db& db, const std::string& tenantId, const std::string& listingId, std::int64_t now) {
  auto l = inventory::listingRef(db, tenantId, listingId);
  if (!l) return {.ok = false, .message = "店铺记录不存在"};
  const std::string request = "POST /seller/goods  listing=" + listingId;
  // The record is marked as a renewal when the running task is one, though the request itself is
  // the same.
  auto x = exchangeFor(db, tenantId, *l, traffic::TaskScope::currentType() == "翻新" ? "renovate" : "publish",
                       "POST", "/seller/goods");
  x.note = "发布商品";
  x.requestBody = json{{"listingId", listingId}, {"accountNumber", x.accountNumber}}.dump();
  // Leaves before a goods number or code is made. The message is kept on the listing as pushError,
  // and the next successful push clears it.
  if (auto fault = takeFault(app, l->storeId, "push")) {
    inventory::changeListing(db, tenantId, listingId, {.state = "推送失败", .fields = {{"pushError", *fault}}}, now);
    Outcome o{.ok = false, .message = *fault, .request = request,
              .response = R"({"code":500,"msg":")" + *fault + "\"}", .httpStatus = 500};
    answered(x, o, 200, "");
    traffic::record(app, std::move(x));
    return o;
  }
  const std::string goods = (l->channelId == "panzhi" ? "PZ" : "PX") + util::randomHex(5);
  json fields = {{"submittedAt", now}, {"pushError", ""}, {"lastSyncAt", now}, {"externalCode", goods.substr(0, 8)}};
  // 盼之 first logs in to the account and then publishes, so it gets a publish step and a watch. 螃蟹
  // only verifies the account and goes straight to review.
  if (l->channelId == "panzhi") {
    fields["publishStep"] = "授权上号";
    fields["publishWatch"] = {{"status", "查询中"}, {"message", "等待平台发布结果"}};
    fields["auth"] = {{"kind", "login"}, {"status", "待扫码"}, {"qrPlatform", "盼之App"}, {"updatedAt", util::isoTime(now)}};
    inventory::changeListing(db, tenantId, listingId, {.state = "待发布", .externalId = goods, .fields = fields}, now);
  } else {
    fields["platformCanAuth"] = true;
    fields["auth"] = {{"kind", "verify"}, {"status", "待扫码"}, {"qrPlatform", "螃蟹App"}, {"updatedAt", util::isoTime(now)}};
    inventory::changeListing(db, tenantId, listingId, {.state = "待审核", .externalId = goods, .fields = fields}, now);
  }
  // Must follow changeListing: issueCode reads the listing back to find the new goods number and
  // the kind of authorisation. In the other order the auth object written above, which has no
  // qrCode, would take the place of the one with the code.
  issueCode(db, tenantId, listingId, now);
  // Replaces the earlier number that exchangeFor took from the listing as it was before the push.
  x.productId = goods;
  answered(x, {.ok = true}, 200, json{{"code", 0}, {"msg", "success"}, {"data", {{"goodsNo", goods}}}}.dump());
  traffic::record(app, std::move(x));
  // Success here means accepted, not listed. Waiting task items get their final result from the
  // approve or reject step.
  return {.ok = true, .message = "已推送，等待平台" + std::string(l->channelId == "panzhi" ? "发布" : "审核")};
}

// Takes a listing off the platform at the company's request. The reason 翻新 marks the first half of
// a renewal and changes how the exchange is labelled.
Outcome withdraw(app::App& app, store::Db& db, const std::string& tenantId, const std::string& listingId,
                 const std::string& reason, std::int64_t now) {
  auto l = inventory::listingRef(db, tenantId, listingId);
  if (!l) return {.ok = false, .message = "店铺记录不存在"};
  auto x = exchangeFor(db, tenantId, *l, reason == "翻新" ? "renovate" : "delist", "POST", "/seller/goods/off");
  x.note = reason == "翻新" ? "翻新：先下架" : "下架商品（" + reason + "）";
  x.requestBody = json{{"goodsNo", l->externalId}, {"reason", reason}}.dump();
  if (auto fault = takeFault(app, l->storeId, "delist")) {
    // Unlike a failed push, a failed delist leaves the state alone, since the goods are still on
    // the platform; only the error and its time are noted.
    inventory::changeListingFields(db, tenantId, listingId, {{"delistError", *fault}, {"delistFailedAt", now}}, now);
    Outcome o{.ok = false, .message = *fault, .request = "POST /seller/goods/off  goods=" + l->externalId,
              .response = R"({"code":500,"msg":")" + *fault + "\"}", .httpStatus = 500};
    answered(x, o, 200, "");
    traffic::record(app, std::move(x));
    return o;
  }
  answered(x, {.ok = true}, 200, R"({"code":0,"msg":"success"})");
  traffic::record(app, std::move(x));
  // Success also clears the traces of an earlier failed attempt.
  inventory::changeListing(db, tenantId, listingId,
                           {.state = "已撤下", .reason = reason,
                            .fields = {{"withdrawnAt", now}, {"delistError", ""}, {"delistFailedAt", nullptr}}},
                           now);
  return {.ok = true, .message = platformName(l->channelId) + "已下架"};
}

// Returns nothing when the price is accepted and the platform's message when it is refused. It has
// the shape that module() registers with inventory and gets no App, so its faults are kept in a
// table and not in the in-memory Faults.
std::optional<std::string> pushPrice(store::Db& db, const std::string& tenantId, const std::string& listingId,
                                     const std::string& storeId, std::int64_t quoteCents, std::int64_t) {
  // the simulated product takes any price, unless the test control asked for a refusal
  std::optional<std::string> fault;
  {
    // The inner block ends the SELECT before the DELETE below touches the same table.
    auto st = query(db, "SELECT message FROM sim_price_faults WHERE store_id = ?", storeId);
    if (st.executeStep()) fault = st.getColumn(0).getString();
  }
  // A fault counts for one price push, as with takeFault.
  if (fault) exec(db, "DELETE FROM sim_price_faults WHERE store_id = ?", storeId);
  // Without the listing there is nothing to record, but the fault has been used up and is still
  // returned.
  if (auto l = inventory::listingRef(db, tenantId, listingId)) {
    auto x = exchangeFor(db, tenantId, *l, "update", "POST", "/seller/goods/price");
    x.note = "修改商品价格";
    x.requestBody = json{{"goodsNo", l->externalId}, {"price", inventory::formatCents(quoteCents)}}.dump();
    answered(x, {.ok = !fault, .message = fault.value_or(""), .response = json{{"code", 500}, {"msg", fault.value_or("")}}.dump(),
                 .httpStatus = 200},
             200, R"({"code":0,"msg":"success"})");
    traffic::record(db, std::move(x));
  }
  return fault;
}

std::vector<std::string> listingImages(store::Db& db, const std::string& tenantId, const std::string& listingId) {
  auto st = query(db,
                  "SELECT goods_no, review_result, withdrawn_at FROM game_account_listings WHERE tenant_id = ? AND id = ?",
                  tenantId, listingId);
  if (!st.executeStep()) return {};
  const std::string product = st.getColumn(0).getString();
  // Pictures exist only while the product is visible: it needs a goods number, an approved review
  // and no withdrawal time. Any other case gives an empty list, the same as an unknown listing.
  if (product.empty() || st.getColumn(1).getString() != "审核通过" || !st.getColumn(2).isNull()) return {};
  // the cover and the detail picture of the product page
  return {qrPng(product + "/cover"), qrPng(product + "/detail")};
}

// Puts a new code on the listing and returns it to 待扫码, whatever the authorisation status was, so
// a refused or expired attempt can start again. Does nothing when the listing is missing.
void issueCode(store::Db& db, const std::string& tenantId, const std::string& listingId, std::int64_t now) {
  auto l = inventory::listingRef(db, tenantId, listingId);
  if (!l) return;
  json auth = authOf(*l);
  // push has normally set kind and qrPlatform already, and those values stay; the defaults serve a
  // listing that never got them.
  if (!auth.contains("kind")) auth["kind"] = l->channelId == "panzhi" ? "login" : "verify";
  if (!auth.contains("qrPlatform")) auth["qrPlatform"] = platformName(l->channelId) + "App";
  // The same ticket goes into the code and into the recorded answer, so the two can be matched.
  const std::string ticket = util::randomHex(8);
  auth["status"] = "待扫码";
  auth["qrCode"] = qrDataUrl("qc-sim://" + l->channelId + "/auth/" + listingId + "?t=" + ticket);
  // now counts seconds, so the lifetime is simply added.
  auth["qrExpiresAt"] = util::isoTime(now + kQrSeconds);
  auth["message"] = "";
  setAuth(db, tenantId, listingId, auth, now);
  auto x = exchangeFor(db, tenantId, *l, "auth", "POST", "/seller/auth/qrcode");
  x.note = auth.value("kind", "") == "login" ? "获取上号授权二维码" : "获取验号二维码";
  x.requestBody = json{{"goodsNo", l->externalId}, {"kind", auth["kind"]}}.dump();
  answered(x, {.ok = true}, 200,
           json{{"code", 0}, {"data", {{"ticket", ticket}, {"expiresIn", kQrSeconds}}}}.dump());
  traffic::record(db, std::move(x));
}

namespace {

// What the service's poll of the authorisation learns when the platform's state moved.
void recordAuthPoll(store::Db& db, const std::string& tenantId, const inventory::ListingRef& l, const json& auth,
                    bool ok) {
  auto x = exchangeFor(db, tenantId, l, "auth", "GET", "/seller/auth/status?goodsNo=" + l.externalId);
  x.note = "查询扫码授权结果";
  const std::string status = auth.value("status", ""), message = auth.value("message", "");
  // Both answers are prepared and answered picks one. A refusal keeps HTTP status 200, because the
  // poll itself worked.
  answered(x, {.ok = ok, .message = message, .response = json{{"code", 500}, {"msg", message}}.dump(), .httpStatus = 200},
           200, json{{"code", 0}, {"data", {{"status", status}, {"message", message}}}}.dump());
  // Has to come after answered, which sets the general code 500.
  if (!ok) x.bizCode = "AUTH_" + std::string(status == "需人工处理" ? "MANUAL" : "REJECTED");
  traffic::record(db, std::move(x));
}

}  // namespace

// Moves a listing by one named platform event. It returns false, without writing, when the listing
// is missing, the name is unknown or the current state does not allow the event; the test route
// reports that as a conflict, while advance ignores it.
bool step(store::Db& db, const std::string& tenantId, const std::string& listingId, const std::string& name,
          const json& args, std::int64_t now) {
  auto l = inventory::listingRef(db, tenantId, listingId);
  if (!l) return false;
  json auth = authOf(*l);
  const std::string authStatus = auth.value("status", "");
  const bool panzhi = l->channelId == "panzhi";
  if (name == "scan") {
    // Only a code still waiting can be scanned, so a second scan is refused.
    if (authStatus != "待扫码") return false;
    auth["status"] = "授权中";
    auth["message"] = "已扫码，正在授权";
    // A scanned code is used up. Removing it also stops it from being shown while the
    // authorisation runs.
    auth.erase("qrCode");
    setAuth(db, tenantId, listingId, auth, now);
    recordAuthPoll(db, tenantId, *l, auth, true);
    return true;
  }
  if (name == "auth-success" || name == "auth-fail" || name == "auth-manual") {
    // 待扫码 is accepted too, so a result can be given without a separate scan step.
    if (authStatus != "授权中" && authStatus != "待扫码") return false;
    auth.erase("qrCode");
    if (name == "auth-success") {
      auth["status"] = "授权成功";
      auth["message"] = panzhi ? "上号成功，平台采集截图后发布" : "验号完成，等待平台审核";
      setAuth(db, tenantId, listingId, auth, now);
      recordAuthPoll(db, tenantId, *l, auth, true);
      // Only the publish step moves. The listing itself stays in 待发布 until approve.
      if (panzhi) inventory::changeListingFields(db, tenantId, listingId, {{"publishStep", "平台处理中"}}, now);
      return true;
    }
    auth["status"] = name == "auth-fail" ? "授权失败" : "需人工处理";
    auth["message"] = args.value("message", name == "auth-fail" ? "授权被拒绝，请重新扫码" : "平台要求人工处理");
    setAuth(db, tenantId, listingId, auth, now);
    recordAuthPoll(db, tenantId, *l, auth, false);
    return true;
  }
  // Looks at the listing's state and not at the authorisation, so a test can approve directly. In
  // the timed run advance asks for it only after 授权成功.
  if (name == "approve") {
    if (l->state != "待审核" && l->state != "待发布") return false;
    inventory::changeListing(db, tenantId, listingId,
                             {.state = "上架中", .reviewResult = "审核通过",
                              .fields = {{"listedAt", now}, {"lastSyncAt", now}, {"publishStep", ""},
                                         {"publishWatch", nullptr}}},
                             now);
    // The push left the task items in 等待平台; this is where they learn that the listing went live.
    settleItems(db, tenantId, listingId, tasks::kSucceeded, "上架成功", now);
    return true;
  }
  if (name == "reject") {
    if (l->state != "待审核" && l->state != "待发布") return false;
    const std::string reason = args.value("reason", "商品信息与账号不符");
    // The platform's reason is stored on the listing and repeated in the message of the waiting
    // task items.
    inventory::changeListing(db, tenantId, listingId, {.state = "审核被拒", .reason = reason, .fields = {{"lastSyncAt", now}}},
                             now);
    settleItems(db, tenantId, listingId, tasks::kFailed, "审核被拒：" + reason, now);
    return true;
  }
  if (name == "publish-step") {
    if (!panzhi || l->state != "待发布") return false;
    inventory::changeListingFields(db, tenantId, listingId, {{"publishStep", args.value("publishStep", "平台处理中")}}, now);
    return true;
  }
  if (name == "publish-timeout") {
    if (!panzhi || l->state != "待发布") return false;
    // Only the watch changes. The listing remains in 待发布, so a late approve or reject is still
    // accepted.
    inventory::changeListingFields(db, tenantId, listingId,
                                   {{"publishWatch", {{"status", "查询超时"}, {"message", "平台长时间未给出发布结果"}}}}, now);
    return true;
  }
  if (name == "trading" || name == "sold") {
    // A sale may come straight from 上架中 or by way of 交易中. Once the state is 已出售, neither event
    // applies any more.
    if (l->state != "上架中" && l->state != "交易中") return false;
    inventory::changeListing(db, tenantId, listingId, {.state = name == "sold" ? "已出售" : "交易中", .fields = {{"lastSyncAt", now}}},
                             now);
    return true;
  }
  if (name == "withdrawn") {
    if (l->state == "已撤下") return false;
    // The platform's own removal ends in 已下架, whereas withdraw, started by the company, ends in
    // 已撤下. Only the latter state refuses this event.
    inventory::changeListing(db, tenantId, listingId,
                             {.state = "已下架", .fields = {{"lastSyncAt", now}, {"platformMessage", "平台已下架该商品"}}}, now);
    return true;
  }
  return false;
}

namespace {

// The timed script of a normal run: a shown code is scanned some seconds later, the authorisation
// succeeds, then the platform approves or publishes.
constexpr std::int64_t kScanAfter = 8, kGrantAfter = 3, kApproveAfter = 6;

// Reads the open listings once, then moves those whose wait is over by a single step. For a code
// issued at second 100 the scan comes from 108; if it happens then, the authorisation follows from
// 111 and the approval from 117 at the earliest.
void advance(app::App& app, std::int64_t now) {
  struct Live {
    std::string tenant, id, state;
    json auth;
  };
  // Rows are copied out so that the read is finished before the writes below begin.
  std::vector<Live> live;
  app.db().read([&](store::Db& db) {
    auto st = query(db,
                    "SELECT tenant_id, id, state, auth FROM game_account_listings WHERE state IN ('待审核', '待发布') AND "
                    "withdrawn_at IS NULL AND auth IS NOT NULL LIMIT 200");
    while (st.executeStep())
      live.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                      json::parse(st.getColumn(3).getString(), nullptr, false)});
  });
  for (auto& l : live) {
    // The parse above does not throw on bad JSON but yields a discarded value; that is no object
    // either, so the listing is passed over.
    if (!l.auth.is_object()) continue;
    // Without a readable time the wait counts as 0 seconds, and the listing does not move by
    // itself.
    const auto at = util::parseIsoTime(l.auth.value("updatedAt", "")).value_or(now);
    const std::string s = l.auth.value("status", "");
    // Failed and manual authorisations match no branch, so they rest until a new code is issued.
    // The test for qrCode keeps a listing that has no code to show from being scanned.
    const std::string next = s == "待扫码" && l.auth.contains("qrCode") && now - at >= kScanAfter ? "scan"
                             : s == "授权中" && now - at >= kGrantAfter                          ? "auth-success"
                             : s == "授权成功" && now - at >= kApproveAfter                      ? "approve"
                                                                                                  : "";
    if (next.empty()) continue;
    // One write per listing. step reads the listing again and checks its state, so an entry that
    // has changed since the read can be refused, and that result is ignored.
    app.db().write([&](store::Db& db) { step(db, l.tenant, l.id, next, json::object(), now); });
  }
}

void testRoutes(app::Api& api) {
  const app::RouteOptions open{.auth = false};
  // { step, publishStep?, reason?, message? }: one step of the platform for a listing.
  api.post("/platforms/listings/{id}/step", open, [](app::Call& c) {
    const json& b = http::body::object(c.body());
    const std::string id = c.param("id"), name = http::body::str(b, "step");
    const auto now = c.app().clock().now();
    const bool done = c.app().db().write([&](store::Db& db) {
      // The path names only the listing, so its tenant is looked up here for step, which needs
      // both.
      auto st = query(db, "SELECT tenant_id FROM game_account_listings WHERE id = ?", id);
      if (!st.executeStep()) throw http::notFound("店铺记录不存在");
      // The whole body is passed on as the arguments, which is how reason, message and publishStep
      // reach the step that reads them.
      return step(db, st.getColumn(0).getString(), id, name, b, now);
    });
    if (!done) throw http::conflict("STEP_NOT_APPLICABLE", "该步骤不适用于店铺记录的当前状态");
    return http::Response::ok({{"ok", true}});
  });
  // { op: "push" | "delist" | "price", message? }: the store's next push, delist or price push fails.
  api.post("/platforms/stores/{id}/fail-next", open, [](app::Call& c) {
    const json& b = http::body::object(c.body());
    const std::string op = http::body::str(b, "op");
    // Price faults go to the table that pushPrice reads; push and delist faults go to memory,
    // where takeFault looks. A second fault for the same store and operation replaces the first,
    // so they do not queue up.
    if (op == "price") {
      const std::string message = http::body::optStr(b, "message").value_or("平台返回：改价过于频繁，请稍后再试");
      c.app().db().write([&](store::Db& db) {
        exec(db,
             "INSERT INTO sim_price_faults (store_id, message) VALUES (?, ?) ON CONFLICT (store_id) DO UPDATE SET "
             "message = excluded.message",
             c.param("id"), message);
      });
      return http::Response::ok({{"ok", true}});
    }
    if (op != "push" && op != "delist") throw http::invalidField("op", "应为 push、delist 或 price");
    auto& f = c.app().state<Faults>();
    std::lock_guard lock(f.mu);
    f.next[c.param("id") + "/" + op] =
        http::body::optStr(b, "message").value_or(op == "push" ? "平台返回：商品信息校验失败" : "平台返回：商品状态不允许下架");
    return http::Response::ok({{"ok", true}});
  });
}

// Works on single characters in one pass, so the & of an inserted entity is not escaped again:
// a<b&c becomes a&lt;b&amp;c. Bytes of multi-byte characters pass through unchanged.
std::string escapeHtml(const std::string& s) {
  std::string out;
  for (char ch : s) switch (ch) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += ch;
    }
  return out;
}

// Title and body go into the markup as they are, so callers must escape any text taken from a
// request first.
http::Response page(int status, const std::string& title, const std::string& body) {
  http::Response r;
  r.status = status;
  r.contentType = "text/html; charset=utf-8";
  r.body = "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>" +
           title + "</h1>" + body + "</body></html>";
  return r;
}

// The platform's own web pages, as far as the workbench links to them.
app::PageRoute platformPages(const std::string& code) {
  // The code is captured by value, because the handler is called long after the argument is gone.
  return {"/platforms/" + code, [code](app::App&, const http::Request& req, const std::string& rest) {
            const std::string name = platformName(code) + "（模拟平台）";
            if (rest.empty() || rest == "/") return page(200, name, "<p>卖家中心</p>");
            // The product page exists only for 盼之; the same path under the other platform gives
            // the 404 page.
            if (code == "panzhi" && rest == "/account/sellerDetails") {
              const std::string goods = req.queryValue("goodsNo").value_or("");
              return page(200, name + " · 商品详情", "<p>商品编号：" + escapeHtml(goods) + "</p><p>在此完成重新发布、重新提交账号密码或人工处理。</p>");
            }
            return page(404, name, "<p>页面不存在</p>");
          }};
}

}  // namespace

app::Module module() {
  app::Module m;
  m.name = "platforms_sim";
  m.pages = {platformPages("pangxie"), platformPages("panzhi")};
  m.migrations = [](store::Migrations& mig) {
    mig.add("platforms_sim", 1, "CREATE TABLE sim_price_faults (store_id TEXT PRIMARY KEY, message TEXT NOT NULL);");
  };
  // Registered while the module is being built, so inventory can push prices through a function
  // pointer it was handed and need not include this module.
  inventory::setQuotePusher(pushPrice);
  m.testRoutes = testRoutes;
  m.jobs = [](app::Jobs& jobs) {
    // under the test control the platforms move only when told
    if (jobs.app().config().testControl) return;
    // Each run passes its own time to advance, so all listings in a run are measured against the
    // same moment.
    jobs.every("platforms-sim", 2, [](app::JobRun& r) { advance(r.app, r.now); });
  };
  return m;
}

}  // namespace qc::platforms_sim
