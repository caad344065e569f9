/*
 * Registers one search group through which platform users holding platform.tenants.view find
 * tenants by name, code, short name or contact.
 */
#include "identity/search_groups.h"

#include "search/search.h"

namespace qc::identity {

using http::json;

void addSearchGroups(app::SearchGroups& groups) {
  groups.add({"tenants", "租户", app::Workspace::Platform,
              [](const auth::Principal& p) { return p.can("platform.tenants.view"); },
              [](store::Db& db, const app::SearchQuery& q) {
                // The condition 1 = 1 adds no filter, so tenants of whatever status are found. The
                // column numbers below follow this select list: 0 id, 1 name, 2 code, 3
                // short_name, 4 contact.
                return search::group(db, "id, name, code, short_name, contact", "tenants", "1 = 1", {},
                                     search::termsWhere(q.terms, {"name", "code", "short_name", "contact"}), "name, id",
                                     [](store::Statement& st) {
                                       // The code also builds the link, which opens the tenant
                                       // list with it as keyword, hence the URL encoding.
                                       const std::string code = st.getColumn(2).getString();
                                       return json{{"id", st.getColumn(0).getString()},
                                                   {"label", st.getColumn(1).getString()},
                                                   {"description", "编码 " + code},
                                                   {"path", "/tenants?keyword=" + search::urlEncode(code)},
                                                   {"match", search::joinDot({st.getColumn(1).getString(),
                                                                              st.getColumn(3).getString(), code,
                                                                              st.getColumn(4).getString()})}};
                                     });
              }});
}

}  // namespace qc::identity
