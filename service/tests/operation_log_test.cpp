// The operation log: who changed what, where and with which outcome; never a secret.
#include <filesystem>

#include "fixture.h"
#include "screenshots_helpers.h"
#include "util/encoding.h"

namespace qc::test {
namespace {

// Drives the service through signed-in clients, then reads operation_log straight from the
// database and compares its rows with the replies that caused them. An Entry holds one row twice:
// as typed JSON for comparing fields, and as plain text for searching for secrets. The fixture's
// tests make their requests first and call entries() afterwards. The last two tests do without the
// fixture: one calls the detail filter directly, the other starts the service twice on one data
// directory to see old rows carried over.
struct Entry {
  json row;
  std::string text;  // every column, to look for secrets
};

class OperationLog : public ScreenshotTest {
 protected:
  // Rows come back sorted by at_ms, so back() is the latest one. No matching row gives an empty
  // vector, which is why the tests assert the size before they index.
  std::vector<Entry> entries(const std::string& action) {
    std::vector<Entry> out;
    sql([&](store::Db& db) {
      auto st = store::query(db,
                             "SELECT user_id, username, workspace, tenant_id, action, target, detail, status, error_code, "
                             "request_id, client_ip, method, path, at_ms FROM operation_log WHERE action = ? ORDER BY at_ms",
                             action);
      while (st.executeStep()) {
        Entry e;
        // Values are picked by position, so these names must keep the order of the SELECT. A new
        // column needs a change in three places: the query, this array and the bound of 14 below.
        const char* names[] = {"userId", "username", "workspace", "tenantId", "action", "target", "detail",
                               "status", "errorCode", "requestId", "clientIp", "method", "path", "atMs"};
        for (int i = 0; i < 14; ++i) {
          const auto col = st.getColumn(i);
          // Integer columns become JSON numbers, so a status compares equal to 201 and not to
          // "201".
          e.row[names[i]] = col.isInteger() ? json(col.getInt64()) : json(col.getString());
          // The text is collected before detail is parsed, so a search sees it as stored. The
          // newline keeps two neighbouring columns from forming a match together.
          e.text += col.getString() + "\n";
        }
        // Parsing throws when the stored detail is not valid JSON, so a malformed entry fails the
        // test here. Afterwards detail can be compared as a JSON value.
        e.row["detail"] = json::parse(e.row["detail"].get<std::string>());
        out.push_back(std::move(e));
      }
    });
    return out;
  }
  json form(const std::string& login, const std::string& password) {
    return {{"gameId", "g_wzry"}, {"accountType", "AZQQ"}, {"serverId", "srv_wzry_qq1"}, {"loginAccount", login},
            {"uid", ""}, {"password", password}, {"realNameStatus", "可二次"}, {"costPrice", ""}, {"sellingPrice", ""},
            {"negotiable", true}, {"recoveryEmployeeId", ""}, {"recoveryChannelId", "__none"}, {"recoveryPaidAt", ""},
            {"distributionTagId", ""}, {"tagIds", json::array()}, {"boundPhone", ""}, {"rebindAt", ""},
            {"sellerPhone", ""}, {"notes", ""}, {"productTitle", ""}, {"productDescription", ""},
            {"gameAttributes", {{"def-wzry-vip", 3}}}};
  }
};

TEST_F(OperationLog, AccountWritesAndRevealsLeaveEntriesWithoutTheirSecrets) {
  auto m = signedIn("merchant");
  const std::string first = "Audit-first-secret", second = "Audit-second-secret";
  // Read from the service's clock before the first request, as the lower bound for atMs.
  const auto before = svc().app().clock().nowMillis();
  auto made = m.postSealed("/api/v1/game-accounts", form("audit-login", first), {{"Idempotency-Key", util::uuid4()}});
  ASSERT_EQ(made.status, 201) << made.raw;
  const std::string id = made.body["id"];
  auto changed = m.send("PATCH", "/api/v1/game-accounts/" + id,
                        m.seal({{"notes", "换了密码"}, {"password", second}}), "application/jose");
  ASSERT_EQ(changed.status, 200) << changed.raw;
  auto shown = m.postJson("/api/v1/game-accounts/" + id + "/credentials/reveal", json::object());
  ASSERT_EQ(shown.status, 200) << shown.raw;
  // The reveal returns the second password, which proves that the change was stored and that this
  // reply carried the secret. Only then does its absence from the log mean something.
  EXPECT_EQ(shown.body["password"], second);

  auto created = entries("account.create");
  ASSERT_EQ(created.size(), 1u);
  const json& c = created[0].row;
  EXPECT_EQ(c["userId"], "u_merchant");
  EXPECT_EQ(c["username"], "merchant");
  EXPECT_EQ(c["workspace"], "tenant");
  EXPECT_EQ(c["tenantId"], "t_xinghe");
  EXPECT_EQ(c["target"], id);
  EXPECT_EQ(c["status"], 201);
  EXPECT_EQ(c["errorCode"], "");
  EXPECT_EQ(c["requestId"], made.header("X-Request-Id"));
  EXPECT_EQ(c["clientIp"], "127.0.0.1");
  EXPECT_EQ(c["detail"]["number"], made.body["account"]["number"]);
  EXPECT_GE(c["atMs"].get<std::int64_t>(), before);

  auto updated = entries("account.update");
  ASSERT_EQ(updated.size(), 1u);
  // The entry names the changed fields and leaves out their values. Two plain strings make a JSON
  // array here, not a key with its value.
  EXPECT_EQ(updated[0].row["detail"]["fields"], json({"notes", "password"}));
  auto revealed = entries("account.credentials.reveal");
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_EQ(revealed[0].row["target"], id);
  EXPECT_EQ(revealed[0].row["requestId"], shown.header("X-Request-Id"));

  // The first password travels with the creation, the second with the change and the reveal.
  // Searching for both in all three lists also catches an old value logged by a later step.
  for (auto* list : {&created, &updated, &revealed})
    for (auto& e : *list) {
      EXPECT_EQ(e.text.find(first), std::string::npos) << e.text;
      EXPECT_EQ(e.text.find(second), std::string::npos) << e.text;
    }
}

TEST_F(OperationLog, ARefusedWriteIsLoggedWithItsRefusal) {
  auto m = signedIn("merchant");
  auto r = m.send("PATCH", "/api/v1/game-accounts/batch", json::object().dump(), "application/json");
  ASSERT_GE(r.status, 400) << r.raw;
  auto batch = entries("account.batch");
  ASSERT_EQ(batch.size(), 1u);
  // The expected values are taken from the reply, so the test holds whichever refusal the empty
  // object meets, as long as the log and the caller are told the same.
  EXPECT_EQ(batch[0].row["status"], r.status);
  EXPECT_EQ(batch[0].row["errorCode"], r.body["code"]);
  // A caller refused before the handler ran has done nothing to log.
  EXPECT_EQ(signedIn("clerk").send("PATCH", "/api/v1/game-accounts/batch", "{}", "application/json").status, 403);
  EXPECT_EQ(entries("account.batch").size(), 1u);
}

TEST_F(OperationLog, ScreenshotsAddedAndRemovedAreLogged) {
  auto m = signedIn("merchant");
  const std::string acc = account();
  auto added = m.postJson(shots(acc), image(pngBytes(), "image/png", "product_detail"));
  ASSERT_EQ(added.status, 201) << added.raw;
  ASSERT_EQ(m.send("DELETE", shots(acc) + "/" + added.body["id"].get<std::string>()).status, 204);
  auto add = entries("account.screenshot.add"), del = entries("account.screenshot.delete");
  ASSERT_EQ(add.size(), 1u);
  ASSERT_EQ(del.size(), 1u);
  // The target is the account, not the screenshot; the screenshot's own id is kept in detail.
  EXPECT_EQ(add[0].row["target"], acc);
  EXPECT_EQ(add[0].row["detail"], json({{"screenshotId", added.body["id"]}, {"purpose", "product_detail"}}));
  EXPECT_EQ(del[0].row["method"], "DELETE");
}

TEST_F(OperationLog, ARouteThatNamesItsActionIsLoggedWithoutItsHandlerSayingSo) {
  auto m = signedIn("merchant");
  auto made = m.postJson("/api/v1/dictionary-items",
                         {{"id", "audit-channel"}, {"label", "审计渠道"}, {"enabled", true}, {"type", "recovery_channel"}});
  ASSERT_EQ(made.status, 201) << made.raw;
  const std::string id = made.body.value("id", "audit-channel");
  ASSERT_EQ(m.send("PATCH", "/api/v1/dictionary-items/" + id, json({{"label", "审计渠道二"}}).dump(), "application/json")
                .status,
            200);
  auto created = entries("dictionary-item.create"), updated = entries("dictionary-item.update");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].row["target"], id);
  EXPECT_EQ(created[0].row["status"], 201);
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0].row["target"], id);
  EXPECT_EQ(updated[0].row["detail"], json({{"fields", {"label"}}}));
  // A refusal of the handler is logged too; a caller without the key is refused before it.
  auto missing = m.send("PATCH", "/api/v1/dictionary-items/nope", json({{"label", "x"}}).dump(), "application/json");
  ASSERT_EQ(missing.status, 404) << missing.raw;
  // Two entries: the change that succeeded and the one answered with 404. The second is found with
  // back(), as the later of the two.
  EXPECT_EQ(entries("dictionary-item.update").size(), 2u);
  EXPECT_EQ(entries("dictionary-item.update").back().row["errorCode"], missing.body["code"]);
  EXPECT_EQ(signedIn("clerk").postJson("/api/v1/dictionary-items", {{"id", "x"}, {"label", "x"}}).status, 403);
  EXPECT_EQ(entries("dictionary-item.create").size(), 1u);
}

TEST(OperationLogDetail, SecretsAreDroppedAndLongTextsCut) {
  const std::string longText(500, 'x');
  const json detail = {{"name", "改价"},
                       {"password", "p"},
                       {"newPassword", "p"},
                       {"apiKey", "k"},
                       {"sessionToken", "t"},
                       {"nested", {{"clientSecret", "s"}, {"kept", 1}}},
                       {"note", longText},
                       {"list", json::array({longText})}};
  const json safe = app::auditSafeDetail(detail);
  EXPECT_EQ(safe["name"], "改价");
  // Secret keys are removed altogether, not blanked, and also when the telling word is only part
  // of the key, as in newPassword or sessionToken.
  for (const char* k : {"password", "newPassword", "apiKey", "sessionToken"}) EXPECT_FALSE(safe.contains(k)) << k;
  EXPECT_EQ(safe["nested"], json({{"kept", 1}}));
  // size() counts bytes: 500 must come down below 210, both directly under a key and inside an
  // array.
  EXPECT_LT(safe["note"].get<std::string>().size(), 210u);
  EXPECT_LT(safe["list"][0].get<std::string>().size(), 210u);
  // Cut on a character boundary: still valid UTF-8.
  const json chinese = app::auditSafeDetail({{"note", std::string(199, 'a') + "改价改价"}});
  // The 199 letters put the first Chinese character at bytes 199 to 201, so keeping 200 or 201
  // bytes would split it. dump() throws on invalid UTF-8 and would reveal that.
  EXPECT_NO_THROW(chinese.dump());
  EXPECT_EQ(app::auditSafeDetail(json::array({1, 2})), json::object());
}

// A data directory from before the operation log kept its reveals in a table of their own.
TEST(OperationLogUpgrade, RevealsOfTheOldTableBecomeEntries) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/qc-reveals-test-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const auto sameDir = [&](app::Config& c) { c.dataDir = dir; };
  const auto tables = [](store::Db& db) {
    auto st = store::query(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'credential_reveals'");
    st.executeStep();
    return st.getColumn(0).getInt();
  };
  {
    // The first start builds the current schema. The write below then winds it back by hand to the
    // older state: the old table with one row, and the migration step unrecorded.
    Service old(sameDir);
    old.app().db().write([&](store::Db& db) {
      EXPECT_EQ(tables(db), 0);
      store::exec(db,
                  "CREATE TABLE credential_reveals (seq INTEGER PRIMARY KEY, tenant_id TEXT NOT NULL, account_id TEXT "
                  "NOT NULL, user_id TEXT NOT NULL, ip TEXT NOT NULL DEFAULT '', request_id TEXT NOT NULL DEFAULT '', "
                  "at INTEGER NOT NULL)");
      store::exec(db,
                  "INSERT INTO credential_reveals (tenant_id, account_id, user_id, ip, request_id, at) "
                  "SELECT 't_xinghe', 'acc-1', id, '10.0.0.7', 'req-1', 1700000000 FROM users WHERE username = 'merchant'");
      // With its record gone, the step counts as not yet applied and runs again at the next start.
      store::exec(db, "DELETE FROM schema_migrations WHERE module = 'inventory' AND version = 6");
    });
  }
  {
    Service upgraded(sameDir);
    upgraded.app().db().read([&](store::Db& db) {
      EXPECT_EQ(tables(db), 0);
      // Joining the columns checks them in one comparison. The old row's 1700000000 seconds must
      // become 1700000000000 milliseconds, the user id a username, and the path must be built from
      // the account id.
      auto st = store::query(db,
                             "SELECT username || ' ' || tenant_id || ' ' || target || ' ' || client_ip || ' ' || request_id "
                             "|| ' ' || at_ms || ' ' || path FROM operation_log WHERE action = 'account.credentials.reveal'");
      ASSERT_TRUE(st.executeStep());
      EXPECT_EQ(st.getColumn(0).getString(),
                "merchant t_xinghe acc-1 10.0.0.7 req-1 1700000000000 /api/v1/game-accounts/acc-1/credentials/reveal");
      EXPECT_FALSE(st.executeStep());
    });
  }
  // A failed ASSERT in the lambda above leaves only the lambda, so the directory is still removed,
  // and only after both services have ended.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qc::test
