/*
 * Keeps each tenant's own lists of choices, such as sales types and account tags, and serves them
 * over HTTP. The routes at the end lead to four handlers, which take the tenant from the call and
 * put it into each SQL condition, so a tenant reaches just its own rows. Bodies are checked before
 * the database is opened for writing; checks that need the stored row run inside the write.
 * Deleting marks the row instead of removing it, and the other handlers have to allow for such
 * rows.
 */
#include "catalogue/dictionary.h"

#include <algorithm>
#include <regex>

#include "app/app.h"
#include "catalogue/common.h"
#include "http/fields.h"
#include "util/encoding.h"

namespace qc::catalogue {

using app::Call;
using http::Response;
using store::exec;
using store::query;

// The key is tenant and id, so two tenants may use the same id, but within one tenant an id is
// unique across all types. The table does not check type; knownType does that in the handlers.
// Deleting the tenant removes its items, marked ones included.
const char* dictionaryMigration() {
  return R"SQL(
CREATE TABLE dictionary_items (
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  id TEXT NOT NULL,
  type TEXT NOT NULL,
  label TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER,                -- kept: business records still link to the id
  PRIMARY KEY (tenant_id, id)
);
CREATE INDEX dictionary_items_type ON dictionary_items (tenant_id, type, created_at);
)SQL";
}

// The closed list of types that knownType tests against. An item whose type is dropped from it
// stays stored, but can no longer be listed by that type.
const std::vector<std::string>& dictionaryTypes() {
  static const std::vector<std::string> t = {"recovery_channel", "distribution_tag", "guarantee", "sales_type",
                                             "account_tag", "after_sale_reason", "sale_cancel_reason"};
  return t;
}

namespace {

bool knownType(const std::string& t) {
  const auto& all = dictionaryTypes();
  return std::find(all.begin(), all.end(), t) != all.end();
}

bool validId(const std::string& id) {
  static const std::regex re("^[A-Za-z0-9_-]{1,64}$");
  return std::regex_match(id, re);
}

// Reads columns by position, so each query passed here must select id, type, label, enabled,
// deleted_at in that order.
json itemJson(store::Statement& st) {
  json j = {{"id", st.getColumn(0).getString()},
            {"type", st.getColumn(1).getString()},
            {"label", st.getColumn(2).getString()},
            {"enabled", st.getColumn(3).getInt() == 1}};
  // A deleted item still names old records but is never offered for a new choice.
  if (!st.getColumn(4).isNull()) {
    j["deleted"] = true;
    // Overrides the stored flag, which deletion leaves as it was.
    j["enabled"] = false;
  }
  return j;
}

// A missing label becomes an empty text and is refused as blank, so update calls this only when a
// label was sent.
std::string label(const json& b) {
  return requiredName(text(b, "label").value_or(""), "label", 80, "请填写名称", "名称最多 80 个字");
}

Response list(Call& c) {
  const std::string tenant = c.tenantId();
  const auto page = c.page(20, 200);
  // This condition serves both the page query and the count, so the total follows the same filters
  // as the items. Values are bound, never pasted into the text.
  std::string where = "tenant_id = ?";
  const auto type = c.query("type");
  if (type && !type->empty()) {
    if (!knownType(*type)) throw http::fields::invalid("字典类型无效");
    where += " AND type = ?";
  }
  const auto inc = c.query("includeDeleted");
  if (!(inc && (*inc == "true" || *inc == "1"))) where += " AND deleted_at IS NULL";
  return c.app().db().read([&](store::Db& db) {
    auto bindType = [&](store::Statement& st, int at) {
      if (type && !type->empty()) st.bind(at, *type);
    };
    // Rows come in rowid order, which keeps pages from overlapping while nothing is added or
    // deleted.
    store::Statement st(db, "SELECT id, type, label, enabled, deleted_at FROM dictionary_items WHERE " + where +
                                 " ORDER BY rowid LIMIT ? OFFSET ?");
    st.bind(1, tenant);
    bindType(st, 2);
    // The type filter takes a placeholder of its own: with it the limit and offset are parameters
    // 3 and 4, without it 2 and 3.
    const int next = type && !type->empty() ? 3 : 2;
    st.bind(next, page.pageSize);
    st.bind(next + 1, page.offset());
    json items = json::array();
    while (st.executeStep()) items.push_back(itemJson(st));
    store::Statement cnt(db, "SELECT COUNT(*) FROM dictionary_items WHERE " + where);
    cnt.bind(1, tenant);
    bindType(cnt, 2);
    cnt.executeStep();
    return app::listResponse(std::move(items), cnt.getColumn(0).getInt64(), page);
  });
}

Response create(Call& c) {
  const std::string tenant = c.tenantId();
  const json& b = http::body::object(c.body());
  const std::string id = util::trim(text(b, "id").value_or(""));
  if (id.empty()) throw http::fields::invalid("请填写标识");
  if (!validId(id)) throw http::fields::invalid("标识只能包含字母、数字、下划线和连字符，最多 64 位");
  const std::string type = text(b, "type").value_or("");
  if (!knownType(type)) throw http::fields::invalid("字典类型无效");
  const std::string name = label(b);
  const bool enabled = flag(b, "enabled").value_or(true);
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // Looks at deleted rows too, because they still hold their id in the primary key. The selected
    // value is 1 for a deleted row and picks the message that explains why an id absent from the
    // list is taken.
    auto st = query(db, "SELECT deleted_at IS NOT NULL FROM dictionary_items WHERE tenant_id = ? AND id = ?", tenant, id);
    if (st.executeStep())
      throw http::conflict("ID_TAKEN", st.getColumn(0).getInt() ? "标识「" + id + "」已被删除的字典项使用，请换一个标识"
                                                                 : "标识「" + id + "」已存在，请换一个标识");
    exec(db,
         "INSERT INTO dictionary_items (tenant_id, id, type, label, enabled, created_at, updated_at) VALUES (?, ?, ?, ?, "
         "?, ?, ?)",
         tenant, id, type, name, enabled, now, now);
    return Response::created({{"id", id}, {"type", type}, {"label", name}, {"enabled", enabled}});
  });
}

Response update(Call& c) {
  const std::string tenant = c.tenantId();
  const std::string id = c.param("id");
  const json& b = http::body::object(c.body());
  // An id equal to the one in the path is accepted, so a client may send back the whole item it
  // read.
  if (auto sent = text(b, "id"); sent && *sent != id) throw http::fields::invalid("标识创建后不可修改");
  if (auto t = text(b, "type"); t && !knownType(*t)) throw http::fields::invalid("字典类型无效");
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    auto st = query(db,
                    "SELECT id, type, label, enabled, deleted_at FROM dictionary_items WHERE tenant_id = ? AND id = ? AND "
                    "deleted_at IS NULL",
                    tenant, id);
    if (!st.executeStep()) throw http::notFound("字典项不存在或已被删除");
    json cur = itemJson(st);
    // The type may be repeated but not changed. An unknown type was already refused above, before
    // the database was touched.
    if (auto t = text(b, "type"); t && *t != cur["type"]) throw http::fields::invalid("字典项的类型不能修改");
    // A label left out or null keeps the stored one, while a blank one is refused.
    const std::string name = has(b, "label") ? label(b) : cur["label"].get<std::string>();
    const bool enabled = flag(b, "enabled").value_or(cur["enabled"].get<bool>());
    exec(db, "UPDATE dictionary_items SET label = ?, enabled = ?, updated_at = ? WHERE tenant_id = ? AND id = ?", name,
         enabled, now, tenant, id);
    return Response::ok({{"id", id}, {"type", cur["type"]}, {"label", name}, {"enabled", enabled}});
  });
}

Response remove(Call& c) {
  const std::string tenant = c.tenantId();
  const std::string id = c.param("id");
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // The condition skips rows already deleted, so a second delete changes nothing, keeps the
    // first deletion time and answers not found.
    if (exec(db,
             "UPDATE dictionary_items SET deleted_at = ?, updated_at = ? WHERE tenant_id = ? AND id = ? AND deleted_at "
             "IS NULL",
             now, now, tenant, id) == 0)
      throw http::notFound("字典项不存在或已被删除");
    return Response::noContent();
  });
}

}  // namespace

void dictionaryRoutes(app::Api& api) {
  const auto T = app::Workspace::Tenant;
  // Either permission is enough to read, so someone who may view accounts can load the choices
  // without managing them. The three changing routes need the manage permission and name an audit
  // entry.
  api.get("/dictionary-items", {.anyOf = {"dictionary-items.view", "account.view"}, .workspace = T}, list);
  api.post("/dictionary-items", {.permission = "dictionary-items.manage", .workspace = T, .audit = "dictionary-item.create"}, create);
  api.patch("/dictionary-items/{id}", {.permission = "dictionary-items.manage", .workspace = T, .audit = "dictionary-item.update"}, update);
  api.del("/dictionary-items/{id}", {.permission = "dictionary-items.manage", .workspace = T, .audit = "dictionary-item.delete"}, remove);
}

}  // namespace qc::catalogue
