// Entering and editing accounts: creation with its numbering, idempotency and stored password,
// the checks of every field against the game and the tenant, the duplicate refusal and the intake
// check, partial edits, and a retry after an answer that never arrived.
// Long because creation and partial edits share one fixture and its helpers; split with it when edits grow.
#include <atomic>
#include <set>
#include <thread>

#include "inventory_helpers.h"
#include "util/encoding.h"

namespace qc::test {
namespace {

// Builds texts of a given number of characters. The string constructor with a count repeats one
// byte only, while 字 takes three in UTF-8, so 24 of them are 72 bytes and show that limits count
// characters. Zero or less gives an empty text.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Shared helpers for the entry tests: form gives a body that is accepted, create and patch send
// it, check asks the intake question, while rows and setState go past the API to look at the table
// or arrange it.
class InventoryEntry : public InventoryTest {
 protected:
  // What the entry form sends for a new 王者荣耀 account: every field, unset ones as "" (or "__none").
  json form(const std::string& login) {
    // Valid as it stands, so a test changes only the field it is about and any refusal comes from
    // that change. The one attribute is there because 贵族等级 is required on intake. Each test passes
    // its own login, as a second entry of a login in stock is refused.
    return {{"gameId", "g_wzry"}, {"accountType", "AZQQ"}, {"serverId", "srv_wzry_qq1"}, {"loginAccount", login},
            {"uid", ""}, {"password", "pw-1"}, {"realNameStatus", "可二次"}, {"costPrice", ""}, {"sellingPrice", ""},
            {"negotiable", true}, {"recoveryEmployeeId", ""}, {"recoveryChannelId", "__none"}, {"recoveryPaidAt", ""},
            {"distributionTagId", ""}, {"tagIds", json::array()}, {"boundPhone", ""}, {"rebindAt", ""},
            {"sellerPhone", ""}, {"notes", ""}, {"productTitle", ""}, {"productDescription", ""},
            {"gameAttributes", {{"def-wzry-vip", 3}}}};
  }
  // The default key is made anew at every call, so calls are separate requests unless a test
  // passes the same key twice on purpose.
  Reply create(Client& c, const json& body, const std::string& key = util::uuid4()) {
    return c.postSealed("/api/v1/game-accounts", body, {{"Idempotency-Key", key}});
  }
  // Without a key no header is sent at all. Most edits here run that way and so are never answered
  // from an earlier result.
  Reply patch(Client& c, const std::string& id, const json& body, const std::string& key = {}) {
    httplib::Headers h;
    if (!key.empty()) h.emplace("Idempotency-Key", key);
    return c.send("PATCH", "/api/v1/game-accounts/" + id, c.seal(body), "application/jose", h);
  }
  // A failed status is reported but does not stop the test; the caller then compares whatever body
  // came back.
  json check(Client& c, const std::string& game, const std::string& login) {
    auto r = c.get("/api/v1/game-accounts/intake-check?" + qs({{"gameId", game}, {"loginAccount", login}}));
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  // Counts in the table itself and not through the list, so it also sees a row whose creation was
  // never answered. There is no tenant filter, and the login must match exactly. COUNT yields a
  // row even when nothing matches, so the step always has one to read.
  std::int64_t rows(const std::string& login) {
    std::int64_t n = 0;
    sql([&](store::Db& db) {
      auto st = store::query(db, "SELECT COUNT(*) FROM game_accounts WHERE login_account = ?", login);
      st.executeStep();
      n = st.getColumn(0).getInt64();
    });
    return n;
  }
  // Writes both state columns directly, which lets a test reach sold or void without going through
  // a sale. None of the checks that guard an edit run here.
  void setState(const std::string& id, const std::string& status, const std::string& condition) {
    sql([&](store::Db& db) {
      store::exec(db, "UPDATE game_accounts SET status = ?, account_status = ? WHERE id = ?", status, condition, id);
    });
  }
  // Compares the whole message, because it is what names the field to the person at the form. A
  // missing message reads as "" and fails the comparison.
  void expectRefused(const Reply& r, const std::string& message) {
    expectError(r, 422, "VALIDATION_ERROR");
    EXPECT_EQ(r.body.value("message", ""), message) << r.raw;
  }
};

TEST_F(InventoryEntry, CreatesTheAccountWithTheNextNumberAsTheDetailAnswersIt) {
  auto m = signedIn("merchant");
  // Taken before the entry, so the later check is a difference of one and does not depend on the
  // size of the demo stock.
  const auto before = list(m, "pageSize=1")["total"].get<std::int64_t>();
  // The blanks around the login are part of the test: it must be stored, and found again, without
  // them.
  json body = form(" qq-entry-1 ");
  // update replaces top-level keys whole, so gameAttributes has to repeat the required 贵族等级.
  // Several values are written unlike their stored form: "120.5" becomes "120.50", the repeated
  // tag is dropped, and the milliseconds vanish from the time. The nickname has exactly 24
  // characters, the most that is allowed.
  body.update({{"uid", "998877"}, {"costPrice", "120.5"}, {"sellingPrice", "200"}, {"negotiable", false},
               {"recoveryEmployeeId", "u_clerk"}, {"recoveryChannelId", "xianyu"},
               {"recoveryPaidAt", "2026-11-25T06:30:00.000Z"}, {"distributionTagId", "premium"},
               {"tagIds", {"hot", "low-price", "hot"}}, {"boundPhone", "13912345678"}, {"rebindAt", "2026-11-20"},
               {"sellerPhone", "15000000000"}, {"notes", "急出"}, {"productTitle", "V3 号"},
               {"productDescription", "描述"},
               {"gameAttributes", {{"def-wzry-vip", 3}, {"def-wzry-rank", "def-wzry-rank-king"},
                                   {"def-wzry-legend", {"def-wzry-legend-libai-fenghuang"}},
                                   {"def-wzry-nick", repeat("字", 24)}}}});
  auto r = create(m, body);
  ASSERT_EQ(r.status, 201) << r.raw;
  const json& a = r.body["account"];
  // The answer gives the id twice, beside the account and inside it; both must agree.
  EXPECT_EQ(a["id"], r.body["id"]);
  EXPECT_EQ(a["number"], "A00201");  // the demo stock ends at A00200
  EXPECT_EQ(a["version"], 1);
  EXPECT_EQ(a["createdBy"], "u_merchant");
  EXPECT_EQ(a["loginAccount"], "qq-entry-1");
  EXPECT_EQ(a["status"], "待上架");
  EXPECT_EQ(a["accountStatus"], "正常");
  EXPECT_EQ(a["dataSource"], "manual");
  EXPECT_EQ(a["costPrice"], "120.50");
  EXPECT_EQ(a["sellingPrice"], "200.00");
  EXPECT_EQ(a["negotiable"], false);
  EXPECT_EQ(a["hasPassword"], true);
  EXPECT_EQ(a["tagIds"], json({"hot", "low-price"}));
  EXPECT_EQ(a["recoveryPaidAt"], "2026-11-25T06:30:00Z");
  EXPECT_EQ(a["acquiredAt"], "2026-11-25T06:30:00Z");
  // Derived from rebindAt: 20 November plus 31 days is 21 December.
  EXPECT_EQ(a["rebindCooldownUntil"], "2026-12-21");
  EXPECT_EQ(a["gameAttributes"]["def-wzry-rank"], "def-wzry-rank-king");
  EXPECT_EQ(a["recoveryStatus"], "已完成");
  EXPECT_EQ(a["recoverySettleStatus"], "待结算");
  // The recovery order is made from the cost price. Nothing has been paid towards it yet, so the
  // whole 120.50 is still unsettled.
  EXPECT_EQ(a["recoveryOrder"]["payableAmount"], "120.50");
  EXPECT_EQ(a["recoveryOrder"]["unsettledAmount"], "120.50");
  EXPECT_EQ(a["channelStates"], json::array());
  EXPECT_EQ(a["serverName"], "QQ区 / QQ1区 暗影之地");

  auto detail = m.get("/api/v1/game-accounts/" + a["id"].get<std::string>());
  ASSERT_EQ(detail.status, 200);
  // Compares the complete objects, so a field added to only one of the two answers fails here.
  EXPECT_EQ(detail.body["account"], a);
  // The account itself tells only that a password exists; its text comes from this separate
  // request.
  auto reveal = m.postJson("/api/v1/game-accounts/" + a["id"].get<std::string>() + "/credentials/reveal", json::object());
  EXPECT_EQ(reveal.body.value("password", ""), "pw-1") << reveal.raw;
  sql([&](store::Db& db) {
    // Reads the stored bytes through the internal rid, since credentials live in a table of their
    // own. The check is that the plain password does not appear in them.
    auto st = store::query(db, "SELECT sealed FROM game_account_credentials c JOIN game_accounts a ON a.rid = "
                               "c.account_rid WHERE a.id = ?", a["id"].get<std::string>());
    ASSERT_TRUE(st.executeStep());
    const std::string sealed = st.getColumn(0).getString();
    EXPECT_EQ(sealed.find("pw-1"), std::string::npos);
  });

  // The list counts it (the kept statistics are renewed) and finds it by its login and tag.
  EXPECT_EQ(list(m, "pageSize=1")["total"], before + 1);
  EXPECT_EQ(numbers(list(m, "q=qq-entry-1")), std::vector<std::string>{"A00201"});
  EXPECT_EQ(numbers(list(m, "q=qq-entry-1&tagId=low-price&gameId=g_wzry")), std::vector<std::string>{"A00201"});
  auto second = create(m, form("qq-entry-2"));
  ASSERT_EQ(second.status, 201) << second.raw;
  EXPECT_EQ(second.body["account"]["number"], "A00202");
}

TEST_F(InventoryEntry, ConcurrentEntriesTakeDistinctNumbers) {
  auto m = signedIn("merchant");
  std::vector<std::thread> threads;
  // Sized before any thread starts, so each thread writes its own element, nothing reallocates and
  // no lock is needed.
  std::vector<Reply> replies(6);
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] {
      // Each thread works on its own copy of the signed-in client, which shares the session but
      // not the object.
      Client c = m;
      replies[i] = create(c, form("parallel-" + std::to_string(i)));
    });
  for (auto& t : threads) t.join();
  std::set<std::string> seen;
  for (auto& r : replies) {
    ASSERT_EQ(r.status, 201) << r.raw;
    seen.insert(r.body["account"]["number"].get<std::string>());
  }
  // Which thread gets which number is open, so the set is compared and not the order. A number
  // given twice would make the set smaller, and a skipped one would bring in A00207.
  EXPECT_EQ(seen, (std::set<std::string>{"A00201", "A00202", "A00203", "A00204", "A00205", "A00206"}));
}

// Entries of one login sent at once store it once, and the refused one leaves no gap.
TEST_F(InventoryEntry, ParallelEntriesOfOneLoginStoreItOnce) {
  auto m = signedIn("merchant");
  // Eight entries, three of them with the same login. One of the three wins and two are refused,
  // which leaves six accounts. The other logins are mixed in so that refusals happen while numbers
  // are being handed out.
  const std::vector<std::string> logins = {"same-1", "p-1", "same-1", "p-2", "p-3", "same-1", "p-4", "p-5"};
  std::vector<Reply> replies(logins.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < logins.size(); ++i)
    threads.emplace_back([&, i] {
      Client c = m;
      replies[i] = create(c, form(logins[i]));
    });
  for (auto& t : threads) t.join();
  std::set<std::string> seen;
  int refused = 0;
  for (std::size_t i = 0; i < logins.size(); ++i) {
    // Any of the three may be the winner, so the test accepts a refusal at any position but
    // insists that it belongs to the shared login.
    if (replies[i].status == 409) {
      EXPECT_EQ(logins[i], "same-1");
      EXPECT_EQ(replies[i].body.value("code", ""), "ACCOUNT_DUPLICATE") << replies[i].raw;
      ++refused;
      continue;
    }
    ASSERT_EQ(replies[i].status, 201) << replies[i].raw;
    seen.insert(replies[i].body["account"]["number"].get<std::string>());
  }
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(rows("same-1"), 1);
  EXPECT_EQ(seen, (std::set<std::string>{"A00201", "A00202", "A00203", "A00204", "A00205", "A00206"}));
  // The next number follows directly on the six, so the two refused entries used none up.
  EXPECT_EQ(create(m, form("after")).body["account"]["number"], "A00207");
}

TEST_F(InventoryEntry, SameKeyAndBodyReplaysTheCreationAndAnotherBodyIsRefused) {
  auto m = signedIn("merchant");
  const std::string key = util::uuid4();
  auto first = create(m, form("idem-1"), key);
  ASSERT_EQ(first.status, 201) << first.raw;
  // Without the key this second entry would meet the duplicate check and get 409. A 201 with the
  // replay header and the same id shows that the first answer was returned again.
  auto again = create(m, form("idem-1"), key);
  ASSERT_EQ(again.status, 201) << again.raw;
  EXPECT_EQ(again.header("Idempotent-Replayed"), "true");
  EXPECT_EQ(again.body["id"], first.body["id"]);
  EXPECT_EQ(rows("idem-1"), 1);
  // A new login, so nothing but the used key can be the reason for the refusal. The count
  // afterwards shows that the second body was not stored.
  auto other = create(m, form("idem-2"), key);
  expectError(other, 409, "IDEMPOTENCY_KEY_REUSED");
  EXPECT_EQ(rows("idem-2"), 0);
}

TEST_F(InventoryEntry, AnswerLostAfterTheCommitIsRecoveredByTheRetry) {
  auto m = signedIn("merchant");
  // A separate client without a sign-in is used to order the fault, so the merchant's session
  // stays untouched. In this mode the server handles the request and only its answer is lost.
  Client ctl = client();
  ASSERT_EQ(ctl.postJson("/__test/faults", {{"path", "/api/v1/game-accounts"}, {"method", "POST"}, {"mode", "lose"}})
                .status,
            204);
  const std::string key = util::uuid4();
  auto lost = create(m, form("lost-1"), key);
  expectError(lost, 502, "INJECTED_FAULT");
  EXPECT_EQ(rows("lost-1"), 1);  // handled and kept
  // Same key and same body, as a form would send again after an error. It must bring back the
  // stored result; a new attempt would be refused as a duplicate of the account that the lost
  // request created.
  auto retry = create(m, form("lost-1"), key);
  ASSERT_EQ(retry.status, 201) << retry.raw;
  EXPECT_EQ(retry.header("Idempotent-Replayed"), "true");
  EXPECT_EQ(rows("lost-1"), 1);
  EXPECT_EQ(check(m, "g_wzry", "lost-1")["active"]["id"], retry.body["id"]);
}

// Each accepted spelling comes back with exactly two decimals. An empty text stays empty and means
// no price, which is different from "0", stored as "0.00". A negative amount is well formed and so
// gets its own message.
TEST_F(InventoryEntry, MoneyIsDecimalTextWithAtMostTwoDecimals) {
  auto m = signedIn("merchant");
  struct Case {
    const char* field;
    const char* text;
    const char* stored;   // the answer's value, or null when refused
    const char* message;  // the refusal
  } cases[] = {
      {"costPrice", "12", "12.00", nullptr},
      {"costPrice", "12.5", "12.50", nullptr},
      {"costPrice", "12.50", "12.50", nullptr},
      {"costPrice", "0", "0.00", nullptr},
      {"costPrice", " 8 ", "8.00", nullptr},
      {"costPrice", "", "", nullptr},
      {"costPrice", "1.234", nullptr, "回收价格式不正确，请输入最多两位小数的金额"},
      {"costPrice", "abc", nullptr, "回收价格式不正确，请输入最多两位小数的金额"},
      {"costPrice", "1e3", nullptr, "回收价格式不正确，请输入最多两位小数的金额"},
      {"costPrice", "12345678901", nullptr, "回收价格式不正确，请输入最多两位小数的金额"},
      {"costPrice", "-1", nullptr, "回收价不能为负数"},
      {"sellingPrice", "99.9", "99.90", nullptr},
      {"sellingPrice", "1.", nullptr, "报价格式不正确，请输入最多两位小数的金额"},
  };
  int i = 0;
  for (auto& k : cases) {
    // A new login for every case, because the accepted ones stay in stock and would make the next
    // entry a duplicate.
    json body = form("money-" + std::to_string(++i));
    body[k.field] = k.text;
    auto r = create(m, body);
    if (k.stored) {
      ASSERT_EQ(r.status, 201) << k.text << ": " << r.raw;
      EXPECT_EQ(r.body["account"][k.field], k.stored) << k.text;
    } else {
      expectRefused(r, k.message);
    }
  }
}

// Control characters are refused in every text field (tab and line breaks only in multi-line
// ones), in the form, a saved view's name and the catalogue; in a search keyword they count as
// nothing to search for.
TEST_F(InventoryEntry, ControlCharactersAreRefusedWithTheFieldsLabel) {
  auto m = signedIn("merchant");
  // The length has to be given: a plain "\0" literal would end at once and make an empty string.
  const std::string nul("\0", 1);
  // The escape in the second login is split into two literals because a hex escape takes every hex
  // digit that follows, and the 1 would join it. The costPrice case expects the control character
  // message and not the one about the format, so this check comes before the amount is parsed.
  struct Case {
    const char* field;
    std::string value;
    const char* message;  // null: accepted
  } cases[] = {
      {"loginAccount", "qq" + nul + "1", "游戏账号不能包含控制字符"},
      {"loginAccount", "qq\x1b" "1", "游戏账号不能包含控制字符"},
      {"uid", "12\n3", "UID不能包含控制字符"},
      {"password", "pw\x7f", "游戏密码不能包含控制字符"},
      {"productTitle", "标题\t", "商品标题不能包含控制字符"},
      {"notes", "第一行\n第二行\t备注", nullptr},
      {"notes", "响铃\a", "账号备注不能包含控制字符"},
      {"productDescription", "描述\r\n第二行", nullptr},
      {"productDescription", "描述" + nul, "商品描述不能包含控制字符"},
      {"costPrice", "1" + nul, "回收价不能包含控制字符"},
  };
  int i = 0;
  for (auto& k : cases) {
    // The values are partly unprintable, so a failure is identified by field and case number.
    SCOPED_TRACE(std::string(k.field) + " #" + std::to_string(++i));
    json body = form("ctl-" + std::to_string(i));
    body[k.field] = k.value;
    auto r = create(m, body);
    if (k.message) {
      expectRefused(r, k.message);
    } else {
      ASSERT_EQ(r.status, 201) << r.raw;
      // Accepted text is kept as sent, including the inner tab and the \r\n; line ends are not
      // converted.
      EXPECT_EQ(r.body["account"][k.field], k.value);
    }
  }
  // Game attributes take another path than the fixed fields: the label comes from the game's
  // definition and stands in 「」.
  json attribute = form("ctl-attr");
  attribute["gameAttributes"]["def-wzry-nick"] = "昵称" + nul;
  expectRefused(create(m, attribute), "「游戏昵称」不能包含控制字符");

  auto view = putJson(m, "/api/v1/navigation/account-views",
                      {{"views", {{{"id", "v1"}, {"name", "常用" + nul}, {"tab", "manage"}, {"filters", json::object()}}}}});
  expectRefused(view, "名称不能包含控制字符");
  auto op = signedIn("operator");
  expectRefused(op.postJson("/api/v1/games", {{"name", "新游戏\x01"}}), "名称不能包含控制字符");

  // Keywords made up of control characters alone. The result must equal the list without a
  // keyword, so they neither match nothing nor cause an error. The unfiltered total is asked each
  // time for the comparison.
  for (const std::string& q : {nul + nul + nul, std::string("\x01\x02"), nul}) {
    auto all = m.get("/api/v1/game-accounts");
    auto r = m.get("/api/v1/game-accounts?q=" + enc(q));
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["total"], all.body["total"]) << "nothing to search for";
    EXPECT_EQ(m.get("/api/v1/search?q=" + enc(q)).status, 200) << "the global search too";
  }
}

// One change to a valid form per case, with the exact message expected. Limits are tested one step
// beyond: 65 characters for a UID of 64, 11 for a maximum of 10. Cases about a single attribute
// repeat 贵族等级 as 3, since leaving it out would produce the message about the missing field
// instead.
TEST_F(InventoryEntry, EachRuleRefusesWithAMessageNamingTheField) {
  struct Case {
    json change;        // merged into the form
    const char* message;
    // For rules that depend on the catalogue and not on the request, such as a disabled game;
    // there the change in the body may be a valid value.
    const char* setup = nullptr;  // SQL run before the request
  } cases[] = {
      {{{"colour", "red"}}, "不支持的字段「colour」"},
      {{{"version", 1}}, "不支持的字段「version」"},
      {{{"gameId", ""}}, "请选择游戏"},
      {{{"gameId", "g_none"}}, "游戏不存在或已停用"},
      {{{"gameId", "g_wzry"}}, "游戏不存在或已停用", "UPDATE games SET enabled = 0 WHERE id = 'g_wzry'"},
      {{{"accountType", ""}}, "请选择账号类型"},
      {{{"accountType", "LDJ"}}, "账号类型不属于该游戏或已停用"},
      {{{"serverId", ""}}, "请选择区服"},
      {{{"serverId", "srv_wzry_qq"}}, "区服不属于该游戏或不可录号"},   // a region with servers
      {{{"serverId", "srv_wzry_qq3"}}, "区服不属于该游戏或不可录号"},  // disabled
      {{{"serverId", "srv_mhxy_dx1"}}, "区服不属于该游戏或不可录号"},  // another game's
      {{{"loginAccount", "   "}}, "请填写游戏账号"},
      {{{"uid", std::string(65, '9')}}, "UID最多 64 个字"},
      {{{"password", ""}}, "请填写游戏密码"},
      {{{"realNameStatus", ""}}, "请填写实名状态"},
      {{{"realNameStatus", "已实名"}}, "实名状态只能是可二次、不可二次或包人脸"},
      {{{"negotiable", "yes"}}, "接受议价格式不正确"},
      {{{"recoveryEmployeeId", "u_merchant"}}, "回收客服不是本公司的员工"},  // the administrator
      {{{"recoveryEmployeeId", "u_nobody"}}, "回收客服不是本公司的员工"},
      {{{"recoveryChannelId", "tieba"}}, "收号渠道不存在或已删除"},  // 云帆's
      {{{"distributionTagId", "hot"}}, "分发标签不存在或已删除"},     // an account tag
      {{{"tagIds", {"hot", "rare"}}}, "账号标签不存在或已删除"},
      {{{"tagIds", "hot"}}, "账号标签格式不正确"},
      {{{"recoveryPaidAt", "2026-11-25 14:30"}}, "收号付款时间格式不正确，请填写有效的日期时间"},
      {{{"recoveryPaidAt", "2026-02-30T10:00:00+08:00"}}, "收号付款时间格式不正确，请填写有效的日期时间"},
      {{{"rebindAt", "2026-02-30"}}, "换绑时间格式不正确，请填写有效的日期，例如 2026-12-20"},
      {{{"notes", std::string(1001, 'n')}}, "账号备注最多 1000 个字"},
      {{{"sellerPhone", ""}}, "请填写卖家手机",
       R"(UPDATE games SET field_settings = '{"sellerPhone":{"required":true,"visible":true}}' WHERE id = 'g_wzry')"},
      {{{"gameAttributes", {{"def-wzry-vip", 3}, {"def-delta-level", 5}}}}, "游戏资料「def-delta-level」不属于该游戏"},
      {{{"gameAttributes", json::object()}}, "请填写贵族等级"},  // required on intake
      {{{"gameAttributes", {{"def-wzry-vip", 2.5}}}}, "「贵族等级」应为整数"},
      {{{"gameAttributes", {{"def-wzry-vip", 11}}}}, "「贵族等级」不能大于 10"},
      {{{"gameAttributes", {{"def-wzry-vip", "3"}}}}, "「贵族等级」应为数字"},
      {{{"gameAttributes", {{"def-wzry-vip", 3}, {"def-wzry-nick", repeat("字", 25)}}}}, "「游戏昵称」最多 24 个字"},
      {{{"gameAttributes", {{"def-wzry-vip", 3}, {"def-wzry-rank", "def-delta-rank-gold"}}}},
       "「历史最高段位」的选项不属于该属性"},
      {{{"gameAttributes", {{"def-wzry-vip", 3}, {"def-wzry-legend", {"def-wzry-rank-king"}}}}},
       "「传说皮肤」的选项不属于该属性"},
      {{{"gameAttributes", {{"def-wzry-vip", 3}, {"def-wzry-shots", {"shot-1"}}}}},
       "「皮肤截图」的图片须在保存账号后上传"},
      {{{"gameAttributes", {{"def-wzry-vip", 3}, {"def-wzry-rank", "def-wzry-rank-king"}}}}, "「历史最高段位」已停用，不能填写",
       "UPDATE attribute_definitions SET enabled = 0 WHERE id = 'def-wzry-rank'"},
  };
  Client c = signedIn("merchant");
  int i = 0;
  for (auto& k : cases) {
    if (k.setup) sql([&](store::Db& db) { db.exec(k.setup); });
    json body = form("rule-" + std::to_string(++i));
    // Replaces whole top-level values and does not merge nested ones, so a case that gives
    // gameAttributes gives all of them.
    for (auto& [key, value] : k.change.items()) body[key] = value;
    expectRefused(create(c, body), k.message);
    if (k.setup) {  // back to the demo catalogue
      // Starting the fixture over undoes the setup statement, so it cannot affect later cases. The
      // client has to sign in again afterwards.
      SetUp();
      c = signedIn("merchant");
    }
  }
  EXPECT_EQ(rows("rule-" + std::to_string(i)), 0);
  EXPECT_EQ(create(c, form("rule-ok")).status, 201);  // the form itself passes
}

TEST_F(InventoryEntry, GameSettingsDecideWhichFixedFieldsAreRequired) {
  auto m = signedIn("merchant");
  // Makes password and 实名状态 optional for this game, and marks an image attribute as required. The
  // form sends no image, so the 201 below also shows that this mark does not block an entry.
  sql([&](store::Db& db) {
    store::exec(db, R"(UPDATE games SET field_settings = '{"password":{"required":false,"visible":true},)"
                    R"("realNameStatus":{"required":false,"visible":true}}' WHERE id = 'g_wzry')");
    // Images come after the account exists, whatever the schema says about intake.
    store::exec(db, "UPDATE attribute_definitions SET required_on_intake = 1 WHERE id = 'def-wzry-shots'");
  });
  json body = form("settings-1");
  body["password"] = "";
  body["realNameStatus"] = "";
  auto r = create(m, body);
  ASSERT_EQ(r.status, 201) << r.raw;
  EXPECT_EQ(r.body["account"]["hasPassword"], false);
  // 梦幻西游 requires the UID.
  json mh = form("settings-2");
  // Account type, server and attributes belong to a game, so all three change together with it;
  // otherwise one of them would be refused before the UID is looked at.
  mh.update({{"gameId", "g_mhxy"}, {"accountType", "WYZH"}, {"serverId", "srv_mhxy_dx1"},
             {"gameAttributes", {{"def-mhxy-school", "def-mhxy-school-dt"}}}});
  expectRefused(create(m, mh), "请填写UID");
  mh["uid"] = "10086";
  EXPECT_EQ(create(m, mh).status, 201);
}

TEST_F(InventoryEntry, AnAccountInStockIsRefusedAgainAndTheIntakeCheckNamesIt) {
  auto m = signedIn("merchant");
  auto first = create(m, form("dup-1"));
  ASSERT_EQ(first.status, 201) << first.raw;
  const std::string firstId = first.body["id"];
  // The blanks are trimmed before the comparison, so this is the same login. The message names the
  // number and status of the account in stock so that the user can find it.
  auto dup = create(m, form("  dup-1 "));
  expectError(dup, 409, "ACCOUNT_DUPLICATE");
  EXPECT_EQ(dup.body["message"], "该游戏账号已在库，编码 A00201（待上架），不能重复录入");
  // Another game, or the login in other letter case, is another account.
  json delta = form("dup-1");
  delta.update({{"gameId", "g_delta"}, {"serverId", ""}, {"gameAttributes", {{"def-delta-level", 5}}}});
  EXPECT_EQ(create(m, delta).status, 201);
  // Logins are compared with regard to letter case, so this is stored as an account of its own.
  EXPECT_EQ(create(m, form("DUP-1")).status, 201);

  json c = check(m, "g_wzry", " dup-1 ");
  EXPECT_EQ(c["active"], json({{"id", firstId}, {"number", "A00201"}, {"status", "待上架"}, {"accountStatus", "正常"}}));
  EXPECT_EQ(c["history"], json::array());
  // An unknown login still gets both keys, null and an empty list, so a reader need not test
  // whether they are there.
  EXPECT_EQ(check(m, "g_wzry", "dup-unknown"), json({{"active", nullptr}, {"history", json::array()}}));

  // Which states hold the login in stock.
  struct State {
    const char* status;
    const char* condition;
    // Whether the login is blocked for a new entry. Only a sold account or a void one releases it;
    // a problem account and one in after-sales still hold it.
    bool inStock;
  } states[] = {{"已上架", "正常", true},  {"出售中", "正常", true},  {"售后中", "正常", true},
                {"待上架", "问题号", true}, {"已售出", "正常", false}, {"已上架", "作废号", false}};
  for (auto& s : states) {
    setState(firstId, s.status, s.condition);
    // The check and the entry must agree in every state: what the check shows as active is refused
    // with 409, and where it shows none the entry succeeds.
    EXPECT_EQ(check(m, "g_wzry", "dup-1")["active"].is_null(), !s.inStock) << s.status << s.condition;
    EXPECT_EQ(create(m, form("dup-1")).status, s.inStock ? 409 : 201) << s.status << s.condition;
    if (!s.inStock) {
      // The new one now holds the login: take it out again for the next state.
      json now = check(m, "g_wzry", "dup-1");
      // Without this step the account just made would be active in the next round and hide the
      // state being set on the first one.
      setState(now["active"]["id"], "已售出", "正常");
    }
  }
  // History: every earlier account, newest first, the one in stock apart.
  auto last = create(m, form("dup-1"));
  ASSERT_EQ(last.status, 201) << last.raw;
  c = check(m, "g_wzry", "dup-1");
  EXPECT_EQ(c["active"]["id"], last.body["id"]);
  ASSERT_EQ(c["history"].size(), 3u) << c.dump();
  EXPECT_EQ(c["history"][2]["id"], firstId);
  EXPECT_EQ(c["history"][2]["accountStatus"], "作废号");
  EXPECT_EQ(c["history"][0]["status"], "已售出");
}

// Two logins of the demo data with a past: one was sold and is in stock again, the other was sold
// or released twice and is free, so entering it succeeds.
TEST_F(InventoryEntry, DemoStockHasLoginsBoughtBefore) {
  auto m = signedIn("merchant");
  json held = check(m, "g_wzry", "wx-repeat-01");
  EXPECT_EQ(held["active"].value("status", ""), "待上架") << held.dump();
  ASSERT_EQ(held["history"].size(), 1u) << held.dump();
  EXPECT_EQ(held["history"][0]["status"], "已售出");
  json gone = check(m, "g_wzry", "qq-repeat-02");
  EXPECT_TRUE(gone["active"].is_null()) << gone.dump();
  ASSERT_EQ(gone["history"].size(), 2u) << gone.dump();
  EXPECT_EQ(create(m, form("qq-repeat-02")).status, 201);
}

TEST_F(InventoryEntry, IntakeCheckAndDuplicatesStayInsideTheTenant) {
  useFixture();  // 云帆 holds fy-A1
  sql([&](store::Db& db) {
    // Gives the other tenant's account the same game and login, so that only the tenant still
    // separates it from the entry below.
    store::exec(db, "UPDATE game_accounts SET login_account = 'shared-login', game_id = 'g_wzry' WHERE id = 'fy-A1'");
  });
  auto m = signedIn("merchant");
  EXPECT_EQ(check(m, "g_wzry", "shared-login"), json({{"active", nullptr}, {"history", json::array()}}));
  EXPECT_EQ(create(m, form("shared-login")).status, 201);
  // A reader of the stock may ask too; someone without either right may not.
  auto clerk = signedIn("clerk");
  // The account found is the one the merchant has just entered. Its number continues the fixture's
  // stock, not the demo stock used by most tests here.
  EXPECT_EQ(check(clerk, "g_wzry", "shared-login")["active"]["number"], "A00009");
  sql([&](store::Db& db) {
    // Takes every permission from the clerk's role, leaving neither the right to read nor the one
    // to enter. The sign-in after it gives a session that starts without them.
    store::exec(db, "DELETE FROM tenant_role_permissions WHERE role_id = 'r_xinghe_viewer'");
  });
  auto none = signedIn("clerk");
  expectError(none.get("/api/v1/game-accounts/intake-check?gameId=g_wzry&loginAccount=shared-login"), 403, "FORBIDDEN");
}

TEST_F(InventoryEntry, PatchChangesOnlyWhatIsSent) {
  auto m = signedIn("merchant");
  json body = form("edit-1");
  body["costPrice"] = "50";
  body["gameAttributes"] = {{"def-wzry-vip", 3}, {"def-wzry-nick", "甲"}};
  auto made = create(m, body);
  ASSERT_EQ(made.status, 201) << made.raw;
  const std::string id = made.body["id"];
  const json before = made.body["account"];

  // Attributes are merged key by key: null removes the nickname, the new key is added and 贵族等级,
  // not mentioned, stays. An empty password means no change, so the stored one must still be
  // revealed afterwards.
  auto r = patch(m, id, {{"version", 1}, {"sellingPrice", "300"}, {"password", ""},
                         {"gameAttributes", {{"def-wzry-nick", nullptr}, {"def-wzry-heroes", 80}}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  json a = r.body["account"];
  EXPECT_EQ(a["version"], 2);
  EXPECT_EQ(a["sellingPrice"], "300.00");
  EXPECT_EQ(a["gameAttributes"], json({{"def-wzry-vip", 3}, {"def-wzry-heroes", 80}}));
  // Fields that were not sent, compared with the answer to the creation.
  for (auto k : {"loginAccount", "costPrice", "serverId", "realNameStatus", "number", "createdBy", "hasPassword"})
    EXPECT_EQ(a[k], before[k]) << k;
  // Asks again at each call, so the same helper shows the password before and after it is changed.
  auto reveal = [&] {
    return m.postJson("/api/v1/game-accounts/" + id + "/credentials/reveal", json::object()).body.value("password", "");
  };
  EXPECT_EQ(reveal(), "pw-1");
  // Filtering by the new attribute shows that the edit also reached what the list searches, not
  // only the detail.
  EXPECT_EQ(numbers(list(m, "q=edit-1&attributeMin.def-wzry-heroes=80")), std::vector<std::string>{"A00201"});

  // The account is at version 2 by now, so an edit based on version 1 is refused instead of
  // overwriting the newer state.
  expectError(patch(m, id, {{"version", 1}, {"notes", "旧版本"}}), 409, "VERSION_CONFLICT");
  ASSERT_EQ(patch(m, id, {{"version", 2}, {"password", "pw-2"}}).status, 200);
  EXPECT_EQ(reveal(), "pw-2");

  // Notes alone, as the list edits them in place (no version).
  r = patch(m, id, {{"notes", "  号主急出 "}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["account"]["notes"], "号主急出");
  // Creation gave 1 and the three accepted edits one each, so 4. The refused edit in between did
  // not count, and an edit without a version still raises it.
  EXPECT_EQ(r.body["account"]["version"], 4);
  expectRefused(patch(m, id, {{"notes", std::string(1001, 'n')}}), "账号备注最多 1000 个字");

  // Changing the game clears its type, server and attributes unless sent again.
  expectRefused(patch(m, id, {{"gameId", "g_delta"}}), "请选择账号类型");
  // Sends type and attributes but no server, which this game accepts as empty. The old attributes
  // are gone, while the price, which does not belong to a game, stays.
  r = patch(m, id, {{"gameId", "g_delta"}, {"accountType", "PGQQ"}, {"gameAttributes", {{"def-delta-level", 9}}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["account"]["serverId"], "");
  EXPECT_EQ(r.body["account"]["gameAttributes"], json({{"def-delta-level", 9}}));
  EXPECT_EQ(r.body["account"]["sellingPrice"], "300.00");

  // The same checks as on entry; another account in stock keeps its login.
  expectRefused(patch(m, id, {{"realNameStatus", "x"}}), "实名状态只能是可二次、不可二次或包人脸");
  expectRefused(patch(m, id, {{"colour", "red"}}), "不支持的字段「colour」");
  ASSERT_EQ(create(m, form("edit-2")).status, 201);
  // Type and server are sent along because the change of game clears them, and a missing type
  // would be refused first. The login then meets the account edit-2 entered just before.
  json move = {{"gameId", "g_wzry"}, {"accountType", "AZQQ"}, {"serverId", "srv_wzry_qq1"}, {"loginAccount", "edit-2"}};
  expectError(patch(m, id, move), 409, "ACCOUNT_DUPLICATE");
  // The duplicate check leaves out the account being edited; otherwise a form that sends its own
  // login back could never be saved.
  EXPECT_EQ(patch(m, id, {{"loginAccount", "edit-1"}, {"uid", "42"}}).status, 200);  // its own login

  // A void account takes no edits at all, not even a note. This comes last because nothing could
  // be changed after it.
  setState(id, "待上架", "作废号");
  expectError(patch(m, id, {{"notes", "x"}}), 409, "ACCOUNT_VOID");
  expectError(patch(m, "no-such-account", {{"notes", "x"}}), 404, "NOT_FOUND");
}

TEST_F(InventoryEntry, StoredValuesThatNoLongerFitAreKeptWhileNotEdited) {
  auto m = signedIn("merchant");
  auto made = create(m, form("legacy-1"));
  ASSERT_EQ(made.status, 201) << made.raw;
  const std::string id = made.body["id"];
  // Writes values that an entry would refuse: 15 where the maximum is 10, an account type not
  // available for the game, and a tag that does not exist. They stand for data that was valid
  // under earlier settings.
  sql([&](store::Db& db) {
    store::exec(db, "UPDATE game_accounts SET attributes = '{\"def-wzry-vip\":15}', account_type = 'LDJ', "
                    "tag_ids = '[\"fresh-gone\"]' WHERE id = ?", id);
  });
  // Sends the misfitting values back unchanged, as a form does with fields nobody touched. They
  // pass because they equal what is stored, and the added tag passes because it is valid.
  auto r = patch(m, id, {{"sellingPrice", "10"}, {"accountType", "LDJ"}, {"tagIds", {"fresh-gone", "hot"}},
                         {"gameAttributes", {{"def-wzry-vip", 15}}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["account"]["tagIds"], json({"fresh-gone", "hot"}));
  // 16 differs from the stored 15, so it counts as an edit and is held to the maximum.
  expectRefused(patch(m, id, {{"gameAttributes", {{"def-wzry-vip", 16}}}}), "「贵族等级」不能大于 10");
}

TEST_F(InventoryEntry, RecoveryPriceNeedsTheCostRightAndOthersMayEditOnlyTheirOwn) {
  // Granted before the sign-in below. The role may now create and edit, but gets no right to see
  // or set costs.
  grant("r_xinghe_viewer", {"account.create", "account.edit"});
  auto clerk = signedIn("clerk");
  // Refused for lack of a right and not as an invalid value, hence 403 and not 422. The next entry
  // uses the same login and succeeds, so nothing was stored here.
  expectError(create(clerk, [&] { json b = form("cost-1"); b["costPrice"] = "5"; return b; }()), 403, "FORBIDDEN");
  auto own = create(clerk, form("cost-1"));  // costPrice "" is no price
  ASSERT_EQ(own.status, 201) << own.raw;
  // The field is left out for this user altogether; it is neither masked nor empty.
  EXPECT_FALSE(own.body["account"].contains("costPrice"));
  const std::string id = own.body["id"];
  expectError(patch(clerk, id, {{"costPrice", "10"}}), 403, "FORBIDDEN");
  EXPECT_EQ(patch(clerk, id, {{"sellingPrice", "10"}}).status, 200);

  auto m = signedIn("merchant");
  auto others = create(m, form("cost-2"));
  ASSERT_EQ(others.status, 201);
  // A note needs no special right, so the refusal comes from the account being someone else's. The
  // clerk's edit of the own account just before went through.
  expectError(patch(clerk, others.body["id"], {{"notes", "x"}}), 403, "FORBIDDEN");
  EXPECT_EQ(patch(m, id, {{"costPrice", "7"}}).body["account"]["costPrice"], "7.00");  // the administrator may
}

TEST_F(InventoryEntry, PatchWithAKeyReplaysAndRefusesAnotherBody) {
  auto m = signedIn("merchant");
  auto made = create(m, form("patch-key"));
  ASSERT_EQ(made.status, 201);
  const std::string id = made.body["id"], key = util::uuid4();
  auto first = patch(m, id, {{"version", 1}, {"notes", "一"}}, key);
  ASSERT_EQ(first.status, 200) << first.raw;
  // The account is at version 2 by now, so handling this body again would end in a version
  // conflict. The 200 can only come from the stored answer, and the version stays at 2.
  auto again = patch(m, id, {{"version", 1}, {"notes", "一"}}, key);
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.header("Idempotent-Replayed"), "true");
  EXPECT_EQ(again.body["account"]["version"], 2);
  // Names the current version, so that the changed body under a used key is the only thing wrong
  // with the request.
  expectError(patch(m, id, {{"version", 2}, {"notes", "二"}}, key), 409, "IDEMPOTENCY_KEY_REUSED");
}

}  // namespace
}  // namespace qc::test
