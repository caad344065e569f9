/*
 * Defines the variables a report may use, checks edited templates, supplies the built-in ones, and
 * renders documents. Documents are JSON trees of nodes; a variable is a node whose type is the
 * variable's key, so any type outside the structural set is looked up in the variable table.
 * Checking walks the tree, compares the collected keys with those of the scope, then measures the
 * plain text. Generating runs the other way: load a template or fall back to the default, fill in
 * the values, then take the plain text of the result.
 */
#include "report_subscriptions/templates.h"

#include <algorithm>
#include <set>

#include "http/fields.h"
#include "util/encoding.h"

namespace qc::report_subscriptions {

using store::query;

namespace {

// Shared by checkNodes and textOf, which count depth alike, so a document that passes the check
// has no nodes too deep for textOf to print.
constexpr int kMaxDepth = 40;
// A variable key must not equal one of these names: checkNodes and fill test this set first and
// would treat such a node as structure.
const std::set<std::string> kStructural = {"doc",         "paragraph", "text",     "heading",        "bulletList",
                                            "orderedList", "listItem",  "hardBreak", "horizontalRule"};

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so "标题" counts 2 although it
// takes 6 bytes.
std::size_t chars(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

const Variable* findVariable(const std::string& key) {
  for (auto& v : variables())
    if (v.key == key) return &v;
  return nullptr;
}

void joinChildren(const json& node, const char* sep, std::string& out, int depth);

// Appends to out and descends through joinChildren. Nodes that are not objects, or lie too deep,
// add nothing and raise no error, since stored documents are rendered without passing
// checkDocument again.
void textOf(const json& node, std::string& out, int depth) {
  if (!node.is_object() || depth > kMaxDepth) return;
  const std::string type = node.value("type", "");
  if (type == "text") {
    if (node.contains("text") && node["text"].is_string()) out += node["text"].get<std::string>();
  } else if (type == "hardBreak") {
    out += "\n";
  } else if (type == "horizontalRule") {
    for (int i = 0; i < 10; ++i) out += "\u2500";
  } else if (type == "doc" || type == "listItem") {
    // Blocks are put on separate lines; the inline pieces of a paragraph or heading are joined
    // without a separator in the last branch.
    joinChildren(node, "\n", out, depth);
  } else if (type == "bulletList" || type == "orderedList") {
    // Numbering follows the list's own start attribute: start 3 with two items gives "3. " and "4.
    // ". A missing or non-integer start counts from 1.
    long n = 1;
    if (type == "orderedList" && node.contains("attrs") && node["attrs"].is_object() && node["attrs"].contains("start") &&
        node["attrs"]["start"].is_number_integer())
      n = node["attrs"]["start"].get<long>();
    bool first = true;
    if (node.contains("content") && node["content"].is_array())
      for (auto& item : node["content"]) {
        if (!first) out += "\n";
        first = false;
        out += type == "bulletList" ? std::string("• ") : std::to_string(n++) + ". ";
        textOf(item, out, depth + 1);
      }
  } else if (findVariable(type) && !node.contains("content")) {
    out += "{" + type + "}";
  } else {
    // paragraph, heading, and any node this version does not know: its text
    if (node.contains("text") && node["text"].is_string()) out += node["text"].get<std::string>();
    joinChildren(node, "", out, depth);
  }
}

void joinChildren(const json& node, const char* sep, std::string& out, int depth) {
  if (!node.contains("content") || !node["content"].is_array()) return;
  bool first = true;
  for (auto& c : node["content"]) {
    if (!first) out += sep;
    first = false;
    textOf(c, out, depth + 1);
  }
}

// Walks the tree: refuses what the node set does not hold and collects the variables used.
void checkNodes(const json& node, int depth, std::vector<std::string>& used) {
  auto refuse = [] { throw http::fields::invalid("模板内容格式不正确"); };
  // The order of the tests matters: each one guards the access after it. refuse throws, so the
  // code below may rely on a string type.
  if (!node.is_object() || depth > kMaxDepth || !node.contains("type") || !node["type"].is_string()) refuse();
  const std::string type = node["type"];
  // Any other type is noted as a variable, once, and left there. checkDocument then refuses
  // unknown names together with variables of the wrong scope.
  if (!kStructural.count(type)) {
    if (std::find(used.begin(), used.end(), type) == used.end()) used.push_back(type);
    return;
  }
  if (type == "text" && (!node.contains("text") || !node["text"].is_string())) refuse();
  if (node.contains("text") && type == "text" && http::fields::hasControl(node["text"].get<std::string>(), true)) refuse();
  if (node.contains("marks")) {
    if (!node["marks"].is_array()) refuse();
    for (auto& m : node["marks"])
      if (!m.is_object() || m.value("type", "") != "bold") refuse();
  }
  if (type == "heading") {
    // Missing attrs become a null value, which fails the object test, so a heading without a level
    // is refused. Levels 1 to 3 are accepted.
    const json& a = node.contains("attrs") ? node["attrs"] : json();
    if (!a.is_object() || !a.contains("level") || !a["level"].is_number_integer() || a["level"] < 1 || a["level"] > 3)
      refuse();
  }
  if (node.contains("content")) {
    if (!node["content"].is_array()) refuse();
    for (auto& c : node["content"]) checkNodes(c, depth + 1, used);
  }
}

json text(const std::string& t, bool bold = false) {
  json n = {{"type", "text"}, {"text", t}};
  if (bold) n["marks"] = json::array({{{"type", "bold"}}});
  return n;
}
json var(const std::string& key) { return {{"type", key}}; }
json para(json children) { return {{"type", "paragraph"}, {"content", std::move(children)}}; }
json heading(int level, json children) {
  return {{"type", "heading"}, {"attrs", {{"level", level}}}, {"content", std::move(children)}};
}
// The keys must exist in variables(), because the label is read through an unchecked pointer. Keys
// from groupKeys meet this.
json bullets(const std::vector<std::string>& keys) {
  json items = json::array();
  for (auto& k : keys)
    items.push_back({{"type", "listItem"},
                     {"content", json::array({para(json::array({text(findVariable(k)->label + "："), var(k)}))})}});
  return {{"type", "bulletList"}, {"content", std::move(items)}};
}
std::vector<std::string> groupKeys(const std::string& group) {
  std::vector<std::string> out;
  for (auto& v : variables())
    if (v.group == group) out.push_back(v.key);
  return out;
}

}  // namespace

// The table is static, so the pointers findVariable hands out stay valid. Its order is the order
// of the bullets in the default templates, and its group names are matched literally by
// scopeVariables and defaultTemplate.
const std::vector<Variable>& variables() {
  static const std::vector<Variable> all = {
      {"tenantName", "租户名称", "基础信息"},
      {"reportName", "报表名称", "基础信息"},
      {"reportingPeriod", "统计周期", "基础信息"},
      {"generatedAt", "生成时间", "基础信息"},
      {"tenantCount", "租户总数", "租户"},
      {"enabledTenantCount", "启用租户数", "租户"},
      {"newTenantCount", "新增租户数", "租户"},
      {"expiringTenantCount", "30 天内到期租户数", "租户"},
      {"expiredTenantCount", "已到期租户数", "租户"},
      {"newAccountCount", "新收号账号数", "本期业务"},
      {"newAccountAcquisitionCost", "新收号回收价", "本期业务"},
      {"listingSubmissionCount", "提交上架次数", "本期业务"},
      {"newSalesOrderCount", "成交单数", "本期业务"},
      {"salesAmount", "销售额", "本期业务"},
      {"grossProfit", "毛利", "本期业务"},
      {"confirmedSalesOrderCount", "确认售出单数", "本期业务"},
      {"refundCount", "退款笔数", "本期业务"},
      {"refundAmount", "退款金额", "本期业务"},
      {"inStockAccountCount", "在库账号数", "库存快照"},
      {"inStockAcquisitionCost", "在库回收价", "库存快照"},
      {"problemAccountCount", "问题号数", "库存快照"},
      {"grossProfitCoverage", "毛利覆盖单数", "数据完整性"},
      {"inStockCostMissingCount", "在库回收价未知账号数", "数据完整性"},
      {"inStockCostCompleteness", "在库回收价完整率", "数据完整性"},
      {"unknownAcquiredAtCount", "入库时间未知账号数", "数据完整性"},
      {"pendingOrganizeCount", "待整理事项数", "数据完整性"},
  };
  return all;
}

// Any scope other than "platform" gets the tenant list. Tenant keys follow the table by group, so
// a new variable outside 租户 becomes available there by itself; the platform list has to be
// extended by hand.
const std::vector<std::string>& scopeVariables(const std::string& scope) {
  // A company's report is about its own business; the platform's about its tenants.
  static const std::vector<std::string> tenant = [] {
    std::vector<std::string> out;
    for (auto& v : variables())
      if (v.group != "租户") out.push_back(v.key);
    return out;
  }();
  static const std::vector<std::string> platform = {"reportName",      "reportingPeriod",    "generatedAt",
                                                     "tenantCount",     "enabledTenantCount", "newTenantCount",
                                                     "expiringTenantCount", "expiredTenantCount"};
  return scope == "platform" ? platform : tenant;
}

// Gross profit belongs here because, next to the sales amount, it would reveal the acquisition
// cost.
bool isCostVariable(const std::string& key) {
  return key == "newAccountAcquisitionCost" || key == "grossProfit" || key == "inStockAcquisitionCost";
}

std::string plainText(const json& node) {
  std::string out;
  textOf(node, out, 0);
  return out;
}

void checkDocument(const json& doc, const std::string& scope, bool title) {
  const std::string field = title ? "标题" : "正文";
  if (!doc.is_object() || doc.value("type", "") != "doc") throw http::fields::invalid(field + "格式不正确");
  if (title) {
    const bool onePara = doc.contains("content") && doc["content"].is_array() && doc["content"].size() == 1 &&
                         doc["content"][0].is_object() && doc["content"][0].value("type", "") == "paragraph";
    if (!onePara) throw http::fields::invalid("标题只能是一行文字");
  }
  std::vector<std::string> used;
  checkNodes(doc, 0, used);
  const auto& allowed = scopeVariables(scope);
  std::vector<std::string> undefined;
  for (auto& k : used)
    if (std::find(allowed.begin(), allowed.end(), k) == allowed.end()) {
      // A known variable of the other scope is reported by its label, such as 租户总数 for tenantCount
      // in a tenant template; an unknown type is reported as written.
      const Variable* v = findVariable(k);
      undefined.push_back(v ? v->label : k);
    }
  if (!undefined.empty()) {
    std::string labels;
    for (auto& l : undefined) labels += (labels.empty() ? "" : "、") + l;
    throw http::fields::invalid("未定义的变量：" + labels);
  }
  // Length is measured with placeholders in place, not with filled values: {reportName} counts 12
  // characters. The walk above has already bounded the depth and checked the text nodes.
  const std::string plain = util::trim(plainText(doc));
  if (plain.empty()) throw http::fields::invalid("请填写" + field);
  const std::size_t max = title ? 100 : 5000;
  if (chars(plain) > max) throw http::fields::invalid(field + "最多" + std::to_string(max) + "字");
}

Template defaultTemplate(const std::string& scope, const std::string& type) {
  (void)type;  // every type shares the layout; the period and name come from the variables
  Template t;
  if (scope == "platform") {
    t.subject = {{"type", "doc"},
                 {"content", json::array({para(json::array({text("平台"), var("reportName"), text("（"),
                                                            var("reportingPeriod"), text("）")}))})}};
    t.body = {{"type", "doc"},
              {"content", json::array({heading(2, json::array({text("平台"), var("reportName")})),
                                       para(json::array({text("统计周期：", true), var("reportingPeriod")})),
                                       heading(3, json::array({text("租户")})), bullets(groupKeys("租户")),
                                       json{{"type", "horizontalRule"}},
                                       para(json::array({text("生成时间："), var("generatedAt")}))})}};
    return t;
  }
  t.subject = {{"type", "doc"},
               {"content", json::array({para(json::array({var("tenantName"), text(" "), var("reportName"), text("（"),
                                                          var("reportingPeriod"), text("）")}))})}};
  json content = json::array({heading(2, json::array({var("tenantName"), text(" "), var("reportName")})),
                              para(json::array({text("统计周期：", true), var("reportingPeriod")}))});
  // These names must match groups in variables(); a name that matches none would leave a heading
  // over an empty list.
  for (const char* g : {"本期业务", "库存快照", "数据完整性"}) {
    content.push_back(heading(3, json::array({text(g)})));
    content.push_back(bullets(groupKeys(g)));
  }
  content.push_back({{"type", "horizontalRule"}});
  content.push_back(para(json::array({text("生成时间："), var("generatedAt")})));
  t.body = {{"type", "doc"}, {"content", std::move(content)}};
  return t;
}

Template loadTemplate(store::Db& db, const std::string& scope, const std::string& type) {
  auto st = query(db, "SELECT subject, body FROM report_templates WHERE scope = ? AND report_type = ?", scope, type);
  if (st.executeStep()) {
    json subject = json::parse(st.getColumn(0).getString(), nullptr, false);
    json body = json::parse(st.getColumn(1).getString(), nullptr, false);
    // Both parts must parse to objects; if either does not, the whole default is used, so a saved
    // subject is not paired with a default body. custom is true only for the stored pair.
    if (subject.is_object() && body.is_object()) return {std::move(subject), std::move(body), true};
  }
  return defaultTemplate(scope, type);
}

json fill(const json& doc, const std::map<std::string, std::string>& values) {
  if (!doc.is_object()) return doc;
  // Returns a new tree and leaves the input untouched. The text that replaces a variable is a
  // structural node, so a value is not itself expanded, even if it contains "{salesAmount}".
  const std::string type = doc.value("type", "");
  if (!kStructural.count(type) && findVariable(type)) {
    auto it = values.find(type);
    return text(it == values.end() ? "—" : it->second);
  }
  json out = doc;
  if (out.contains("content") && out["content"].is_array()) {
    json children = json::array();
    for (auto& c : out["content"]) children.push_back(fill(c, values));
    out["content"] = std::move(children);
  }
  return out;
}

}  // namespace qc::report_subscriptions
