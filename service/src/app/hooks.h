#pragma once
// What modules plug into besides routes: the groups of the global search. (Jobs: app/jobs.h; the
// to-do items and identity fields are plain functions of Module.)
#include <functional>
#include <string>
#include <vector>

#include "app/api.h"

namespace qc::app {

struct SearchQuery {
  const auth::Principal& principal;
  std::string tenantId;            // the tenant of a tenant workspace, else ''
  std::vector<std::string> terms;  // at least one
};

struct SearchGroup {
  std::string id;
  std::string label;
  Workspace workspace = Workspace::Tenant;  // the workspace whose search offers the group
  // Whether the caller may see the group at all (its permission).
  std::function<bool(const auth::Principal&)> visible;
  // One page of hits and their count: { items: [{ id, label, description, path, match }], total }.
  std::function<json(store::Db&, const SearchQuery&)> find;
};

class SearchGroups {
 public:
  void add(SearchGroup g);
  const std::vector<SearchGroup>& all() const { return groups_; }

 private:
  std::vector<SearchGroup> groups_;
};

}  // namespace qc::app
