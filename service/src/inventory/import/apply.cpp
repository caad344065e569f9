// The import: the preview's classification run again inside one write, then each row written
// through the entry's checks and the account functions; a row that fails leaves the others
// standing (a new account is refused before its first write, a change runs in a savepoint).
#include "inventory/import/import.h"

#include "inventory/credentials.h"
#include "inventory/issues.h"
#include "inventory/listings.h"
#include "inventory/states.h"
#include "operator/entitlements.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::inventory::import {

using store::exec;

namespace {

constexpr const char* kSource = "Excel 导入";

struct Resolution {
  std::string action, accountId;
};

std::map<std::string, Resolution> readResolutions(const json& body) {
  std::map<std::string, Resolution> out;
  auto it = body.find("resolutions");
  if (it == body.end() || it->is_null()) return out;
  if (!it->is_object()) throw http::fields::invalid("冲突处理方式格式不正确");
  for (auto& [key, r] : it->items()) {
    if (!r.is_object() || !r.value("action", json()).is_string()) throw http::fields::invalid("冲突处理方式格式不正确");
    const std::string action = r["action"];
    if (action != "keep" && action != "overwrite" && action != "skip") throw http::fields::invalid("冲突处理方式无效");
    out[key] = {action, r.value("accountId", json()).is_string() ? r["accountId"].get<std::string>() : ""};
  }
  return out;
}

// Values of the stored record in the form's terms, for the entry's checks of an edit.
Values valuesOf(const AccountInput& a) {
  Values f;
  f.gameId = a.gameId;
  f.accountType = a.accountType;
  f.serverId = a.serverId;
  f.loginAccount = a.loginAccount;
  f.uid = a.uid;
  f.realNameStatus = a.realNameStatus;
  f.cost = a.cost;
  f.price = a.price;
  f.negotiable = a.negotiable;
  f.recoveryEmployeeId = a.recoveryEmployeeId;
  f.recoveryChannelId = a.recoveryChannelId;
  f.recoveryPaidAt = a.recoveryPaidAt;
  f.distributionTagId = a.distributionTagId;
  f.tagIds = a.tagIds;
  f.boundPhone = a.boundPhone;
  f.rebindAt = a.rebindAt;
  f.sellerPhone = a.sellerPhone;
  f.notes = a.notes;
  f.productTitle = a.productTitle;
  f.productDescription = a.productDescription;
  f.attributes = a.attributes;
  return f;
}

// Every refusal comes before the first write, so a refused row leaves nothing behind without a
// savepoint of its own (each one costs the search index a flush).
std::string createAccount(store::Db& db, const Viewer& v, const Context& ctx, Values f, const Sent& sent) {
  checkAccountValues(db, v, f, nullptr, sent, "", false);
  refuseDuplicate(db, v.tenantId, f, "");
  operator_::checkAccountRoom(db, v.tenantId);
  std::string number = nextNumber(db, v.tenantId);
  AccountInput a;
  a.id = util::uuid4();
  a.tenantId = v.tenantId;
  a.number = std::move(number);
  a.createdBy = v.actorId;
  a.gameId = f.gameId;
  a.accountType = f.accountType;
  a.serverId = f.serverId;
  a.loginAccount = f.loginAccount;
  a.uid = f.uid;
  a.realNameStatus = f.realNameStatus;
  a.cost = f.cost;
  a.price = f.price;
  a.negotiable = f.negotiable;
  a.recoveryPaidAt = f.recoveryPaidAt;
  a.notes = f.notes;
  a.productTitle = f.productTitle;
  a.productDescription = f.productDescription;
  a.attributes = f.attributes;
  a.dataSource = "manual";
  a.syncSource = "excel";  // the origin the data sources show, and how a retry knows its rows
  a.createdAt = a.updatedAt = ctx.now;
  a.stockedAt = ctx.now;
  a.acquiredAt = f.recoveryPaidAt ? *f.recoveryPaidAt : ctx.now;
  if (!sent.password.empty()) a.password = sent.password;
  insertAccount(db, a, ctx.credentialKey);
  return a.number;
}

struct Writer {
  store::Db& db;
  const Viewer& v;
  const Context& ctx;

  // Whether the stored password differs from the row's (so an overwrite sent again re-seals nothing).
  bool passwordDiffers(std::int64_t rid, const std::string& password) {
    auto st = store::query(db, "SELECT nonce, sealed FROM game_account_credentials WHERE account_rid = ?", rid);
    if (!st.executeStep()) return true;
    const auto nonce = st.getColumn(0);
    const auto box = st.getColumn(1);
    const auto stored = openSecret(ctx.credentialKey, std::string(static_cast<const char*>(nonce.getBlob()), nonce.getBytes()),
                                   std::string(static_cast<const char*>(box.getBlob()), box.getBytes()));
    return !stored || *stored != password;
  }

  void create(const Classified& r) { createAccount(db, v, ctx, r.values, r.sent); }

  // Writes the row's values over the account: all it gives, or (fill) only what the account lacks.
  // Answers whether anything changed.
  bool update(const Classified& r, const Target& t, bool fill) {
    const auto changes = changesFor(r, t, fill);
    const bool password =
        !r.sent.password.empty() && (!t.hasPassword || (!fill && passwordDiffers(t.rid, r.sent.password)));
    if (changes.empty() && !password) return false;
    const AccountInput& stored = t.record;
    if (stored.accountStatus == states::kVoid) throw http::conflict("ACCOUNT_VOID", "作废号不能修改");
    const Values before = valuesOf(stored);
    Values f = before;
    Sent sent;
    AccountInput a = stored;
    std::vector<std::string_view> columns;
    for (auto& ch : changes) {
      columns.push_back(ch.column);
      if (ch.column == "account_type") f.accountType = a.accountType = r.values.accountType, sent.keys.insert("accountType");
      if (ch.column == "server_id") f.serverId = a.serverId = r.values.serverId, sent.keys.insert("serverId");
      if (ch.column == "uid") f.uid = a.uid = r.values.uid, sent.keys.insert("uid");
      if (ch.column == "real_name_status") f.realNameStatus = a.realNameStatus = r.values.realNameStatus;
      if (ch.column == "cost_cents") f.cost = a.cost = r.values.cost;
      if (ch.column == "price_cents") f.price = a.price = r.values.price;
      if (ch.column == "acquired_at") {
        f.recoveryPaidAt = a.recoveryPaidAt = a.acquiredAt = r.values.recoveryPaidAt;
        columns.push_back("recovery_paid_at");
      }
    }
    checkAccountValues(db, v, f, &before, sent, stored.id, t.hasPassword);
    ChangeContext logged(db, t.rid, kSource, "", ctx.operatorName);
    if (!columns.empty()) updateColumns(db, t.rid, a, columns, ctx.now);
    if (password) storeCredential(db, t.rid, v.tenantId, ctx.credentialKey, r.sent.password);
    reindexAccount(db, a, t.rid);
    return true;
  }

  void unsure(const Classified& r) {
    json candidates = json::array();
    for (auto& h : r.history)
      candidates.push_back({{"account", {{"id", h.record.id}, {"number", h.record.number}, {"status", h.record.status}}},
                            {"basis", "同游戏账号的历史账号"}});
    IssueRaise issue;
    issue.tenantId = v.tenantId;
    issue.type = "待关联";
    issue.data = {{"sourceKind", "excel"},
                  {"channel", "excel"},
                  {"source",
                   {{"code", r.src->number}, {"gameAccount", r.src->loginAccount}, {"price", r.src->price},
                    {"title", r.src->title}, {"status", r.src->state}}},
                  {"reason", r.message},
                  {"row", r.form},
                  {"gameId", r.gameId},
                  {"gameName", r.gameName},
                  {"candidates", candidates}};
    // kept for "新建账号"; the password only sealed, as the account would hold it
    if (!r.sent.password.empty()) {
      const Sealed sealed = sealSecret(ctx.credentialKey, r.sent.password);
      issue.data["rowPassword"] = {{"nonce", util::base64url(sealed.nonce)}, {"box", util::base64url(sealed.box)}};
    }
    issue.dedupeKey = "excel:" + r.gameId + ":" + r.src->loginAccount;
    raiseIssue(db, issue, ctx.now);
  }
};

}  // namespace

std::string createFromRow(store::Db& db, const Viewer& v, const Context& ctx, const json& data) {
  const json row = data.value("row", json());
  if (!row.is_object() || row.empty())
    throw http::ApiError(409, "IMPORT_ROW_INCOMPLETE", "导入记录资料不全，请先补全 Excel 后重新导入");
  Values f;
  Sent sent;
  readAccountValues(row, f, sent, true);
  if (auto p = data.find("rowPassword"); p != data.end() && p->is_object()) {
    const auto nonce = util::fromBase64url(p->value("nonce", "")), box = util::fromBase64url(p->value("box", ""));
    const auto plain = nonce && box ? openSecret(ctx.credentialKey, *nonce, *box) : std::nullopt;
    if (!plain) throw http::ApiError(409, "IMPORT_PASSWORD_UNREADABLE", "导入记录的密码无法读取，请重新导入这一行");
    sent.password = *plain;
  }
  return createAccount(db, v, ctx, std::move(f), sent);
}

namespace {

// A large import writes all over the accounts' indexes in one transaction: with SQLite's small
// default page cache most of its time went to spilling dirty pages and reading them back. The
// connection gets a larger cache for the import and its own back after.
class LargerPageCache {
 public:
  explicit LargerPageCache(store::Db& db) : db_(db) {
    if (db.engine() != store::Engine::SQLite) return;
    auto st = store::query(db, "PRAGMA cache_size");
    if (st.executeStep()) before_ = st.getColumn(0).getInt64();
    db.exec("PRAGMA cache_size = -32768");  // KiB
  }
  ~LargerPageCache() {
    if (!before_) return;
    try {
      db_.exec("PRAGMA cache_size = " + std::to_string(*before_));
    } catch (...) {
    }
  }
  LargerPageCache(const LargerPageCache&) = delete;
  LargerPageCache& operator=(const LargerPageCache&) = delete;

 private:
  store::Db& db_;
  std::optional<std::int64_t> before_;
};

}  // namespace

json importRows(store::Db& db, const Viewer& v, const Context& ctx, const std::vector<SourceRow>& rows,
                const json& body) {
  const auto resolutions = readResolutions(body);
  const LargerPageCache cache(db);
  // One import of a tenant at a time, and after any entry that holds the number counter: the
  // classification below then sees every account that committed before it.
  exec(db,
       "INSERT INTO inventory_numbers AS n (tenant_id, last) VALUES (?, -1) ON CONFLICT (tenant_id) DO UPDATE SET "
       "last = n.last",
       v.tenantId);
  json counts = {{"新建", 0}, {"补全", 0}, {"覆盖", 0}, {"跳过", 0}, {"失败", 0}, {"待关联", 0}, {"无变化", 0}, {"已导入", 0}};
  json failed = json::array();
  Writer w{db, v, ctx};
  auto bump = [&](const char* k) { counts[k] = counts[k].get<int>() + 1; };
  std::vector<Missing> missing;
  // Each row is decided and written before the next is read: a later row of the file sees what an
  // earlier one wrote, and a large file is never held decided all at once.
  classifyEach(db, v, rows, [&](Classified& r) {
    if (r.status == "失败") {
      bump("失败");
      failed.push_back({{"row", r.src->row}, {"sheet", r.src->sheet}, {"message", r.message}});
      return;
    }
    if (r.status == "无变化" || r.status == "已导入") {
      bump(r.status == "无变化" ? "无变化" : "已导入");
      return;
    }
    try {
      if (r.status == "新建") {
        w.create(r);
        bump("新建");
        return;
      }
      const char* outcome = store::savepoint(db, [&](store::Db&) -> const char* {
        if (r.status == "补全") return w.update(r, r.targets.at(0), true) ? "补全" : "跳过";
        if (r.status == "待关联") return w.unsure(r), "待关联";
        // A conflict without a usable answer is left alone: the interface sends one for each it
        // showed, and one that appeared since (a retry over rows this file already wrote) is not
        // the user's to decide now.
        auto found = resolutions.find(r.key);
        if (found == resolutions.end() || found->second.action == "skip") return "跳过";
        const Resolution& res = found->second;
        if (r.kind == "命中多个" && std::none_of(r.targets.begin(), r.targets.end(),
                                                 [&](const Target& t) { return t.record.id == res.accountId; }))
          return "跳过";
        // The account the row stands for: the chosen one, else the one holding the login (an
        // earlier row of this file may just have created it).
        const Target* t = nullptr;
        for (auto& x : r.targets)
          if (r.kind != "命中多个" || x.record.id == res.accountId) t = t ? t : &x;
        if (!t) return w.create(r), "新建";
        if (res.action == "keep") return w.update(r, *t, true) ? "补全" : "跳过";
        return w.update(r, *t, false) ? "覆盖" : "跳过";
      });
      bump(outcome);
    } catch (const http::ApiError& e) {
      bump("失败");
      failed.push_back({{"row", r.src->row}, {"sheet", r.src->sheet}, {"message", e.message()}});
    }
  }, missing);
  return {{"counts", counts}, {"failed", failed}};
}

}  // namespace qc::inventory::import
