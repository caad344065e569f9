/*
 * Registers the group that lets the global search find members of the current company. The first
 * callback shows it only to users who may view departments; the second hands search::group the
 * columns, tables and conditions, and turns the rows into result entries. The row callback reads
 * columns by position, so the select list and the callback must change together.
 */
#include "organisation/search_groups.h"

#include "search/search.h"

namespace qc::organisation {

using http::json;

void addSearchGroups(app::SearchGroups& groups) {
  groups.add({"organization", "组织成员", app::Workspace::Tenant,
              [](const auth::Principal& p) { return p.can("departments.view"); },
              [](store::Db& db, const app::SearchQuery& q) {
                // The fourth column is the first assigned role by sort, then id: with roles at
                // sort 2 and 5 it is the one at 2. Without a role it is 管理员 for an administrator
                // and empty for others.
                return search::group(
                    db, "u.id, u.display_name, u.username, COALESCE((SELECT r.name FROM membership_roles mr JOIN tenant_roles r ON r.id = "
                    "mr.role_id WHERE mr.tenant_id = m.tenant_id AND mr.user_id = m.user_id ORDER BY r.sort, r.id LIMIT 1), "
                    "CASE WHEN m.is_admin <> 0 THEN '管理员' ELSE '' END)",
                    "memberships m JOIN users u ON u.id = m.user_id",
                    "m.tenant_id = ?", {q.tenantId}, search::termsWhere(q.terms, {"u.username", "u.display_name"}),
                    "u.display_name, u.id", [](store::Statement& st) {
                      // A member without a display name is labelled by username, and the link
                      // searches by username in both cases.
                      const std::string name = st.getColumn(1).getString(), user = st.getColumn(2).getString();
                      return json{{"id", st.getColumn(0).getString()},
                                  {"label", name.empty() ? user : name},
                                  {"description", search::joinDot({st.getColumn(3).getString(), "员工"})},
                                  {"path", "/organization?keyword=" + search::urlEncode(user)},
                                  {"match", search::joinDot({name, user})}};
                    });
              }});
}

}  // namespace qc::organisation
