/*
 * Reads and replaces the saved list filters that one user keeps in one tenant. A save carries the
 * complete set: every entry is checked and collected first, and only then are the old rows deleted
 * and the new ones inserted, so a rejected entry leaves the stored views untouched. Filters and
 * columns are kept as JSON text and parsed again on reading. Both handlers answer through the same
 * reader, so a save returns what a later read would.
 */
#include <regex>
#include <set>

#include "http/fields.h"
#include "inventory/handlers.h"

namespace qc::inventory {

using app::Call;
using http::Response;
namespace fields = http::fields;
using store::exec;
using store::query;

namespace {

const std::regex& viewIdPattern() {
  static const std::regex re("^[A-Za-z0-9_-]{1,64}$");
  return re;
}

const fields::Field kName{"name", "名称"};

json viewsOf(store::Db& db, const std::string& user, const std::string& tenant) {
  json views = json::array();
  auto st = query(db,
                  "SELECT id, name, tab, filters, columns FROM account_views WHERE user_id = ? AND tenant_id = ? ORDER "
                  "BY position",
                  user, tenant);
  while (st.executeStep()) {
    json view = {{"id", st.getColumn(0).getString()},
                 {"name", st.getColumn(1).getString()},
                 {"tab", st.getColumn(2).getString()},
                 {"filters", json::parse(st.getColumn(3).getString())}};
    // A NULL leaves the key out, which keeps "no columns saved" distinct from a saved empty array.
    if (!st.getColumn(4).isNull()) view["columns"] = json::parse(st.getColumn(4).getString());
    views.push_back(std::move(view));
  }
  return views;
}

}  // namespace

// Saved views of the list, per user and workspace.
Response listViews(Call& c) {
  const Viewer v = viewerOf(c);
  return Response::ok({{"views", c.app().db().read([&](store::Db& db) { return viewsOf(db, v.actorId, v.tenantId); })}});
}

Response putViews(Call& c) {
  const Viewer v = viewerOf(c);
  const json& body = http::body::object(c.body());
  if (!body.contains("views") || !body["views"].is_array()) throw fields::invalid("请提交常用筛选列表");
  const json& views = body["views"];
  if (views.size() > 200) throw fields::invalid("常用筛选最多 200 个");
  struct View {
    std::string id, name, tab, filters;
    std::optional<std::string> columns;
  };
  std::vector<View> out;
  std::set<std::string> ids, names;
  for (auto& e : views) {
    if (!e.is_object()) throw fields::invalid("常用筛选格式无效");
    View w;
    w.id = e.value("id", "");
    // The insert runs only for a well-formed id and reports false when an earlier entry in the
    // request already used it.
    if (!std::regex_match(w.id, viewIdPattern()) || !ids.insert(w.id).second)
      throw fields::invalid("常用筛选的编号无效或重复");
    if (e.contains("name") && !e["name"].is_null() && !e["name"].is_string()) throw fields::invalid("请填写名称");
    w.name = fields::text(e, kName, {.maxChars = 20, .required = true}).value_or("");
    w.tab = e.value("tab", "");
    if (w.tab != "recovery" && w.tab != "manage" && w.tab != "sales" && w.tab != "after-sale")
      throw fields::invalid("页签无效");
    // Names need to be unique only within a tab: the same name under "manage" and "sales" gives
    // two different keys.
    if (!names.insert(w.tab + '\n' + w.name).second) throw fields::invalid("已有同名的常用筛选");
    if (!e.contains("filters") || !e["filters"].is_object() || e["filters"].size() > 100)
      throw fields::invalid("筛选条件格式无效");
    // These sizes count bytes, not characters: at three UTF-8 bytes per Chinese character, 4000
    // leaves room for 1333 of them.
    for (auto& [k, val] : e["filters"].items())
      if (k.empty() || k.size() > 100 || !val.is_string() || val.get<std::string>().size() > 4000)
        throw fields::invalid("筛选条件的值必须是文字");
    w.filters = e["filters"].dump();
    if (e.contains("columns") && !e["columns"].is_null()) {
      if (!e["columns"].is_array() || e["columns"].size() > 100) throw fields::invalid("表头列格式无效");
      for (auto& col : e["columns"])
        if (!col.is_string() || col.get<std::string>().size() > 64) throw fields::invalid("表头列格式无效");
      w.columns = e["columns"].dump();
    }
    out.push_back(std::move(w));
  }
  // An empty array passes the checks above, so it clears the user's views in this tenant.
  return c.app().db().write([&](store::Db& db) {
    exec(db, "DELETE FROM account_views WHERE user_id = ? AND tenant_id = ?", v.actorId, v.tenantId);
    int pos = 0;
    for (auto& w : out) {
      store::Statement st(db,
                           "INSERT INTO account_views (user_id, tenant_id, position, id, name, tab, filters, columns) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
      // The position follows the request order from 0, and viewsOf sorts by it. Columns start as
      // NULL and are bound again below only when the entry has them.
      store::bindAll(st, 1, v.actorId, v.tenantId, pos++, w.id, w.name, w.tab, w.filters, nullptr);
      if (w.columns) st.bind(8, *w.columns);
      st.exec();
    }
    return Response::ok({{"views", viewsOf(db, v.actorId, v.tenantId)}});
  });
}

}  // namespace qc::inventory
