/*
 * Answers the tenant's and the platform's search by splitting the text into terms and asking each
 * registered group the caller may see for its hits. The groups belong to other modules;
 * termsWhere, group and the small text helpers are offered for building their queries. termsWhere
 * produces the SQL and its values in matching order, and group runs it once for the first items
 * and once for the total. Both searches return early when the text holds no terms.
 */
#include "search/search.h"

#include <functional>

#include "util/encoding.h"

namespace qc::search {

using app::Call;
using http::json;
using http::Response;
using store::query;

namespace {

// Statement parameters count from 1, so with two fixed values the terms' values start at 3.
void bindTail(store::Statement& st, int from, const std::vector<std::string>& binds) {
  for (std::size_t i = 0; i < binds.size(); ++i) st.bind(from + static_cast<int>(i), binds[i]);
}

std::vector<std::string> queryTerms(Call& c) {
  const std::string q = c.query("q").value_or("");
  // Checked before the length is counted in characters. Surrounding blanks don't count towards the
  // limit.
  if (!util::validUtf8(q)) throw http::invalidField("q", "搜索内容无效");
  if (util::utf8Length(util::trim(q)) > kMaxQueryChars) throw http::invalidField("q", "搜索内容最多 100 个字");
  return terms(q);
}

// The groups of the caller's workspace that it may see, each asked for its hits.
template <class Fn>
void eachGroup(Call& c, app::Workspace ws, const std::vector<std::string>& ts, Fn&& fn) {
  const auto& p = c.principal();
  const app::SearchQuery q{p, ws == app::Workspace::Tenant ? c.tenantId() : std::string(), ts};
  c.app().db().read([&](store::Db& db) {
    // Visibility is tested before find, so a group the caller may not see is never queried.
    for (auto& g : c.app().searchGroups().all())
      if (g.workspace == ws && g.visible(p)) fn(g, g.find(db, q));
  });
}

Response tenantSearch(Call& c) {
  const auto ts = queryTerms(c);
  json groups = json::array();
  if (ts.empty()) return Response::ok({{"groups", groups}});
  eachGroup(c, app::Workspace::Tenant, ts, [&](const app::SearchGroup& g, json hits) {
    if (hits["total"].get<std::int64_t>() == 0) return;
    hits["id"] = g.id;
    hits["label"] = g.label;
    groups.push_back(std::move(hits));
  });
  return Response::ok({{"groups", groups}});
}

// The operator's search answers every group by its id, empty where nothing matched or not allowed.
Response platformSearch(Call& c) {
  const auto ts = queryTerms(c);
  json out = json::object();
  for (auto& g : c.app().searchGroups().all())
    if (g.workspace == app::Workspace::Platform) out[g.id] = {{"items", json::array()}, {"total", 0}};
  // Keeps the "plans" key in the answer even when no registered group has that id.
  if (!out.contains("plans")) out["plans"] = {{"items", json::array()}, {"total", 0}};
  if (ts.empty()) return Response::ok(out);
  eachGroup(c, app::Workspace::Platform, ts, [&](const app::SearchGroup& g, json hits) { out[g.id] = std::move(hits); });
  return Response::ok(out);
}

}  // namespace

std::string urlEncode(const std::string& s) {
  static const char* hexd = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes above 127 give a valid index when shifted: "é" becomes %C3%A9 and a
  // space %20.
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

// Each term must match in at least one column. The text starts with " AND", so it has to follow an
// existing condition; two terms over three columns give six values, term by term.
Where termsWhere(const std::vector<std::string>& ts, const std::vector<std::string>& columns) {
  Where w;
  for (auto& t : ts) {
    w.sql += " AND (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i) w.sql += " OR ";
      // Both sides lowered: SQLite's LIKE ignores ASCII case, PostgreSQL's does not.
      w.sql += "LOWER(" + columns[i] + ") LIKE LOWER(?) ESCAPE '\\'";
      w.binds.push_back(likePattern(t));
    }
    w.sql += ")";
  }
  return w;
}

// The SQL pieces are joined in as they are, so they must come from code; user text belongs in the
// bound values.
json group(store::Db& db, const std::string& cols, const std::string& from, const std::string& fixed,
           const std::vector<std::string>& fixedBinds, const Where& w, const std::string& order,
           const std::function<json(store::Statement&)>& row) {
  json items = json::array();
  store::Statement st(db, "SELECT " + cols + " FROM " + from + " WHERE " + fixed + w.sql + " ORDER BY " + order +
                               " LIMIT " + std::to_string(kGroupLimit));
  bindTail(st, 1, fixedBinds);
  bindTail(st, 1 + static_cast<int>(fixedBinds.size()), w.binds);
  while (st.executeStep()) items.push_back(row(st));
  // Same condition without the limit, so the total can exceed the number of items returned.
  store::Statement cnt(db, "SELECT COUNT(*) FROM " + from + " WHERE " + fixed + w.sql);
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

std::vector<std::string> terms(const std::string& q) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    // At most 8 terms are kept and later ones are dropped, which bounds the size of the query.
    // Empty pieces between blanks are skipped.
    if (!cur.empty() && out.size() < 8) out.push_back(cur);
    cur.clear();
  };
  for (std::size_t i = 0; i < q.size(); ++i) {
    const unsigned char ch = q[i];
    // U+3000, the ideographic space, separates terms like an ASCII space.
    if (ch == 0xE3 && i + 2 < q.size() && static_cast<unsigned char>(q[i + 1]) == 0x80 &&
        static_cast<unsigned char>(q[i + 2]) == 0x80) {
      flush();
      // The character has three bytes; the loop's own step takes the third.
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
    // Wildcards in the term are escaped to match literally, relying on the ESCAPE clause in
    // termsWhere: 50% becomes %50\%%.
    if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "%";
}

app::Module module() {
  app::Module m;
  m.name = "search";
  m.routes = [](app::Api& api) {
    api.get("/search", {.anyMember = true, .workspace = app::Workspace::Tenant}, tenantSearch);
    // Plans join the search once the service keeps them (a group "plans" of their module).
    api.get("/saas/search",
            {.anyOf = {"platform.tenants.view", "platform.accounts.view", "platform.plans.view"},
             .workspace = app::Workspace::Platform},
            platformSearch);
  };
  return m;
}

}  // namespace qc::search
