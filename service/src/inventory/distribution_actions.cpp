// The actions on one listing: the retried automatic withdrawal, relisting, the QR authorisation,
// the publish re-query and the listing images.
#include "inventory/distribution.h"
#include "inventory/handlers.h"
#include "platforms_sim/sim.h"
#include "screenshots/screenshots.h"
#include "tasks/tasks.h"
#include "util/clock.h"

namespace qc::inventory {

using app::Call;
using http::Response;
using store::query;

namespace {

// True only for a real JSON boolean; an absent key, null, 1 or "true" all read as false.
bool isTrue(const json& j, const char* key) { return j.is_object() && j.contains(key) && j[key].is_boolean() && j[key].get<bool>(); }
// Gives "" for an absent key, null or a value of another type, so a caller cannot tell these from
// a stored empty text. It also accepts a j that is null, as when a listing holds a null `auth`.
std::string text(const json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// Whether the listing waits for a step of the seller on the platform (a scan, a verification).
bool needsPlatformStep(const json& l) {
  // The presence of the key decides, not its value; `listingAction` tests withdrawal the same way.
  const bool withdrawn = l.contains("withdrawnAt");
  const std::string channel = text(l, "channelId"), external = text(l, "externalId");
  // The one case that waits before the platform has given an external id: a publish authorisation
  // still to be scanned. Every later case needs that id.
  if (channel == "pangxie" && external.empty() && !withdrawn && text(l.value("auth", json::object()), "kind") == "publish")
    return true;
  if (external.empty() || withdrawn) return false;
  if (channel == "panzhi") return text(l, "syncStatus") == "待发布" && text(l, "publishStep") != "平台处理中";
  if (channel == "pangxie") return text(l, "syncStatus") == "待审核";
  return false;
}

// Always throws, so code after a failed condition can rely on the condition holding.
void refuse(const std::string& message) { throw http::conflict("LISTING_ACTION_REFUSED", message); }

}  // namespace

Response listingAction(Call& c) {
  const std::string accountId = c.param("id"), listingId = c.param("listingId"), action = c.param("action");
  const bool withdraw = action == "delist";
  // Every action but the withdrawal needs the create permission, even the status query. An unknown
  // action is also tested for it, so without the permission it answers forbidden and not "not
  // found".
  if (!c.can(withdraw ? "account.listing-withdraw" : "account.listing-create")) throw http::forbidden();
  const std::string tenantId = c.tenantId();
  const auto now = c.app().clock().now();
  auto& app = c.app();
  // a failed withdrawal keeps its error on the listing: the write commits, then the answer says so
  std::string delistFailure;
  auto answer = app.db().write([&](store::Db& db) -> Response {
    auto ref = listingRef(db, tenantId, listingId);
    // A listing of the same tenant under another account gets the same answer as a missing one.
    if (!ref || ref->accountId != accountId) throw http::notFound("店铺记录不存在或已被删除");
    json l = listingJson(db, tenantId, listingId);
    const bool withdrawn = l.contains("withdrawnAt");
    if (action == "delist") {
      if (!isTrue(l, "pendingWithdrawal")) refuse("该店铺记录无需下架");
      const auto o = platforms_sim::withdraw(app, db, tenantId, listingId, "出售后自动下架", now);
      if (!o.ok) delistFailure = o.message;
      return Response::ok(listingJson(db, tenantId, listingId));
    }
    if (action == "relist") {
      if (!withdrawn) refuse("店铺记录未撤下，无需重新上架");
      // The null clears `withdrawnAt`; while that key stays, `needsPlatformStep` is false and a
      // relist would be accepted again. The task is created in the same write as the new state.
      changeListing(db, tenantId, listingId,
                    {.state = "待推送", .fields = {{"relistError", ""}, {"withdrawnAt", nullptr}, {"withdrawReason", ""}}}, now);
      tasks::createTask(db,
                        {.tenantId = tenantId, .type = "上架", .createdBy = operatorOf(c),
                         .items = {{.accountId = accountId, .storeId = ref->storeId, .listingId = listingId,
                                    .reason = "重新上架", .relist = true}}},
                        now);
      return Response::ok(listingJson(db, tenantId, listingId));
    }
    if (action == "sync-images") {
      if (ref->channelId != "pangxie") refuse("仅螃蟹店铺可同步上架图");
      // the pictures already kept for this listing are the platform's first ones; only newer ones are saved
      const auto images = platforms_sim::listingImages(db, tenantId, listingId);
      // The count of kept pictures is used as the index of the first new one. With 3 kept and 5 on
      // the platform, indexes 3 and 4 are saved and the answer is total 5, saved 2. This holds
      // only while the platform list keeps its order and grows at the end.
      std::int64_t kept = 0;
      {
        auto st = query(db,
                        "SELECT COUNT(*) FROM account_screenshots WHERE tenant_id = ? AND account_id = ? AND purpose = "
                        "'platform_profile' AND listing_id = ?",
                        tenantId, accountId, listingId);
        if (st.executeStep()) kept = st.getColumn(0).getInt64();
      }
      std::int64_t saved = 0;
      // When as many or more are kept than the platform lists, the loop does not run and saved
      // stays 0.
      for (std::size_t i = static_cast<std::size_t>(kept); i < images.size(); ++i) {
        screenshots::addImage(app, db, tenantId, accountId, "platform_profile", {images[i], "image/png"},
                              c.principal().userId, listingId);
        ++saved;
      }
      return Response::ok({{"total", images.size()}, {"saved", saved}, {"failed", 0}, {"message", ""}});
    }
    if (action == "publish-recheck") {
      // Only a query that timed out can be restarted. The new status is no longer that one, so a
      // second request right after is refused.
      if (withdrawn || text(l.value("publishWatch", json::object()), "status") != "查询超时") refuse("发布结果无需重新查询");
      changeListingFields(db, tenantId, listingId, {{"publishWatch", {{"status", "查询中"}, {"message", "已重新开始自动查询"}}}},
                          now);
      return Response::ok(listingJson(db, tenantId, listingId));
    }
    if (action == "auth" || action == "auth-status" || action == "auth-restart") {
      if (!needsPlatformStep(l)) refuse("该店铺记录当前无需扫码授权");
      const json auth = l.value("auth", json::object());
      const std::string status = text(auth, "status");
      const auto expires = util::parseIsoTime(text(auth, "qrExpiresAt"));
      // Only a code still waiting for its scan can expire. A missing or unreadable expiry counts
      // as expired, and so does one equal to now.
      const bool expired = status == "待扫码" && (!expires || *expires <= now);
      // Opening the authorisation issues a code when there is none yet, when the last try failed
      // or needs manual handling, or when the code ran out; a code that is still valid is shown
      // again.
      const bool fresh = action == "auth" && (status.empty() || status == "授权失败" || status == "需人工处理" || expired);
      // 螃蟹 renews an expired code by itself; 盼之 only when the seller asks again
      const bool renew = fresh || (action == "auth-status" && expired && ref->channelId != "panzhi") ||
                         (action == "auth-restart" && ref->channelId == "panzhi" && status != "授权中" && status != "授权成功");
      // Stands before the code is issued, so a refused restart changes nothing.
      if (action == "auth-restart" && ref->channelId != "panzhi") refuse("仅盼之支持重新获取二维码");
      if (renew) platforms_sim::issueCode(db, tenantId, listingId, now);
      // Read again after `issueCode`, since `l` still holds the listing from before the new code.
      return Response::ok(listingJson(db, tenantId, listingId));
    }
    throw http::notFound("不支持的店铺记录操作");
  });
  // Thrown only after the write has returned; thrown inside, it would undo the error kept on the
  // listing.
  if (!delistFailure.empty()) throw http::ApiError(502, "PLATFORM_FAILED", "下架失败：" + delistFailure);
  return answer;
}

}  // namespace qc::inventory
