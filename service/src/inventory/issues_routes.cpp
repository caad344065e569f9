// The account issues' routes, their test control and demo data.
#include "app/api.h"
#include "app/app.h"
#include "http/fields.h"
#include "inventory/accounts.h"
#include "inventory/handlers.h"
#include "inventory/inventory.h"
#include "inventory/issues_actions.h"
#include "inventory/issues_sync.h"
#include "inventory/money.h"
#include "util/clock.h"

namespace qc::inventory {

using app::Call;
using http::Response;
using store::exec;
using store::query;
using namespace issues;

namespace {

// Serves account issues over HTTP: a filtered, paged list with counts per type, the actions that
// settle issues, a test control for what a simulated store lists, and the module that registers it
// all. Requests are narrowed by tenant and, for the list, the counts and keep-all, by a scope read
// from the query, where an unknown scope name is refused. Reads run inside one database read and
// shape issues through issueJson, which masks cost and login according to the caller's
// permissions. Actions load the issue inside the write that changes it, and the rules of settling
// live in the issue functions called there.
Scope scopeOf(const Call& c) {
  Scope s;
  s.accountId = c.query("accountId").value_or("");
  s.scope = c.query("scope").value_or("");
  if (!s.scope.empty() && s.scope != "sync" && s.scope != "own-sync") throw http::fields::invalid("范围只能是 sync 或 own-sync");
  s.userId = c.principal().userId;
  return s;
}

std::string iso(std::int64_t t) { return util::isoTime(t); }

// Binds every value as text to placeholders 1, 2, 3 and so on, so the vector's order must be the
// order of the question marks in the SQL. A number or null has to be bound separately after it.
void bindAll(store::Statement& st, const std::vector<std::string>& binds) {
  for (std::size_t k = 0; k < binds.size(); ++k) st.bind(static_cast<int>(k + 1), binds[k]);
}

// History keeps "at" as whole seconds, and the answer carries it as an ISO time. An entry without
// an integer "at" passes through unchanged, and the stored history is not touched because each
// entry is copied first.
json historyOut(const json& h) {
  json out = json::array();
  for (auto& e : h) {
    json x = e;
    if (e.contains("at") && e["at"].is_number_integer()) x["at"] = iso(e["at"].get<std::int64_t>());
    out.push_back(x);
  }
  return out;
}

// An account as the issue lists show it.
json accountFacts(store::Db& db, bool cost, bool credentials, const std::string& tenantId, const std::string& id) {
  // The joins are left joins, so an account whose game, type or server has no row of its own is
  // still found. The type and server names then fall back to the stored code or id, and the game
  // name to an empty text.
  auto st = query(db,
                  "SELECT a.id, a.number, a.game_id, COALESCE(g.name, ''), a.login_account, a.status, a.account_status, "
                  "a.cost_cents, a.acquired_at, a.data_source, a.account_type, a.server_id, a.real_name_status, "
                  "a.price_cents, a.created_at, a.rid, COALESCE(t.name, a.account_type), COALESCE(s.name, a.server_id) "
                  "FROM game_accounts a LEFT JOIN games g ON g.id = a.game_id LEFT JOIN game_account_types t ON t.game_id "
                  "= a.game_id AND t.code = a.account_type LEFT JOIN game_servers s ON s.id = a.server_id WHERE "
                  "a.tenant_id = ? AND a.id = ?",
                  tenantId, id);
  // An account that is gone gives JSON null rather than an error; issueJson drops such entries
  // from its duplicate list and tests for an object before reading a game name.
  if (!st.executeStep()) return nullptr;
  auto cents = [&](int i) { return st.getColumn(i).isNull() ? json(nullptr) : json(formatCents(st.getColumn(i).getInt64())); };
  // Without the credentials permission a login shows as "***", but an empty login stays empty, so
  // the reader can still tell that none was recorded.
  const std::string login = st.getColumn(4).getString();
  const std::int64_t rid = st.getColumn(15).getInt64();
  json a = {{"id", st.getColumn(0).getString()},
            {"number", st.getColumn(1).getString()},
            {"gameId", st.getColumn(2).getString()},
            {"gameName", st.getColumn(3).getString()},
            {"loginAccount", credentials || login.empty() ? login : std::string("***")},
            {"status", st.getColumn(5).getString()},
            {"accountStatus", st.getColumn(6).getString()},
            {"acquiredAt", st.getColumn(8).isNull() ? json(nullptr) : json(iso(st.getColumn(8).getInt64()))},
            {"source", st.getColumn(9).getString()},
            {"accountType", st.getColumn(10).getString()},
            {"accountTypeName", st.getColumn(16).getString()},
            {"serverId", st.getColumn(11).getString()},
            {"serverName", st.getColumn(17).getString()},
            {"realNameStatus", st.getColumn(12).getString()},
            {"sellingPrice", cents(13)},
            {"createdAt", iso(st.getColumn(14).getInt64())}};
  // Without the cost permission the key is left out altogether, which differs from null: null
  // means the cost was never entered.
  if (cost) a["costPrice"] = cents(7);
  json channels = json::array();
  // The listing's own external code wins over its goods number, which is used when the code is
  // empty. Listings without a goods number are skipped, while withdrawn ones stay in the list with
  // a flag.
  auto l = query(db,
                 "SELECT COALESCE(p.name, l.channel_id), COALESCE(NULLIF(l.external_code, ''), l.goods_no), "
                 "l.withdrawn_at IS NOT NULL FROM game_account_listings l LEFT JOIN trading_platforms p ON p.id = "
                 "l.channel_id WHERE l.account_rid = ? AND l.goods_no <> '' ORDER BY l.created_at",
                 rid);
  while (l.executeStep())
    channels.push_back({{"channelName", l.getColumn(0).getString()},
                        {"externalCode", l.getColumn(1).getString()},
                        {"withdrawn", l.getColumn(2).getInt64() != 0}});
  a["channels"] = channels;
  // Cancelled orders do not count as sales.
  auto n = query(db, "SELECT COUNT(*) FROM sales_orders WHERE account_rid = ? AND status <> '已取消'", rid);
  a["salesCount"] = n.executeStep() ? n.getColumn(0).getInt64() : 0;
  // Counts the accounts of the same tenant, game and login created no later than this one, itself
  // included: the third account on one login gets cycle 3. An empty login matches nothing and
  // counts 0, which the lower bound below turns into 1.
  auto cyc = query(db,
                   "SELECT COUNT(*) FROM game_accounts b JOIN game_accounts a ON a.rid = ? WHERE b.tenant_id = a.tenant_id "
                   "AND b.game_id = a.game_id AND b.login_account = a.login_account AND a.login_account <> '' AND "
                   "b.created_at <= a.created_at",
                   rid);
  a["cycle"] = cyc.executeStep() ? std::max<std::int64_t>(1, cyc.getColumn(0).getInt64()) : 1;
  return a;
}

// Starts from the issue's stored data, strips or blanks what the caller may not see, then lays the
// issue's own columns over it, so a key such as "status" inside the data cannot hide the real one.
json issueJson(store::Db& db, const Call& c, const Issue& i) {
  const bool cost = c.can("account.cost"), credentials = c.can("account.credentials");
  json out = i.data;
  // The raw ids are internal; a suspected duplicate gets full "accounts" further down, read from
  // the stored issue and not from this trimmed copy.
  out.erase("accountIds");
  // the row an import kept for "新建账号" is the service's own
  out.erase("row");
  out.erase("rowPassword");
  // Cost can sit in two places inside the data: in the snapshot's accounts, and as the two sides
  // of a conflict over the costPrice field. Both have to be blanked, so a new place that holds a
  // cost needs its own line here.
  if (out.contains("snapshot") && !cost)
    for (auto& a : out["snapshot"]) a["costPrice"] = nullptr;
  if (!cost && out.value("field", "") == "costPrice") out["localValue"] = out["sourceValue"] = nullptr;
  out.update({{"id", i.id},
              {"type", i.type},
              {"status", i.status},
              {"resolution", i.resolution},
              {"resolvedAt", i.resolvedAt ? json(iso(*i.resolvedAt)) : json(nullptr)},
              {"createdAt", iso(i.createdAt)},
              {"updatedAt", iso(i.updatedAt)},
              {"history", historyOut(i.history)}});
  if (!i.accountId.empty()) out["account"] = accountFacts(db, cost, credentials, i.tenantId, i.accountId);
  // A suspected duplicate concerns several accounts, so each one that still exists is shown, and
  // the first of them supplies the game name.
  if (i.type == "疑似重复") {
    json accounts = json::array();
    for (auto& id : i.data.value("accountIds", json::array()))
      if (auto a = accountFacts(db, cost, credentials, i.tenantId, id.get<std::string>()); !a.is_null())
        accounts.push_back(a);
    out["accounts"] = accounts;
    if (!accounts.empty()) out["gameName"] = accounts[0]["gameName"];
  }
  // A game name already set by the data or by the duplicates is kept; the account's is used only
  // when there is none.
  if (out.contains("account") && out["account"].is_object() && !out.contains("gameName"))
    out["gameName"] = out["account"]["gameName"];
  return out;
}

// Escapes the LIKE wildcards and the backslash itself, so they match literally: "a_b%" becomes
// "%a\_b\%%". This holds only where the SQL says ESCAPE '\', as both queries using it do.
std::string likeOf(const std::string& q) {
  std::string s = "%";
  for (char ch : q) {
    if (ch == '%' || ch == '_' || ch == '\\') s += '\\';
    s += ch;
  }
  return s + "%";
}

// Builds one WHERE text and one bind list side by side, then uses both for the total and for the
// page. Each condition must push its values at the moment it is appended, or all later
// placeholders shift.
Response listIssues(Call& c) {
  const Scope scope = scopeOf(c);
  const auto page = c.page(20, 200);
  std::vector<std::string> binds{c.tenantId()};
  // "done" means whatever is not open, so ignored issues are listed with the finished ones. Any
  // other value, or none, lists the open ones.
  std::string where = c.query("status").value_or("open") == "done" ? " AND i.status <> ?" : " AND i.status = ?";
  binds.push_back(std::string(kOpen));
  where += scopeWhere(scope, binds);
  auto add = [&](const char* name, const std::string& cond, int times = 1) {
    const auto v = c.query(name);
    if (!v || v->empty()) return;
    where += cond;
    for (int k = 0; k < times; ++k) binds.push_back(*v);
  };
  add("type", " AND i.type = ?");
  // Matches the issue's own game as well as the account's, since an issue without an account has
  // only its own. The value is therefore pushed twice.
  add("gameId", " AND (i.game_id = ? OR a.game_id = ?)", 2);
  add("channel", " AND i.channel = ?");
  add("accountState", " AND a.status = ?");
  if (auto f = c.query("field"); f && !f->empty()) {
    // For the type 待补录 these two fields are tested on the account as it is now, not on the issue's
    // field column. Elsewhere the field filter compares that column.
    if (*f == "acquiredAt" && c.query("type").value_or("") == "待补录") where += " AND a.acquired_at IS NULL";
    else if (*f == "costPrice" && c.query("type").value_or("") == "待补录") where += " AND a.cost_cents IS NULL";
    else where += " AND i.field = ?", binds.push_back(*f);
  }
  // An issue without an account has no data source, so both choices leave it out: the comparison
  // with null is not true in either case.
  if (auto s = c.query("source"); s && !s->empty()) {
    where += *s == "sync" ? " AND a.data_source = 'sync'" : " AND a.data_source <> 'sync'";
  }
  if (auto q = c.query("q"); q && !http::fields::keyword(*q).empty()) {
    const std::string like = likeOf(http::fields::keyword(*q));
    where += " AND (a.number LIKE ? ESCAPE '\\' OR a.login_account LIKE ? ESCAPE '\\' OR i.data LIKE ? ESCAPE '\\')";
    binds.insert(binds.end(), {like, like, like});
  }
  const std::string from = " FROM account_issues i LEFT JOIN game_accounts a ON a.tenant_id = i.tenant_id AND a.id = "
                           "i.account_id AND i.account_id <> '' WHERE i.tenant_id = ?" + where;
  // The total and the page come from the same read and the same FROM text, so their filters cannot
  // drift apart.
  return c.app().db().read([&](store::Db& db) {
    std::int64_t total = 0;
    {
      store::Statement st(db, "SELECT COUNT(*)" + from);
      bindAll(st, binds);
      if (st.executeStep()) total = st.getColumn(0).getInt64();
    }
    std::vector<std::string> ids;
    {
      // The id breaks ties between issues updated in the same second, so rows do not swap between
      // pages.
      store::Statement st(db, "SELECT i.id" + from + " ORDER BY i.updated_at DESC, i.id LIMIT ? OFFSET ?");
      std::size_t k = 0;
      // Keeps the counter after the loop because limit and offset follow the filters and are
      // integers: with 3 filter values they take placeholders 4 and 5.
      for (; k < binds.size(); ++k) st.bind(static_cast<int>(k + 1), binds[k]);
      st.bind(static_cast<int>(k + 1), static_cast<std::int64_t>(page.pageSize));
      st.bind(static_cast<int>(k + 2), static_cast<std::int64_t>(page.offset()));
      while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
    }
    json items = json::array();
    for (auto& id : ids)
      if (auto i = load(db, c.tenantId(), id)) items.push_back(issueJson(db, c, *i));
    return app::listResponse(items, total, page);
  });
}

// Only open issues are counted, and the scope is the one filter that applies. Its values must
// follow the tenant and the status in the list, as their placeholders do in the SQL.
Response summary(Call& c) {
  const Scope scope = scopeOf(c);
  std::vector<std::string> binds{c.tenantId(), std::string(kOpen)};
  const std::string where = scopeWhere(scope, binds);
  return c.app().db().read([&](store::Db& db) {
    store::Statement st(db, "SELECT i.type, COUNT(*) FROM account_issues i WHERE i.tenant_id = ? AND i.status = ?" + where +
                                " GROUP BY i.type");
    bindAll(st, binds);
    json counts = json::object();
    // The grouping gives no row for a type without open issues, so the known types start at 0 and
    // are always present in the answer.
    for (auto& t : types()) counts[t] = 0;
    std::int64_t total = 0;
    while (st.executeStep()) {
      counts[st.getColumn(0).getString()] = st.getColumn(1).getInt64();
      total += st.getColumn(1).getInt64();
    }
    return Response::ok({{"counts", counts}, {"total", total}});
  });
}

Actor actorOf(const Call& c) {
  const auto& p = c.principal();
  return {p.userId, p.displayName.empty() ? p.username : p.displayName};
}

// Looks the id up within the caller's tenant, so another tenant's issue reads as not found. Called
// inside the write, it sees the issue as it is when the change is made.
Issue issueOr404(store::Db& db, const Call& c) {
  auto i = load(db, c.tenantId(), c.param("id"));
  if (!i) throw http::notFound("事项不存在或已被处理");
  return std::move(*i);
}

void routes(app::Api& api) {
  const auto T = app::Workspace::Tenant;
  const app::RouteOptions reading{.permission = "account.view", .workspace = T};
  const app::RouteOptions organizing{.permission = "account.organize", .workspace = T};
  api.get("/account-issues/summary", reading, summary);
  api.get("/account-issues", reading, listIssues);
  api.get("/account-issues/accounts", organizing, [](Call& c) {
    const std::string q = http::fields::keyword(c.query("q").value_or(""));
    const std::string game = c.query("gameId").value_or("");
    return c.app().db().read([&](store::Db& db) {
      std::vector<std::string> ids;
      store::Statement st(db,
                          "SELECT id FROM game_accounts WHERE tenant_id = ? AND account_status <> '作废号' AND (? = '' OR "
                          "game_id = ?) AND (? = '' OR number LIKE ? ESCAPE '\\' OR login_account LIKE ? ESCAPE '\\') "
                          "ORDER BY created_at DESC LIMIT 20");
      const std::string like = likeOf(q);
      // The game and the keyword are each bound once for the "is it empty" test and again for the
      // comparison, which lets one fixed statement serve with or without either filter.
      bindAll(st, {c.tenantId(), game, game, q, like, like});
      while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
      json items = json::array();
      for (auto& id : ids) items.push_back(accountFacts(db, c.can("account.cost"), c.can("account.credentials"), c.tenantId(), id));
      return Response::ok({{"items", items}});
    });
  });
  api.post("/account-issues/fill", organizing, [](Call& c) {
    const json& b = http::body::object(c.body());
    const std::string reason =
        http::fields::text(b, {"reason", "补录说明"}, {.maxChars = 200, .multiLine = true}).value_or("");
    if (!b.contains("items") || !b["items"].is_array() || b["items"].empty()) throw http::fields::invalid("请选择要补录的账号");
    if (b["items"].size() > 500) throw http::fields::invalid("一次最多补录 500 个账号");
    const auto now = c.app().clock().now();
    json results = json::array();
    // Only an ApiError is turned into a failed result and the loop goes on; any other exception
    // ends the request, with the items written before it already done.
    for (auto& item : b["items"]) {
      // each account in its own savepoint: one refusal leaves the others done
      try {
        results.push_back(c.app().db().write([&](store::Db& db) { return fillOne(db, c.tenantId(), item, reason, actorOf(c), now); }));
      } catch (const http::ApiError& e) {
        // The refused item is named by its account number. It stays empty when the item has no
        // text accountId or the tenant has no such account.
        std::string number;
        if (item.is_object() && item.contains("accountId") && item["accountId"].is_string())
          c.app().db().read([&](store::Db& db) {
            auto st = query(db, "SELECT number FROM game_accounts WHERE tenant_id = ? AND id = ?", c.tenantId(),
                            item["accountId"].get<std::string>());
            if (st.executeStep()) number = st.getColumn(0).getString();
          });
        results.push_back({{"success", false}, {"number", number}, {"error", e.message()}});
      }
    }
    // The audited count covers refused items too, since each item adds one result.
    c.audit("account-issues.fill", "", {{"count", results.size()}});
    return Response::ok({{"results", results}});
  });
  api.post("/account-issues/keep-all", organizing, [](Call& c) {
    const Scope scope = scopeOf(c);
    const auto now = c.app().clock().now();
    const int handled = c.app().db().write([&](store::Db& db) { return keepAll(db, c.tenantId(), scope, actorOf(c), now); });
    c.audit("account-issues.keep-all", "", {{"handled", handled}});
    return Response::ok({{"handled", handled}});
  });
  api.post("/account-issues/{id}/delete", organizing, [](Call& c) {
    std::vector<std::string> files;
    c.app().db().write([&](store::Db& db) {
      Issue i = issueOr404(db, c);
      // The account id is taken before deleteAccountOf is given the issue.
      c.audit("account-issues.delete-account", i.accountId);
      files = deleteAccountOf(db, i);
    });
    // The rows went first: a file left behind by a failure here is unreachable, never a row without its file.
    for (auto& f : files) c.app().files().remove(f);
    return Response::noContent();
  });
  api.post("/account-issues/{id}/{action}", organizing, [](Call& c) {
    const std::string action = c.param("action");
    // A missing or non-object body becomes an empty object, so actions that need no input can be
    // posted without one.
    const json body = c.body().is_object() ? c.body() : json::object();
    const auto now = c.app().clock().now();
    json answer = c.app().db().write([&](store::Db& db) {
      Issue i = issueOr404(db, c);
      // Creating an account from an import row has its own path because it needs the viewer and
      // the credential key; the remaining actions go through runAction.
      if (action == "create") return createFromImport(db, i, viewerOf(c), c.app().credentialKey(), actorOf(c), now);
      return runAction(db, i, action, body, actorOf(c), now);
    });
    // Reached only when the write went through: an action that throws leaves no entry here.
    c.audit("account-issues." + action, c.param("id"));
    return answer.empty() ? Response::noContent() : Response::ok(answer);
  });
}

// { tenantId, storeId, products: [{ productId, code, merchantCode, game, title, status, price, loginAccount }] }:
// what the store lists from now on, with the login each product was published with.
void testRoutes(app::Api& api) {
  api.post("/account-issues/store-products", {.auth = false}, [](Call& c) {
    const json& b = http::body::object(c.body());
    const std::string tenant = http::body::str(b, "tenantId"), storeId = http::body::str(b, "storeId");
    c.app().db().write([&](store::Db& db) {
      // The posted list replaces the store's earlier products and facts, so an empty list leaves
      // the store with none.
      exec(db, "DELETE FROM simulated_store_products WHERE tenant_id = ? AND store_id = ?", tenant, storeId);
      exec(db, "DELETE FROM account_sync_product_facts WHERE tenant_id = ? AND store_id = ?", tenant, storeId);
      for (auto& p : b.value("products", json::array())) {
        const std::string id = http::body::str(p, "productId");
        store::Statement st(db,
                            "INSERT INTO simulated_store_products (tenant_id, store_id, product_id, code, merchant_code, "
                            "game, title, status, price_cents) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        bindAll(st, {tenant, storeId, id, p.value("code", ""), p.value("merchantCode", ""), p.value("game", ""),
                             p.value("title", ""), p.value("status", "上架中")});
        // Price is the ninth placeholder and a number, so it is bound apart from the eight texts.
        // Adding 0.5 before the cast rounds to the nearest cent: 19.99 times 100 may fall just
        // under 1999 and would otherwise be cut to 1998. A product without a numeric price is
        // stored without one.
        if (p.contains("price") && p["price"].is_number()) st.bind(9, static_cast<std::int64_t>(p["price"].get<double>() * 100 + 0.5));
        else st.bind(9);
        st.exec();
        if (p.contains("loginAccount"))
          exec(db, "INSERT INTO account_sync_product_facts (tenant_id, store_id, product_id, facts) VALUES (?, ?, ?, ?)",
               tenant, storeId, id, json{{"loginAccount", p.value("loginAccount", "")}}.dump());
      }
    });
    return Response::noContent();
  });
}

}  // namespace

// Defined in issues_seed.cpp; it must stay outside the unnamed namespace above to link.
void seedIssues(app::SeedContext& ctx);

app::Module issuesModule() {
  app::Module m;
  m.name = "account_issues";
  m.migrations = [](store::Migrations& mig) { mig.add("account_issues", 1, migration()); };
  m.routes = routes;
  m.testRoutes = testRoutes;
  m.seed = seedIssues;
  return m;
}

}  // namespace qc::inventory
