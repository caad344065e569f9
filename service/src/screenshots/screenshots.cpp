/*
 * Keeps pictures of game accounts as files in a per-tenant folder with a database row for each,
 * and runs the short-lived uploads through which a phone hands pictures to a desktop user. A
 * picture in a request passes readImage, then addImage stores its file and row and refreshes the
 * count and cover kept on the account. Phone pictures take another path: they wait as blobs in
 * phone_upload_items until the desktop polls for them, and reach no account on the way. Code that
 * adds, deletes or reorders screenshot rows has to end with refreshAccount in the same write, or
 * the account's summary goes stale.
 */
#include "screenshots/screenshots.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sodium.h>

#include <algorithm>

#include "catalogue/images.h"
#include "operator/entitlements.h"
#include "http/fields.h"
#include "inventory/accounts.h"
#include "inventory/states.h"
#include "screenshots/usage.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::screenshots {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;

namespace {

// The purposes a user can fill by slot. "game" and "attribute" are accepted beside them by
// editablePurpose and uploadablePurpose, so a new slot goes here and a purpose outside the slots
// goes there.
const std::vector<std::string_view> kSlots = {"cover", "product_detail", "wallet", "payment",
                                              "identity", "pay_real_name", "internal"};
// Purposes where addImage replaces instead of appending. "product_detail" and "internal" are slots
// too but may hold several images, so they are left out here.
const std::vector<std::string_view> kSingle = {"cover", "wallet", "payment", "identity", "pay_real_name"};

bool in(const std::vector<std::string_view>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// An empty listing_id means the picture belongs to no listing. phone_uploads keeps just the hash
// of the token, and its items hang on the upload by ON DELETE CASCADE, which is why the code below
// deletes uploads without naming their items.
const char* migration() {
  return R"SQL(
CREATE TABLE account_screenshots (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  account_id TEXT NOT NULL,
  purpose TEXT NOT NULL,
  listing_id TEXT NOT NULL DEFAULT '',
  file TEXT NOT NULL,
  mime TEXT NOT NULL,
  sort_order INTEGER NOT NULL,
  created_by TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE INDEX account_screenshots_account ON account_screenshots(tenant_id, account_id, sort_order);
CREATE TABLE phone_uploads (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL,
  token_hash TEXT NOT NULL UNIQUE,
  label TEXT NOT NULL,
  purpose TEXT NOT NULL,
  received INTEGER NOT NULL DEFAULT 0,
  delivered INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE TABLE phone_upload_items (
  upload_id TEXT NOT NULL REFERENCES phone_uploads(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  purpose TEXT NOT NULL,
  mime TEXT NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY (upload_id, seq)
);
)SQL";
}

std::string base64(std::string_view bytes) {
  // sodium counts the terminating NUL in this length: 3 bytes need 4 characters, so 5 are reserved
  // and the last is cut off again below.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> fromBase64(std::string_view text) {
  // Decoded size is at most 3/4 of the text; refuse oversized text before allocating for it.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  // Given an end pointer, sodium stops at the first character it can't read and may still report
  // success, so `end` must also reach the end of the text. Line breaks are skipped; without the
  // second check, valid Base64 followed by junk would pass as a shortened image.
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\r\n",
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  // The buffer was sized for the worst case; `len` is what was really decoded, less where there
  // was padding or line breaks.
  out.resize(len);
  return out;
}

// The same token gives the same hash, so an upload can be looked up by equality on the unique
// token_hash column without the token itself being stored.
std::string tokenHash(const std::string& token) { return util::sha256Hex(token); }

// The tenant's folder in the file store.
std::string fileDir(const std::string& tenantId) { return "screenshots/" + tenantId; }

// What the checks and the summary need from an account row: `rid` addresses the row in
// setScreenshotSummary, `createdBy` and `voided` decide whether it may be edited.
struct Account {
  std::int64_t rid;
  bool voided;
  std::string createdBy;
};

Account needAccount(store::Db& db, const std::string& tenantId, const std::string& accountId) {
  auto st = query(db, "SELECT rid, account_status, created_by FROM game_accounts WHERE tenant_id = ? AND id = ?",
                  tenantId, accountId);
  if (!st.executeStep()) throw http::notFound("账号不存在或已被删除");
  return {st.getColumn(0).getInt64(), st.getColumn(1).getString() == inventory::states::kVoid, st.getColumn(2).getString()};
}

// Screenshots change with the same rule as the account itself: an administrator or its creator.
Account needEditableAccount(Call& c, store::Db& db) {
  // Meant to run inside the caller's write, so the checks and the change see the same data. Their
  // order decides which refusal is shown: a missing account comes before a foreign one, and a
  // foreign one before a voided one.
  operator_::requireFeature(db, c.tenantId(), operator_::Feature::Screenshots);
  auto a = needAccount(db, c.tenantId(), c.param("id"));
  const auto& p = c.principal();
  if (!p.isAdmin && a.createdBy != p.userId) throw http::forbidden("只能修改自己录入的账号的截图");
  if (a.voided) throw http::conflict("ACCOUNT_VOIDED", "作废号不能修改截图");
  return a;
}

// The list shows the count and the cover from the account row itself.
void refreshAccount(store::Db& db, const std::string& tenantId, const std::string& accountId, std::int64_t rid) {
  // Recounts from the rows instead of adjusting the old figure, so it gives the right summary
  // after an insert, a delete or a reorder alike, provided it runs after that change.
  std::int64_t count = 0;
  std::string cover;
  auto st = query(db, "SELECT id, purpose FROM account_screenshots WHERE tenant_id = ? AND account_id = ? "
                      "ORDER BY sort_order, rowid", tenantId, accountId);
  while (st.executeStep()) {
    ++count;
    // The first cover in sort order wins; rowid settles equal positions. Without a cover the id
    // stays empty and is handed on like that.
    if (cover.empty() && st.getColumn(1).getString() == "cover") cover = st.getColumn(0).getString();
  }
  inventory::setScreenshotSummary(db, rid, count, cover);
}

// A snapshot of one phone_uploads row. `received` counts pictures taken in from the phone,
// `delivered` is the highest sequence number the desktop's last poll reached.
struct Upload {
  std::string id, tenantId, userId, label, purpose;
  std::int64_t received = 0, delivered = 0, expiresAt = 0;
};

// Reads by position, so the indexes here have to follow the column order of kUploadColumns.
std::optional<Upload> readUpload(store::Statement& st) {
  if (!st.executeStep()) return std::nullopt;
  Upload u;
  u.id = st.getColumn(0).getString();
  u.tenantId = st.getColumn(1).getString();
  u.userId = st.getColumn(2).getString();
  u.label = st.getColumn(3).getString();
  u.purpose = st.getColumn(4).getString();
  u.received = st.getColumn(5).getInt64();
  u.delivered = st.getColumn(6).getInt64();
  u.expiresAt = st.getColumn(7).getInt64();
  return u;
}
// Ends with a space because callers append their WHERE clause directly.
const char* kUploadColumns = "SELECT id, tenant_id, user_id, label, purpose, received, delivered, expires_at FROM phone_uploads ";

const char* kGone = "二维码已失效，请在电脑上重新打开「手机扫码上传」";

// The caller's own live phone upload; anything else (another user's, expired, deleted) is absent.
Upload ownUpload(Call& c, store::Db& db) {
  auto st = query(db, std::string(kUploadColumns) + "WHERE id = ? AND tenant_id = ? AND user_id = ?", c.param("id"),
                  c.tenantId(), c.principal().userId);
  auto u = readUpload(st);
  // An expired row can still be in the table, since expired ones are purged when the next upload
  // is created; the time is therefore checked on each lookup. An upload is already gone in the
  // very second it expires.
  if (!u || u->expiresAt <= c.app().clock().now()) throw http::notFound(kGone);
  return *u;
}

Upload uploadByToken(Call& c, store::Db& db) {
  const std::string token = c.param("token");
  // Bounds the text from the path before it is hashed. A malformed, unknown or expired token gets
  // the same answer, so the reply doesn't tell which it was.
  if (token.empty() || token.size() > 128) throw http::notFound(kGone);
  auto st = query(db, std::string(kUploadColumns) + "WHERE token_hash = ?", tokenHash(token));
  auto u = readUpload(st);
  if (!u || u->expiresAt <= c.app().clock().now()) throw http::notFound(kGone);
  return *u;
}

std::string phoneTarget(const json& body) {
  // Checks against editablePurpose, so "attribute" is refused here although the desktop's own
  // upload route accepts it.
  const std::string purpose = http::body::str(body, "purpose");
  if (!editablePurpose(purpose)) throw http::fields::invalid("目标栏位无效，请重新选择");
  return purpose;
}

// At most this many images go out in one poll answer; the rest follow on the next poll.
constexpr int kItemsPerPoll = 4;

void routes(app::Api& api) {
  const app::RouteOptions view{.permission = "account.view", .workspace = app::Workspace::Tenant};
  const app::RouteOptions edit{.permission = "account.screenshots", .workspace = app::Workspace::Tenant};
  app::RouteOptions upload = edit;
  upload.maxBody = 8 << 20;  // 5 MiB of image as Base64 in JSON

  api.get("/game-accounts/{id}/screenshots/{screenshotId}", view, [](Call& c) {
    // The account is looked up first so that a missing account and a missing picture give
    // different messages. Only the file name and type leave the read; the file is loaded after it
    // ends.
    auto row = c.app().db().read([&](store::Db& db) {
      needAccount(db, c.tenantId(), c.param("id"));
      auto st = query(db, "SELECT file, mime FROM account_screenshots WHERE tenant_id = ? AND account_id = ? AND id = ?",
                      c.tenantId(), c.param("id"), c.param("screenshotId"));
      if (!st.executeStep()) throw http::notFound("截图不存在或已被删除");
      return std::make_pair(st.getColumn(0).getString(), st.getColumn(1).getString());
    });
    const auto bytes = c.app().files().get(fileDir(c.tenantId()) + "/" + row.first);
    if (!bytes) throw http::notFound("截图文件已丢失，请删除后重新上传");
    return Response::ok({{"data", base64(*bytes)}, {"mimeType", row.second}});
  });

  api.post("/game-accounts/{id}/screenshots", upload, [](Call& c) {
    const std::string purpose = http::body::str(c.body(), "purpose");
    if (!uploadablePurpose(purpose)) throw http::fields::invalid("该类截图由业务流程生成，不能上传");
    const Image image = readImage(c.body());
    // The image was decoded and checked before the write begins, so a bad picture never opens a
    // transaction.
    const std::string id = c.app().db().write([&](store::Db& db) {
      needEditableAccount(c, db);
      return addImage(c.app(), db, c.tenantId(), c.param("id"), purpose, image, c.principal().userId);
    });
    c.audit("account.screenshot.add", c.param("id"), {{"screenshotId", id}, {"purpose", purpose}});
    return Response::created({{"id", id}});
  });

  api.del("/game-accounts/{id}/screenshots/{screenshotId}", edit, [](Call& c) {
    const std::string file = c.app().db().write([&](store::Db& db) {
      auto acc = needEditableAccount(c, db);
      auto st = query(db, "SELECT file, purpose FROM account_screenshots WHERE tenant_id = ? AND account_id = ? AND id = ?",
                      c.tenantId(), c.param("id"), c.param("screenshotId"));
      if (!st.executeStep()) throw http::notFound("截图不存在或已被删除");
      const std::string f = st.getColumn(0).getString();
      // Purposes outside the uploadable ones can't be added through the upload route, and for the
      // same reason they can't be deleted here.
      if (!uploadablePurpose(st.getColumn(1).getString()))
        throw http::conflict("SCREENSHOT_LOCKED", "业务流程生成的截图不可删除");
      // The id alone is enough: the query above already tied it to this tenant and account within
      // the same write.
      exec(db, "DELETE FROM account_screenshots WHERE id = ?", c.param("screenshotId"));
      refreshAccount(db, c.tenantId(), c.param("id"), acc.rid);
      return f;
    });
    // The file goes after the write has returned. Removing it earlier could leave a row pointing
    // to nothing if the write were rolled back.
    c.app().files().remove(fileDir(c.tenantId()) + "/" + file);
    c.audit("account.screenshot.delete", c.param("id"), {{"screenshotId", c.param("screenshotId")}});
    return Response::noContent();
  });

  api.post("/game-accounts/{id}/screenshots/order", edit, [](Call& c) {
    c.audit("account.screenshot.order", c.param("id"));
    // A missing `ids` becomes a null value, which fails the array check below and gets the same
    // message as a wrong type.
    const json& ids = http::body::object(c.body()).contains("ids") ? c.body()["ids"] : json();
    if (!ids.is_array()) throw http::fields::invalid("截图顺序格式不正确");
    std::vector<std::string> wanted;
    for (auto& v : ids) {
      if (!v.is_string()) throw http::fields::invalid("截图顺序格式不正确");
      wanted.push_back(v.get<std::string>());
    }
    c.app().db().write([&](store::Db& db) {
      auto acc = needEditableAccount(c, db);
      std::vector<std::string> current;
      auto st = query(db, "SELECT id FROM account_screenshots WHERE tenant_id = ? AND account_id = ?", c.tenantId(),
                      c.param("id"));
      while (st.executeStep()) current.push_back(st.getColumn(0).getString());
      // Sorted copies compare the two lists regardless of order while `wanted` keeps the requested
      // one. The ids must match exactly, duplicates included: with a and b stored, a request for
      // b, b is refused, as is one that leaves out a.
      auto a = current, b = wanted;
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      if (a != b) throw http::conflict("SCREENSHOTS_CHANGED", "截图已有变动，请刷新后重试");
      // Positions start at 1, because addImage reads 0 as "no position found yet". The comparison
      // above has proved that these ids belong to the account.
      for (std::size_t i = 0; i < wanted.size(); ++i)
        exec(db, "UPDATE account_screenshots SET sort_order = ? WHERE id = ?", static_cast<std::int64_t>(i + 1),
             wanted[i]);
      refreshAccount(db, c.tenantId(), c.param("id"), acc.rid);
    });
    return Response::noContent();
  });

  api.post("/phone-uploads", edit, [](Call& c) {
    const std::string label = http::fields::text(http::body::object(c.body()), {"label", "上传说明"}).value_or("");
    if (util::utf8Length(label) > 60) throw http::fields::invalid("上传说明不能超过 60 个字");
    const std::string purpose = phoneTarget(c.body());
    const std::string id = "pu_" + util::randomHex(12);
    const std::string token = util::randomToken(24);  // 192 bits
    const std::int64_t now = c.app().clock().now();
    c.app().db().write([&](store::Db& db) {
      // Clears expired uploads of all tenants, not just the caller's; creating an upload is the
      // one place where this happens.
      exec(db, "DELETE FROM phone_uploads WHERE expires_at <= ?", now);
      exec(db,
           "INSERT INTO phone_uploads (id, tenant_id, user_id, token_hash, label, purpose, created_at, expires_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
           id, c.tenantId(), c.principal().userId, tokenHash(token), label, purpose, now, now + kPhoneUploadSeconds);
    });
    // The token appears in this answer and nowhere later, since the row holds its hash. lanHosts
    // may be empty when the service listens on loopback only, and publicUrl is present only if
    // configured.
    json answer = {{"id", id},
                   {"token", token},
                   {"lanHosts", lanHosts(c.app().config().host)},
                   {"expiresAt", util::isoTime(now + kPhoneUploadSeconds)}};
    if (!c.app().config().publicUrl.empty()) answer["publicUrl"] = c.app().config().publicUrl;
    return Response::created(answer);
  });

  api.get("/phone-uploads/{id}", edit, [](Call& c) {
    // A write although the request is a GET, because the poll records how far delivery has come.
    return c.app().db().write([&](store::Db& db) {
      const Upload u = ownUpload(c, db);
      // The caller says how many it already holds; an answer lost on the way is sent again.
      std::int64_t after = u.delivered;
      if (auto a = c.query("after")) {
        try {
          after = std::stoll(*a);
        } catch (...) {
          throw http::fields::invalid("after 必须是非负整数");
        }
        if (after < 0) throw http::fields::invalid("after 必须是非负整数");
      }
      json items = json::array();
      // Starts at `after` so that an empty poll leaves the position where the caller put it. With
      // 6 pictures received and after=0, this answer carries 1 to 4 and ends at 4; the next poll
      // with after=4 carries 5 and 6.
      std::int64_t last = after;
      auto st = query(db, "SELECT seq, purpose, mime, data FROM phone_upload_items WHERE upload_id = ? AND seq > ? "
                          "ORDER BY seq LIMIT ?", u.id, after, kItemsPerPoll);
      while (st.executeStep()) {
        last = st.getColumn(0).getInt64();
        const auto blob = st.getColumn(3);
        // Sequence numbers start at 1 while the caller gets an index from 0, so the value to send
        // as `after` is the last index plus one.
        items.push_back({{"index", last - 1},
                         {"purpose", st.getColumn(1).getString()},
                         {"mimeType", st.getColumn(2).getString()},
                         {"data", base64(std::string_view(static_cast<const char*>(blob.getBlob()),
                                                          static_cast<std::size_t>(blob.getBytes())))}});
      }
      // This is the default position for a poll without `after`. Items stay in the table after
      // delivery, which is what lets a smaller `after` fetch them again.
      exec(db, "UPDATE phone_uploads SET delivered = ? WHERE id = ?", last, u.id);
      return Response::ok({{"received", u.received}, {"items", items}});
    });
  });

  api.del("/phone-uploads/{id}", edit, [](Call& c) {
    c.app().db().write([&](store::Db& db) {
      // The owner is part of the condition, so another user's upload counts as not found. An
      // expired row that is still there can be deleted too.
      const int n = exec(db, "DELETE FROM phone_uploads WHERE id = ? AND tenant_id = ? AND user_id = ?", c.param("id"),
                         c.tenantId(), c.principal().userId);
      if (n == 0) throw http::notFound(kGone);
    });
    return Response::noContent();
  });

  // The phone's page: no sign-in, the token alone grants sending pictures to this one upload.
  const app::RouteOptions open{.auth = false};
  app::RouteOptions openUpload = open;
  // Same limit as the desktop's upload: 5 MiB make 6,990,508 Base64 characters, which fit in
  // 8,388,608 bytes together with the other fields.
  openUpload.maxBody = 8 << 20;
  openUpload.replayable = false;

  api.get("/public/phone-uploads/{token}", open, [](Call& c) {
    const Upload u = c.app().db().read([&](store::Db& db) { return uploadByToken(c, db); });
    return Response::ok({{"label", u.label}, {"purpose", u.purpose}, {"expiresAt", util::isoTime(u.expiresAt)}});
  });

  api.post("/public/phone-uploads/{token}", openUpload, [](Call& c) {
    // The phone names a purpose with each picture; the one stored on the upload is only reported
    // to the phone by the GET above and isn't enforced here.
    const std::string purpose = phoneTarget(c.body());
    const Image image = readImage(c.body());
    const std::int64_t received = c.app().db().write([&](store::Db& db) {
      // Looked up inside the write, so the expiry, the count and the sequence number all come from
      // the state that the insert builds on.
      const Upload u = uploadByToken(c, db);
      // `received` is never lowered, so the limit covers the whole life of the upload and polling
      // frees no room. The 30th picture is taken at received = 29; the next is refused.
      if (u.received >= kPhoneUploadMaxImages)
        throw http::conflict("PHONE_UPLOAD_FULL", "本次最多上传 " + std::to_string(kPhoneUploadMaxImages) +
                                                      " 张，请在电脑上重新打开「手机扫码上传」");
      auto st = store::Statement(db, "INSERT INTO phone_upload_items (upload_id, seq, purpose, mime, data) "
                                      "VALUES (?, ?, ?, ?, ?)");
      st.bind(1, u.id);
      // The next number after those received, which keeps the sequence free of gaps and unique
      // within the upload, as the primary key demands.
      st.bind(2, static_cast<int64_t>(u.received + 1));
      st.bind(3, purpose);
      st.bind(4, image.mime);
      st.bind(5, image.bytes.data(), static_cast<int>(image.bytes.size()));
      st.exec();
      // Must go together with the insert: if the count lagged behind, the next picture would get a
      // sequence number already in use.
      exec(db, "UPDATE phone_uploads SET received = received + 1 WHERE id = ?", u.id);
      return u.received + 1;
    });
    return Response::created({{"received", received}});
  });
}

}  // namespace

bool editablePurpose(std::string_view p) { return p == "game" || in(kSlots, p); }
bool uploadablePurpose(std::string_view p) { return p == "attribute" || editablePurpose(p); }
bool singlePurpose(std::string_view p) { return in(kSingle, p); }

Image readImage(const json& body) {
  const std::string mime = http::body::str(body, "mimeType");
  if (mime != "image/png" && mime != "image/jpeg" && mime != "image/webp")
    throw http::fields::invalid("只支持 PNG、JPEG 或 WebP 图片");
  const std::string data = http::body::str(body, "data");
  // Limits the text before anything is decoded. It allows 1,747,627 groups of 4 characters, enough
  // for 5 MiB, plus 1024 for line breaks; the exact limit is checked on the decoded bytes below.
  if (data.size() > (kMaxImageBytes / 3 + 1) * 4 + 1024) throw http::fields::invalid("图片不能超过 5 MB");
  auto bytes = fromBase64(data);
  if (!bytes || bytes->empty()) throw http::fields::invalid("图片数据无法读取");
  if (bytes->size() > kMaxImageBytes) throw http::fields::invalid("图片不能超过 5 MB");
  // The type is judged from the content and must equal the declared one, since the declared type
  // goes on to choose the file extension and is sent back with the picture.
  auto sniffed = catalogue::sniffImage(*bytes);
  if (!sniffed) throw http::fields::invalid("文件内容不是 PNG、JPEG 或 WebP 图片");
  if (sniffed->mime != mime) throw http::fields::invalid("图片内容与声明的类型不符");
  // What gets stored is the result of storableImage, not the decoded bytes, so later size checks
  // count that result.
  auto picture = catalogue::storableImage(*bytes, *sniffed);
  if (!picture) throw http::fields::invalid("图片含有图片以外的内容，请重新导出图片后上传");
  return {std::move(*picture), mime};
}

json listForAccount(store::Db& db, const std::string& tenantId, const std::string& accountId) {
  json out = json::array();
  auto st = query(db, "SELECT id, purpose, listing_id FROM account_screenshots WHERE tenant_id = ? AND account_id = ? "
                      "ORDER BY sort_order, rowid", tenantId, accountId);
  while (st.executeStep()) {
    json s = {{"id", st.getColumn(0).getString()}, {"purpose", st.getColumn(1).getString()}};
    // The key is left out when there is no listing, so readers test for its presence rather than
    // for an empty string.
    if (!st.getColumn(2).getString().empty()) s["listingId"] = st.getColumn(2).getString();
    out.push_back(std::move(s));
  }
  return out;
}

std::string addImage(app::App& app, store::Db& db, const std::string& tenantId, const std::string& accountId,
                     const std::string& purpose, const Image& image, const std::string& actorId,
                     const std::string& listingId) {
  // Expects to run inside the caller's write. It checks that the account exists but not who may
  // edit it; routes call needEditableAccount first.
  const auto acc = needAccount(db, tenantId, accountId);
  operator_::checkStorageRoom(app, db, tenantId, static_cast<std::int64_t>(image.bytes.size()));
  const std::string id = "ss_" + util::randomHex(12);
  // readImage lets three types through, so for its images the last branch means JPEG.
  const std::string ext = image.mime == "image/png" ? ".png" : image.mime == "image/webp" ? ".webp" : ".jpg";
  const std::string file = id + ext;
  const std::string dir = fileDir(tenantId);

  // 0 stands for "no position yet", which works because stored positions start at 1.
  std::int64_t order = 0;
  std::vector<std::string> oldFiles;
  if (singlePurpose(purpose)) {
    auto st = query(db, "SELECT id, file, sort_order FROM account_screenshots WHERE tenant_id = ? AND account_id = ? "
                        "AND purpose = ? ORDER BY sort_order", tenantId, accountId, purpose);
    while (st.executeStep()) {
      // The replacement inherits the position of the first image it replaces: a wallet picture at
      // 3 is followed by a new one at 3, and the others don't move.
      if (order == 0) order = st.getColumn(2).getInt64();
      oldFiles.push_back(st.getColumn(1).getString());
    }
    exec(db, "DELETE FROM account_screenshots WHERE tenant_id = ? AND account_id = ? AND purpose = ?", tenantId,
         accountId, purpose);
  }
  // Nothing was replaced, so the image goes to the end: after a highest position of 4 it gets 5,
  // and the first image of an account gets 1.
  if (order == 0) {
    auto st = query(db, "SELECT COALESCE(MAX(sort_order), 0) + 1 FROM account_screenshots WHERE tenant_id = ? AND "
                        "account_id = ?", tenantId, accountId);
    st.executeStep();
    order = st.getColumn(0).getInt64();
  }
  // The file is written before its row, so a failing put ends the call before a row can name a
  // file that isn't there.
  app.files().put(dir + "/" + file, image.bytes);
  try {
    exec(db,
         "INSERT INTO account_screenshots (id, tenant_id, account_id, purpose, listing_id, file, mime, sort_order, "
         "created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         id, tenantId, accountId, purpose, listingId, file, image.mime, order, actorId, app.clock().now());
    refreshAccount(db, tenantId, accountId, acc.rid);
  } catch (...) {
    // The file store takes no part in the database's rollback, so the new file has to be removed
    // by hand before the error goes on.
    app.files().remove(dir + "/" + file);
    throw;
  }
  // The replaced files go only once the new row is written; a failed commit later leaves an
  // orphan file at worst, never a row without its file.
  for (auto& f : oldFiles) app.files().remove(dir + "/" + f);
  return id;
}

std::vector<std::string> removeImages(store::Db& db, const std::string& tenantId, const std::string& accountId,
                                      const std::string& purpose) {
  const auto acc = needAccount(db, tenantId, accountId);
  // The names are collected before the delete, as the rows are their only record. An account
  // without images of this purpose gives an empty list.
  std::vector<std::string> files;
  auto st = query(db, "SELECT file FROM account_screenshots WHERE tenant_id = ? AND account_id = ? AND purpose = ?",
                  tenantId, accountId, purpose);
  while (st.executeStep()) files.push_back(st.getColumn(0).getString());
  exec(db, "DELETE FROM account_screenshots WHERE tenant_id = ? AND account_id = ? AND purpose = ?", tenantId, accountId,
       purpose);
  refreshAccount(db, tenantId, accountId, acc.rid);
  return files;
}

std::vector<std::string> lanHosts(const std::string& listenHost) {
  std::vector<std::string> out;
  // A service bound to loopback can't be reached from a phone, so there is no host to offer.
  if (listenHost == "127.0.0.1" || listenHost == "localhost" || listenHost == "::1" || listenHost == "[::1]" ||
      listenHost.rfind("127.", 0) == 0)
    return out;
  // Bound to one particular host, the service answers there alone. Only the wildcard addresses go
  // on to list the machine's interfaces.
  if (listenHost != "0.0.0.0" && listenHost != "::" && listenHost != "[::]") {
    out.push_back(listenHost);
    return out;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface may come without an address, so the pointer is tested before its family. Only
    // IPv4 is offered, even when the service listens on the IPv6 wildcard.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    char buf[INET_ADDRSTRLEN] = {};
    auto* sin = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
    if (!inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) continue;
    // Keeps the order of the interfaces and drops an address that appears twice.
    if (std::find(out.begin(), out.end(), buf) == out.end()) out.emplace_back(buf);
  }
  freeifaddrs(list);
  return out;
}

app::Module module() {
  app::Module m;
  m.name = "screenshots";
  // Hooks addUsage into the identity, so that screenshot files count towards the tenant's reported
  // storage.
  m.identityFields = addUsage;
  m.migrations = [](store::Migrations& mig) { mig.add("screenshots", 1, migration()); };
  m.routes = routes;
  return m;
}

}  // namespace qc::screenshots
