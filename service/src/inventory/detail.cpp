#include "inventory/credentials.h"
#include "inventory/handlers.h"
#include "screenshots/screenshots.h"

namespace qc::inventory {

using app::Call;
using http::Response;
using store::exec;
using store::query;

Response accountDetail(Call& c) {
  const Viewer v = viewerOf(c);
  const auto now = c.app().clock().now();
  return c.app().db().read([&](store::Db& db) {
    auto rid = findAccount(db, v.tenantId, c.param("id"));
    if (!rid) throw http::notFound("账号不存在或已被删除");
    auto items = loadAccounts(db, v, {*rid}, now, true);
    return Response::ok({{"account", items.at(0)},
                         {"screenshots", screenshots::listForAccount(db, v.tenantId, c.param("id"))}});
  });
}

Response revealCredential(Call& c) {
  const Viewer v = viewerOf(c);
  const std::string key = c.app().credentialKey();
  return c.app().db().write([&](store::Db& db) {
    auto rid = findAccount(db, v.tenantId, c.param("id"));
    if (!rid) throw http::notFound("账号不存在或已被删除");
    auto st = query(db, "SELECT nonce, sealed FROM game_account_credentials WHERE account_rid = ?", *rid);
    if (!st.executeStep()) throw http::notFound("该账号没有保存密码");
    const auto nonce = st.getColumn(0);
    const auto box = st.getColumn(1);
    auto password = openSecret(key, std::string(static_cast<const char*>(nonce.getBlob()), nonce.getBytes()),
                               std::string(static_cast<const char*>(box.getBlob()), box.getBytes()));
    if (!password) throw std::runtime_error("credential cannot be opened with the key of this data directory");
    // Written before the answer leaves; if it cannot be written, the password is not shown.
    c.audit("account.credentials.reveal", c.param("id"));
    return Response::ok({{"password", *password}});
  });
}

}  // namespace qc::inventory
