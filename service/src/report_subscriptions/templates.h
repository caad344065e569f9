#pragma once
// Report templates: two scopes × six types, each a built-in default until the operator saves its
// own. Subject and body are rich documents whose variable nodes (type = the variable's key) are
// replaced by the period's figures when a report is generated.
#include <map>
#include <string>
#include <vector>

#include "http/types.h"
#include "store/db.h"

namespace qc::report_subscriptions {

using http::json;

struct Variable {
  std::string key, label, group;
};
const std::vector<Variable>& variables();
// The keys a scope ("tenant" or "platform") may use.
const std::vector<std::string>& scopeVariables(const std::string& scope);
// Figures only holders of account.cost may read.
bool isCostVariable(const std::string& key);

// The plain text of a document: a variable gives "{key}".
std::string plainText(const json& node);
// Refuses (422) a subject or body that breaks the node set, the length rules or the scope's
// variables; `what` is "标题" or "正文".
void checkDocument(const json& doc, const std::string& scope, bool title);

struct Template {
  json subject, body;
  bool custom = false;
};
Template defaultTemplate(const std::string& scope, const std::string& type);
Template loadTemplate(store::Db& db, const std::string& scope, const std::string& type);

// The document with every variable node replaced by a text node of its value (absent: "—");
// unknown node types are kept, and render as their text.
json fill(const json& doc, const std::map<std::string, std::string>& values);

}  // namespace qc::report_subscriptions
