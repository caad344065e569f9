#include "search/search.h"

#include <functional>

#include "util/encoding.h"

namespace qc::search {

using app::Call;
using http::json;
using http::Response;
using store::query;

namespace {

std::string urlEncode(const std::string& s) {
  static const char* hexd = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : s) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') out += static_cast<char>(ch);
    else {
      out += '%';
      out += hexd[ch >> 4];
      out += hexd[ch & 15];
    }
  }
  return out;
}

// " AND (c1 LIKE ? OR c2 LIKE ?)" once per term, with its binds.
struct Where {
  std::string sql;
  std::vector<std::string> binds;
};
Where termsWhere(const std::vector<std::string>& ts, const std::vector<std::string>& columns) {
  Where w;
  for (auto& t : ts) {
    w.sql += " AND (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i) w.sql += " OR ";
      w.sql += columns[i] + " LIKE ? ESCAPE '\\'";
      w.binds.push_back(likePattern(t));
    }
    w.sql += ")";
  }
  return w;
}

void bindTail(SQLite::Statement& st, int from, const std::vector<std::string>& binds) {
  for (std::size_t i = 0; i < binds.size(); ++i) st.bind(from + static_cast<int>(i), binds[i]);
}

// Runs "SELECT <cols> FROM <from> WHERE <fixed> <terms> ORDER BY <order>" for one page of hits and
// the count; `fixedBinds` fill the fixed condition's placeholders.
json group(store::Db& db, const std::string& cols, const std::string& from, const std::string& fixed,
           const std::vector<std::string>& fixedBinds, const Where& w, const std::string& order,
           const std::function<json(SQLite::Statement&)>& row) {
  json items = json::array();
  SQLite::Statement st(db, "SELECT " + cols + " FROM " + from + " WHERE " + fixed + w.sql + " ORDER BY " + order +
                               " LIMIT " + std::to_string(kGroupLimit));
  bindTail(st, 1, fixedBinds);
  bindTail(st, 1 + static_cast<int>(fixedBinds.size()), w.binds);
  while (st.executeStep()) items.push_back(row(st));
  SQLite::Statement cnt(db, "SELECT COUNT(*) FROM " + from + " WHERE " + fixed + w.sql);
  bindTail(cnt, 1, fixedBinds);
  bindTail(cnt, 1 + static_cast<int>(fixedBinds.size()), w.binds);
  cnt.executeStep();
  return {{"items", std::move(items)}, {"total", cnt.getColumn(0).getInt64()}};
}

std::string joinDot(std::initializer_list<std::string> parts) {
  std::string out;
  for (auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += " · ";
    out += p;
  }
  return out;
}

std::vector<std::string> queryTerms(Call& c) {
  const std::string q = c.query("q").value_or("");
  if (!util::validUtf8(q)) throw http::invalidField("q", "搜索内容无效");
  if (util::utf8Length(util::trim(q)) > kMaxQueryChars) throw http::invalidField("q", "搜索内容最多 100 个字");
  return terms(q);
}

Response tenantSearch(Call& c) {
  const auto& p = c.principal();
  const std::string tenant = c.tenantId();
  const auto ts = queryTerms(c);
  json groups = json::array();
  if (ts.empty()) return Response::ok({{"groups", groups}});
  c.app().db().read([&](store::Db& db) {
    auto add = [&](const char* id, const char* label, json g) {
      if (g["total"].get<std::int64_t>() == 0) return;
      g["id"] = id;
      g["label"] = label;
      groups.push_back(std::move(g));
    };
    if (p.can("departments.view")) {
      add("organization", "组织成员",
          group(db, "u.id, u.display_name, u.username, COALESCE(r.name, CASE WHEN m.is_admin THEN '管理员' ELSE '' END)",
                "memberships m JOIN users u ON u.id = m.user_id LEFT JOIN tenant_roles r ON r.id = m.role_id",
                "m.tenant_id = ?", {tenant}, termsWhere(ts, {"u.username", "u.display_name"}), "u.display_name, u.id",
                [](SQLite::Statement& st) {
                  const std::string name = st.getColumn(1).getString(), user = st.getColumn(2).getString();
                  return json{{"id", st.getColumn(0).getString()},
                              {"label", name.empty() ? user : name},
                              {"description", joinDot({st.getColumn(3).getString(), "员工"})},
                              {"path", "/organization?keyword=" + urlEncode(user)},
                              {"match", joinDot({name, user})}};
                }));
    }
    // The user's own report notices; they open in the notification center.
    add("reports", "报表通知",
        group(db, "id, title, period_label, report_name, body", "notifications", "scope = ? AND user_id = ?",
              {tenant, p.userId}, termsWhere(ts, {"title", "report_name", "period_label", "body"}),
              "created_at DESC, id DESC", [](SQLite::Statement& st) {
                std::string body = st.getColumn(4).getString();
                if (auto nl = body.find('\n'); nl != std::string::npos) body.resize(nl);
                return json{{"id", st.getColumn(0).getString()},
                            {"label", st.getColumn(1).getString()},
                            {"description", joinDot({st.getColumn(3).getString(), st.getColumn(2).getString()})},
                            {"path", "/settings/reports"},
                            {"match", body}};
              }));
  });
  return Response::ok({{"groups", groups}});
}

Response platformSearch(Call& c) {
  const auto& p = c.principal();
  const auto ts = queryTerms(c);
  json empty = {{"items", json::array()}, {"total", 0}};
  json out = {{"tenants", empty}, {"accounts", empty}, {"plans", empty}};
  if (ts.empty()) return Response::ok(out);
  c.app().db().read([&](store::Db& db) {
    if (p.can("platform.tenants.view"))
      out["tenants"] = group(db, "id, name, code, short_name, contact", "tenants", "1 = 1",
                             {}, termsWhere(ts, {"name", "code", "short_name", "contact"}), "name, id",
                             [](SQLite::Statement& st) {
                               const std::string code = st.getColumn(2).getString();
                               return json{{"id", st.getColumn(0).getString()},
                                           {"label", st.getColumn(1).getString()},
                                           {"description", "编码 " + code},
                                           {"path", "/tenants?keyword=" + urlEncode(code)},
                                           {"match", joinDot({st.getColumn(1).getString(), st.getColumn(3).getString(),
                                                              code, st.getColumn(4).getString()})}};
                             });
    if (p.can("platform.accounts.view"))
      out["accounts"] = group(
          db, "u.id, u.display_name, u.username, COALESCE(t.name, '')",
          "users u LEFT JOIN tenants t ON t.id = u.home_tenant_id", "u.kind IN ('tenant_admin', 'employee')", {},
          termsWhere(ts, {"u.username", "u.display_name", "t.name"}), "u.username, u.id", [](SQLite::Statement& st) {
            const std::string user = st.getColumn(2).getString();
            return json{{"id", st.getColumn(0).getString()},
                        {"label", st.getColumn(1).getString().empty() ? user : st.getColumn(1).getString()},
                        {"description", st.getColumn(3).getString()},
                        {"path", "/platform-accounts?keyword=" + urlEncode(user)},
                        {"match", joinDot({st.getColumn(1).getString(), user})}};
          });
    // Plans join the search once the service keeps them.
  });
  return Response::ok(out);
}

}  // namespace

std::vector<std::string> terms(const std::string& q) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty() && out.size() < 8) out.push_back(cur);
    cur.clear();
  };
  for (std::size_t i = 0; i < q.size(); ++i) {
    const unsigned char ch = q[i];
    // U+3000, the ideographic space, separates terms like an ASCII space.
    if (ch == 0xE3 && i + 2 < q.size() && static_cast<unsigned char>(q[i + 1]) == 0x80 &&
        static_cast<unsigned char>(q[i + 2]) == 0x80) {
      flush();
      i += 2;
    } else if (std::isspace(ch)) {
      flush();
    } else {
      cur += static_cast<char>(ch);
    }
  }
  flush();
  return out;
}

std::string likePattern(const std::string& term) {
  std::string out = "%";
  for (char ch : term) {
    if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "%";
}

app::Module module() {
  app::Module m;
  m.name = "search";
  m.routes = [](app::Api& api) {
    api.get("/search", {.workspace = app::Workspace::Tenant}, tenantSearch);
    api.get("/saas/search",
            {.anyOf = {"platform.tenants.view", "platform.accounts.view", "platform.plans.view"},
             .workspace = app::Workspace::Platform},
            platformSearch);
  };
  return m;
}

}  // namespace qc::search
