// The trading platforms and their sync accounts, as the operator runs them.
#include <string>

#include "app/audit.h"
#include "channels/channels.h"
#include "channels/routes.h"
#include "http/fields.h"
#include "util/encoding.h"

namespace qc::channels {

using app::Call;
using http::json;
using http::Response;
using http::fields::Field;
using store::exec;
using store::query;

namespace {

// Reads columns by position, so it works only on a statement that selects kChannelCols in that
// order. The id is sent twice, as id and as code, because the platform's code is its row id.
// Enabled is true for a stored 1 and false for other numbers.
template <class Row>
json channelJson(Row& st) {
  return {{"id", st.getColumn(0).getString()},       {"code", st.getColumn(0).getString()},
          {"name", st.getColumn(1).getString()},     {"iconUrl", st.getColumn(2).getString()},
          {"loginUrl", st.getColumn(3).getString()}, {"enabled", st.getColumn(4).getInt64() == 1}};
}
// The order here is what channelJson's column numbers refer to. A new column goes at the end, or
// those numbers have to move with it.
const char* kChannelCols = "id, name, icon_url, login_url, enabled";

// Serves both as the existence check before a write and as the reader of the answer after it. The
// exception leaves the caller's database callback, so later steps there do not run.
json channelOr404(store::Db& db, const std::string& code) {
  auto st = query(db, std::string("SELECT ") + kChannelCols + " FROM trading_platforms WHERE id = ?", code);
  if (!st.executeStep()) throw http::notFound("交易平台不存在");
  return channelJson(st);
}

// The codes are compared exactly, so a missing channelCode, which arrives here as an empty string,
// is refused like an unknown one.
bool syncCapable(const std::string& code) { return code == "pangxie" || code == "panzhi"; }

// syncJson reads these by position, 0 to 8; the sealed login account is 6 and the sealed password
// is 7.
const char* kSyncCols =
    "id, channel_code, account_type, enabled, connection_status, external_user_id, login_account_sealed, "
    "password_sealed, notes";

// Builds what a client may see of a sync account. The login account is opened with the key and
// leaves only in masked form; the password is not opened at all, and credentialBound just tells
// whether its column holds something.
template <class Row>
json syncJson(Row& st, const std::string& key) {
  const std::string account = st.getColumn(6).getString();
  std::string masked;
  // An account that openText yields nothing for leaves the mask empty, so one such row does not
  // make the whole list fail.
  if (!account.empty())
    if (auto plain = openText(key, account)) masked = maskAccount(*plain);
  return {{"id", st.getColumn(0).getString()},
          {"channelCode", st.getColumn(1).getString()},
          {"accountType", st.getColumn(2).getString()},
          {"enabled", st.getColumn(3).getInt64() == 1},
          {"connectionStatus", st.getColumn(4).getString()},
          {"externalUserId", st.getColumn(5).getString()},
          {"loginAccountMasked", masked},
          {"credentialBound", !st.getColumn(7).getString().empty()},
          {"notes", st.getColumn(8).getString()}};
}

// What a create or an edit may send; the login account and password only when typed.
struct SyncInput {
  // An empty optional means the field was not sent: an edit then keeps the stored value, and a
  // create uses its default.
  std::optional<std::string> accountType, notes, loginAccount, password;
};

// Shared by create and edit. The platform has to be settled before the call, because it decides
// the account types: "pangxie" takes merchant or personal, the other takes merchant alone.
SyncInput syncInput(const json& b, const std::string& channel) {
  SyncInput in;
  in.notes = http::fields::text(b, Field("notes", "备注"), {.maxChars = 1000, .multiLine = true});
  in.accountType = http::fields::text(b, Field("accountType", "账号类型"));
  if (channel == "pangxie") {
    if (in.accountType && *in.accountType != "merchant" && *in.accountType != "personal")
      throw http::fields::invalid("账号类型须为商家身份或个人身份");
  } else if (in.accountType && *in.accountType != "merchant") {
    throw http::fields::invalid("盼之只支持商家身份");
  }
  in.loginAccount = http::fields::text(b, Field("loginAccount", "登录账号"), {.maxChars = 100});
  // Not trimmed, since blanks at either end may belong to the password.
  in.password = http::fields::text(b, Field("password", "登录密码"), {.maxChars = 200, .trim = false});
  // Forms send these two blank when nobody typed in them. Dropping the blank keeps
  // writeCredentials from sealing an empty text over the stored one, and keeps an edit from taking
  // it for a new login.
  if (in.loginAccount && in.loginAccount->empty()) in.loginAccount.reset();
  if (in.password && in.password->empty()) in.password.reset();
  return in;
}

Response listChannels(Call& c) {
  json items = json::array();
  c.app().db().read([&](store::Db& db) {
    auto st = query(db, std::string("SELECT ") + kChannelCols + " FROM trading_platforms ORDER BY sort_order, id");
    while (st.executeStep()) items.push_back(channelJson(st));
  });
  return Response::ok({{"items", std::move(items)}});
}

Response patchChannel(Call& c) {
  const std::string code = c.param("code");
  const json& b = http::body::object(c.body());
  const auto enabled = http::fields::flag(b, Field("enabled", "启用"));
  // The flag is the one thing this route changes, so a body without it is refused instead of
  // answering as if something had been done.
  if (!enabled) throw http::fields::invalid("请选择是否启用");
  return c.app().db().write([&](store::Db& db) {
    // Called for its 404 alone: an unknown code stops here, before the update and the audit entry.
    channelOr404(db, code);
    exec(db, "UPDATE trading_platforms SET enabled = ? WHERE id = ?", *enabled ? 1 : 0, code);
    c.audit(*enabled ? "channel.enable" : "channel.disable", code);
    // Read again after the update, inside the same write, so the answer shows the row as stored.
    return Response::ok(channelOr404(db, code));
  });
}

Response listSyncAccounts(Call& c) {
  const std::string key = c.app().credentialKey();
  json items = json::array();
  c.app().db().read([&](store::Db& db) {
    auto st = query(db, std::string("SELECT ") + kSyncCols + " FROM sync_accounts ORDER BY channel_code");
    while (st.executeStep()) items.push_back(syncJson(st, key));
  });
  return Response::ok({{"items", std::move(items)}});
}

json syncOr404(store::Db& db, const std::string& id, const std::string& key) {
  auto st = query(db, std::string("SELECT ") + kSyncCols + " FROM sync_accounts WHERE id = ?", id);
  if (!st.executeStep()) throw http::notFound("同步账号不存在或已被删除");
  return syncJson(st, key);
}

// Touches only the column whose value was typed, so a new password leaves the login account alone
// and the reverse. The row must already exist, as an UPDATE on an unknown id changes nothing and
// raises no error.
void writeCredentials(store::Db& db, const std::string& id, const SyncInput& in, const std::string& key) {
  if (in.loginAccount)
    exec(db, "UPDATE sync_accounts SET login_account_sealed = ? WHERE id = ?", sealText(key, *in.loginAccount), id);
  if (in.password) exec(db, "UPDATE sync_accounts SET password_sealed = ? WHERE id = ?", sealText(key, *in.password), id);
}

Response createSyncAccount(Call& c) {
  const json& b = http::body::object(c.body());
  const std::string channel = http::fields::text(b, Field("channelCode", "交易平台")).value_or("");
  if (!syncCapable(channel)) throw http::fields::invalid("只有螃蟹和盼之可以设置同步账号");
  const SyncInput in = syncInput(b, channel);
  const std::string key = c.app().credentialKey();
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // syncCapable looked at the code alone; the platform must also have its row in
    // trading_platforms.
    channelOr404(db, channel);
    // Keeps to one sync account per platform. The check sits in the same write callback as the
    // insert, so keep the two together.
    auto st = query(db, "SELECT 1 FROM sync_accounts WHERE channel_code = ?", channel);
    if (st.executeStep()) throw http::conflict("SYNC_ACCOUNT_EXISTS", "该交易平台已有同步账号，请修改现有账号");
    const std::string id = "sa_" + util::randomHex(8);
    // The sealed columns start empty and the account starts enabled but unverified;
    // writeCredentials then fills in what was typed, which is why it has to follow the insert.
    exec(db,
         "INSERT INTO sync_accounts (id, channel_code, account_type, enabled, connection_status, external_user_id, "
         "login_account_sealed, password_sealed, notes, updated_at) VALUES (?, ?, ?, 1, 'unverified', '', '', '', ?, ?)",
         id, channel, in.accountType.value_or("merchant"), in.notes.value_or(""), now);
    writeCredentials(db, id, in, key);
    // The entry gets the field names of the body and not the input itself, which may hold a login
    // and a password.
    c.audit("sync-account.create", id, {{"channelCode", channel}, {"fields", app::fieldNames(b)}});
    return Response::created(syncOr404(db, id, key));
  });
}

Response patchSyncAccount(Call& c) {
  const std::string id = c.param("id");
  const json& b = http::body::object(c.body());
  const std::string key = c.app().credentialKey();
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // The current row supplies the platform for the account type rules and the values to keep for
    // fields that were not sent. It also gives the 404.
    const json cur = syncOr404(db, id, key);
    const std::string channel = cur["channelCode"];
    // Sending the same platform back is accepted, so a client may return the record as it got it.
    if (auto sent = http::fields::text(b, Field("channelCode", "交易平台")); sent && *sent != channel)
      throw http::fields::invalid("同步账号创建后不可更换平台");
    const SyncInput in = syncInput(b, channel);
    const std::string type = in.accountType.value_or(cur["accountType"].get<std::string>());
    // Another identity or another login is another platform account: its sign-in starts over.
    const bool signInAgain = type != cur["accountType"] || in.loginAccount.has_value();
    exec(db, "UPDATE sync_accounts SET account_type = ?, notes = ?, updated_at = ? WHERE id = ?", type,
         in.notes.value_or(cur["notes"].get<std::string>()), now, id);
    if (signInAgain)
      exec(db, "UPDATE sync_accounts SET connection_status = 'unverified', external_user_id = '' WHERE id = ?", id);
    writeCredentials(db, id, in, key);
    c.audit("sync-account.update", id, {{"channelCode", channel}, {"fields", app::fieldNames(b)}});
    return Response::ok(syncOr404(db, id, key));
  });
}

Response deleteSyncAccount(Call& c) {
  const std::string id = c.param("id");
  return c.app().db().write([&](store::Db& db) {
    // exec's result is compared with 0 to tell a missing id apart, so the 404 comes before an
    // audit entry is written for a deletion that did not happen.
    if (exec(db, "DELETE FROM sync_accounts WHERE id = ?", id) == 0) throw http::notFound("同步账号不存在或已被删除");
    c.audit("sync-account.delete", id);
    return Response::noContent();
  });
}

}  // namespace

// Reading needs the view permission and changing needs manage, both within the platform workspace.
// The last route names no workspace and has a permission of its own.
void platformRoutes(app::Api& api) {
  const auto P = app::Workspace::Platform;
  api.get("/saas/channels", {.permission = "platform.channels.view", .workspace = P}, listChannels);
  api.patch("/saas/channels/{code}", {.permission = "platform.channels.manage", .workspace = P}, patchChannel);
  api.get("/saas/sync-accounts", {.permission = "platform.channels.view", .workspace = P}, listSyncAccounts);
  api.post("/saas/sync-accounts", {.permission = "platform.channels.manage", .workspace = P}, createSyncAccount);
  api.patch("/saas/sync-accounts/{id}", {.permission = "platform.channels.manage", .workspace = P}, patchSyncAccount);
  api.del("/saas/sync-accounts/{id}", {.permission = "platform.channels.manage", .workspace = P}, deleteSyncAccount);
  // The enabled platforms, for either workspace's choices.
  api.get("/platforms", {.permission = "platforms.view"}, [](Call& c) {
    json items = json::array();
    c.app().db().read([&](store::Db& db) {
      // Same columns and order as listChannels, so both lists have one shape and differ only in
      // leaving out disabled platforms.
      auto st = query(db, std::string("SELECT ") + kChannelCols +
                              " FROM trading_platforms WHERE enabled = 1 ORDER BY sort_order, id");
      while (st.executeStep()) items.push_back(channelJson(st));
    });
    return Response::ok({{"items", std::move(items)}});
  });
}

}  // namespace qc::channels
