// The filter engine of the account list: every filter becomes SQL over indexed columns or
// indexed side tables; nothing is filtered after reading.
#include <algorithm>
#include <cmath>
#include <regex>

#include "inventory/money.h"
#include "inventory/states.h"
#include "inventory/store.h"
#include "util/encoding.h"

namespace qc::inventory {

namespace {

std::optional<std::string> param(const Params& p, const std::string& key) {
  auto it = p.find(key);
  if (it == p.end()) return std::nullopt;
  std::string v = util::trim(it->second);
  if (v.empty() || v == "null" || v == "undefined") return std::nullopt;
  return v;
}

// The search keyword: control characters count as nothing to search for.
std::optional<std::string> keywordParam(const Params& p) {
  auto v = param(p, "q");
  if (!v) return std::nullopt;
  std::string k = http::fields::keyword(*v);
  if (k.empty()) return std::nullopt;
  return k;
}

std::vector<std::string> splitList(const std::string& s, const std::string& seps) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    std::string t = util::trim(cur);
    if (!t.empty() && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    cur.clear();
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The ideographic comma (U+3001) and the full-width comma (U+FF0C) separate codes too.
    if (s.compare(i, 3, "\xE3\x80\x81") == 0 || s.compare(i, 3, "\xEF\xBC\x8C") == 0) {
      flush();
      i += 2;
    } else if (seps.find(s[i]) != std::string::npos) {
      flush();
    } else {
      cur += s[i];
    }
  }
  flush();
  return out;
}

bool oneOf(const std::string& v, std::initializer_list<const char*> allowed) {
  for (auto a : allowed)
    if (v == a) return true;
  return false;
}

http::ApiError invalidFilter(const std::string& field, const std::string& message = "筛选条件无效，请检查后重试") {
  (void)field;
  return http::fields::invalid(message);
}

std::string escapeLike(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// Side tables are matched two ways. Exact codes and search words select few accounts: the list
// starts from them ("a.rid IN"). Tags, attributes and listing states select many: written as
// "+a.rid IN", the list walks its own sorted, covering index and tests membership in the
// subquery's rows, instead of fetching thousands of rows and sorting them.
Query buildQuery(store::Db& db, const Viewer& v, const Params& params, std::int64_t now) {
  Query q;
  std::vector<std::string> conds;
  auto cond = [&](std::string sql, std::initializer_list<SqlValue> values = {}) {
    conds.push_back(std::move(sql));
    for (auto& x : values) q.binds.push_back(x);
  };
  auto placeholders = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
    return s;
  };
  cond("a.tenant_id = ?", {v.tenantId});
  q.recoveryView = param(params, "view").value_or("") == "recovery";

  // States: an abnormal condition counts as its own state; naming 问题号 or 作废号 as the
  // condition includes it whatever the states say.
  std::vector<std::string> states;
  if (auto s = param(params, "statuses")) {
    if (*s == "all") states = states::listStates();
    else if (*s != "none")
      for (auto& name : splitList(*s, ","))
        if (std::find(states::listStates().begin(), states::listStates().end(), name) != states::listStates().end())
          states.push_back(name);
  } else if (auto one = param(params, "status")) {
    if (std::find(states::listStates().begin(), states::listStates().end(), *one) == states::listStates().end())
      throw invalidFilter("status", "流转状态无效");
    states = {*one};
  }
  if (states.empty()) states = states::listStates();  // no state filter: the whole stock
  std::vector<std::string> ordered;
  for (auto& u : states::listStates())
    if (std::find(states.begin(), states.end(), u) != states.end()) ordered.push_back(u);
  const auto condition = param(params, "accountStatus");
  if (condition && !oneOf(*condition, {"正常", "问题号", "作废号"})) throw invalidFilter("accountStatus", "账号状态无效");
  if (condition && *condition != "正常") {
    cond("a.account_status = ?", {*condition});
    q.states = {*condition};
  } else {
    if (condition) cond("a.account_status = '正常'");
    if (ordered.size() < states::listStates().size()) {
      std::string sql = "a.list_state IN (" + placeholders(ordered.size()) + ")";
      conds.push_back(sql);
      for (auto& s : ordered) q.binds.push_back(s);
    }
    q.states = ordered;
  }

  if (auto s = keywordParam(params)) {
    if (util::utf8Length(*s) > 100) throw invalidFilter("q", "搜索内容最多 100 个字");
    if (db.dialect().postgres()) {
      // The matches are found first, once (the trigram index answers a pattern of three characters
      // or more; shorter ones scan), not probed row by row along the sort order of a deep page.
      cond("a.rid = ANY (ARRAY(SELECT rowid FROM game_accounts_search WHERE body ILIKE ? ESCAPE '\\'))",
           {"%" + escapeLike(*s) + "%"});
    } else if (util::utf8Length(*s) >= 3) {
      std::string phrase = "\"";
      for (char c : *s) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
      phrase += "\"";
      cond("a.rid IN (SELECT rowid FROM game_accounts_search WHERE game_accounts_search MATCH ?)", {phrase});
    } else {
      // Too short for trigrams: a scan of the search text, still bounded to this tenant's rows.
      cond("a.rid IN (SELECT rowid FROM game_accounts_search WHERE body LIKE ? ESCAPE '\\')",
           {"%" + escapeLike(*s) + "%"});
    }
  }
  auto equals = [&](const char* key, const char* column) {
    if (auto s = param(params, key)) cond(std::string(column) + " = ?", {*s});
  };
  equals("gameId", "a.game_id");
  equals("accountType", "a.account_type");
  if (auto s = param(params, "serverId")) {
    // A region includes its servers.
    cond("(a.server_id = ? OR a.server_id IN (SELECT id FROM game_servers WHERE parent_id = ?))", {*s, *s});
  }
  if (auto s = param(params, "vendor")) cond("a.game_id IN (SELECT id FROM games WHERE vendor = ?)", {*s});
  if (auto s = param(params, "realNameStatus")) {
    if (!oneOf(*s, {"可二次", "不可二次", "包人脸"})) throw invalidFilter("realNameStatus", "实名状态无效");
    cond("a.real_name_status = ?", {*s});
  }
  if (auto s = param(params, "rebindCooldown")) {
    const std::int64_t since = now - kRebindCooldownDays * 86400;
    if (*s == "active") cond("a.rebind_at > ?", {since});
    else if (*s == "none") cond("(a.rebind_at IS NULL OR a.rebind_at <= ?)", {since});
    else throw invalidFilter("rebindCooldown", "换绑CD 条件无效");
  }
  auto moneyRange = [&](const char* minKey, const char* maxKey, const char* column, const char* message) {
    std::optional<std::int64_t> lo, hi;
    if (auto s = param(params, minKey)) {
      lo = parseCents(*s);
      if (!lo || *lo < 0) throw invalidFilter(minKey, "请输入不小于 0 的金额");
    }
    if (auto s = param(params, maxKey)) {
      hi = parseCents(*s);
      if (!hi || *hi < 0) throw invalidFilter(maxKey, "请输入不小于 0 的金额");
    }
    if (lo && hi && *lo > *hi) throw invalidFilter(minKey, message);
    if (lo) cond(std::string(column) + " >= ?", {*lo});
    if (hi) cond(std::string(column) + " <= ?", {*hi});
  };
  moneyRange("minPrice", "maxPrice", "a.price_cents", "最低报价不可大于最高报价");
  // Cost filters would reveal the cost to those who may not see it: they do not apply then.
  if (v.cost) moneyRange("minCost", "maxCost", "a.cost_cents", "最低回收价不可大于最高回收价");
  moneyRange("minSalePrice", "maxSalePrice", "a.sale_price_cents", "最低出售价不可大于最高出售价");

  std::optional<std::int64_t> from, to;
  if (auto s = param(params, "createdFrom")) {
    from = parseLocalDate(*s);
    if (!from) throw invalidFilter("createdFrom", "日期格式应为 YYYY-MM-DD");
  }
  if (auto s = param(params, "createdTo")) {
    to = parseLocalDate(*s);
    if (!to) throw invalidFilter("createdTo", "日期格式应为 YYYY-MM-DD");
  }
  if (from && to && *from > *to) throw invalidFilter("createdFrom", "开始日期不可晚于结束日期");
  if (from) cond("a.created_at >= ?", {*from});
  if (to) cond("a.created_at < ?", {*to + 86400});

  equals("createdBy", "a.created_by");
  auto flag = [&](const char* key, const char* yes, const char* no) {
    if (auto s = param(params, key)) {
      if (*s == "1") cond(yes);
      else if (*s == "0") cond(no);
      else throw invalidFilter(key);
    }
  };
  flag("hasScreenshot", "a.screenshot_count > 0", "a.screenshot_count = 0");
  flag("hasPhone", "a.bound_phone <> ''", "a.bound_phone = ''");
  if (auto s = param(params, "recoveryStatus")) {
    if (!oneOf(*s, {"回收中", "已完成", "已退还"})) throw invalidFilter("recoveryStatus", "回收单状态无效");
    cond("a.recovery_status = ?", {*s});
  }
  if (q.recoveryView)
    if (auto s = param(params, "recoverySettleStatus")) {
      if (!oneOf(*s, {"待结算", "部分结算", "已结算", "超额结算"})) throw invalidFilter("recoverySettleStatus", "结算状态无效");
      cond("a.settle_status = ?", {*s});
    }
  equals("recoveryEmployeeId", "a.recovery_employee_id");
  equals("recoveryChannelId", "a.recovery_channel_id");
  equals("distributionTagId", "a.distribution_tag_id");
  if (auto s = param(params, "tagId"))
    cond("+a.rid IN (SELECT account_rid FROM game_account_tags WHERE tenant_id = ? AND tag_id = ?)", {v.tenantId, *s});

  const auto channel = param(params, "listingChannelId");
  const auto channelState = param(params, "channelState");
  // "待下架" and "下架失败" are no stored state: a listing other than the sale's, neither withdrawn
  // nor rejected, of an account being sold (with its withdrawal error for "下架失败")
  const bool pendingState = channelState && (*channelState == "待下架" || *channelState == "下架失败");
  if (pendingState) {
    std::string sql =
        "a.status = '出售中' AND EXISTS (SELECT 1 FROM game_account_listings l WHERE l.account_rid = a.rid AND "
        "l.tenant_id = ? AND l.id <> a.sale_listing_id AND l.withdrawn_at IS NULL AND l.review_result <> '审核被拒' AND "
        "COALESCE(l.delist_error, '') " + std::string(*channelState == "待下架" ? "= ''" : "<> ''");
    q.binds.push_back(v.tenantId);
    if (channel) {
      sql += " AND l.channel_id = ?";
      q.binds.push_back(*channel);
    }
    conds.push_back(sql + ")");
  } else if (channel && channelState)
    cond("+a.rid IN (SELECT account_rid FROM game_account_listings WHERE tenant_id = ? AND channel_id = ? AND state = ?)",
         {v.tenantId, *channel, *channelState});
  else if (channel)
    cond("+a.rid IN (SELECT account_rid FROM game_account_listings WHERE tenant_id = ? AND channel_id = ?)",
         {v.tenantId, *channel});
  else if (channelState)
    cond("+a.rid IN (SELECT account_rid FROM game_account_listings WHERE tenant_id = ? AND state = ?)",
         {v.tenantId, *channelState});
  if (auto s = param(params, "codes")) {
    auto codes = splitList(*s, " \t\r\n,;");
    if (codes.size() > 500) throw invalidFilter("codes", "一次最多查询 500 个编号");
    std::string sql = "a.rid IN (SELECT account_rid FROM game_account_listings WHERE tenant_id = ? AND goods_no IN (" +
                      placeholders(codes.size()) + ")";
    q.binds.push_back(v.tenantId);
    for (auto& c : codes) q.binds.push_back(c);
    if (auto ch = param(params, "codeChannel")) {
      sql += " AND channel_id = ?";
      q.binds.push_back(*ch);
    }
    conds.push_back(sql + ")");
  }
  if (auto s = param(params, "reviewResult")) {
    if (!oneOf(*s, {"审核通过", "审核被拒"})) throw invalidFilter("reviewResult", "审核结果无效");
    cond("+a.rid IN (SELECT account_rid FROM game_account_listings WHERE tenant_id = ? AND review_result = ?)",
         {v.tenantId, *s});
  }
  if (auto s = param(params, "dataIssue")) {
    if (*s == "cost-missing") {
      if (v.cost) cond("a.cost_cents IS NULL");
    } else if (*s == "acquired-missing") cond("a.acquired_at IS NULL");
    else if (*s == "organize") cond("a.organize_types <> '[]'");
    else throw invalidFilter("dataIssue", "数据完整性条件无效");
  }
  if (auto s = param(params, "dataSource")) {
    if (!oneOf(*s, {"manual", "sync", "cs"})) throw invalidFilter("dataSource", "数据来源无效");
    cond("a.data_source = ?", {*s});
  }

  // Attribute filters, by the value type of the game's definition.
  static const std::regex attrKey(R"(^(attribute|attributeMin|attributeMax)\.([A-Za-z0-9_-]{1,64})$)");
  std::map<std::string, std::pair<std::optional<double>, std::optional<double>>> ranges;
  for (auto& [key, raw] : params) {
    std::smatch m;
    if (!std::regex_match(key, m, attrKey)) continue;
    const std::string value = util::trim(raw);
    if (value.empty()) continue;
    const std::string kind = m[1], def = m[2];
    if (kind == "attribute") {
      std::string type = "string";
      auto st = store::query(db, "SELECT value_type FROM attribute_definitions WHERE id = ?", def);
      if (st.executeStep()) type = st.getColumn(0).getString();
      const std::string sub = "+a.rid IN (SELECT account_rid FROM game_account_attrs WHERE tenant_id = ? AND def_id = ? AND ";
      if (type == "number") {
        char* end = nullptr;
        const double n = std::strtod(value.c_str(), &end);
        if (end == value.c_str() || *end || !std::isfinite(n)) throw invalidFilter(key, "请输入数字");
        cond(sub + "value_num = ?)", {v.tenantId, def, n});
      } else if (type == "string") {
        cond(sub + "value_text " + db.dialect().likeNoCase() + " ? ESCAPE '\\')",
             {v.tenantId, def, "%" + escapeLike(value) + "%"});
      } else {
        cond(sub + "value_text = ?)", {v.tenantId, def, value});
      }
    } else {
      char* end = nullptr;
      const double n = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end || !std::isfinite(n)) throw invalidFilter(key, "请输入数字");
      (kind == "attributeMin" ? ranges[def].first : ranges[def].second) = n;
    }
  }
  for (auto& [def, r] : ranges) {
    if (r.first && r.second && *r.first > *r.second) throw invalidFilter("attributeMin." + def, "最低值不可大于最高值");
    std::string sql = "+a.rid IN (SELECT account_rid FROM game_account_attrs WHERE tenant_id = ? AND def_id = ?";
    q.binds.push_back(v.tenantId);
    q.binds.push_back(def);
    if (r.first) {
      sql += " AND value_num >= ?";
      q.binds.push_back(*r.first);
    }
    if (r.second) {
      sql += " AND value_num <= ?";
      q.binds.push_back(*r.second);
    }
    conds.push_back(sql + ")");
  }

  // PostgreSQL's planner weighs both ways by its statistics; the "+" would only keep it from
  // starting at the side table when that selects few.
  if (db.dialect().postgres())
    for (auto& c : conds)
      if (c.rfind("+a.rid IN", 0) == 0) c.erase(0, 1);
  for (std::size_t i = 0; i < conds.size(); ++i) q.where += (i ? " AND " : "") + conds[i];

  // Sorting: the tab's default when none is given, newest first.
  static const std::map<std::string, std::string> sortColumns = {
      {"number", "a.number"},        {"status", "a.status"},         {"accountStatus", "a.account_status"},
      {"realNameStatus", "a.real_name_status"}, {"updatedAt", "a.updated_at"}, {"createdAt", "a.created_at"},
      {"acquiredAt", "a.acquired_at"}};
  std::string sortBy = param(params, "sortBy").value_or(q.recoveryView ? "acquiredAt" : "createdAt");
  auto it = sortColumns.find(sortBy);
  if (it == sortColumns.end()) it = sortColumns.find(q.recoveryView ? "acquiredAt" : "createdAt");
  const std::string order = param(params, "sortOrder").value_or("desc") == "asc" ? "ASC" : "DESC";
  const std::string reversed = order == "ASC" ? "DESC" : "ASC";
  // An account without an intake time sorts as the earliest, SQLite's place for NULL.
  auto nulls = [&](const std::string& o) {
    return it->first == "acquiredAt" && db.dialect().postgres() ? (o == "ASC" ? " NULLS FIRST" : " NULLS LAST") : "";
  };
  q.orderBy = it->second + " " + order + nulls(order) + ", a.rid " + order;
  q.reversedOrderBy = it->second + " " + reversed + nulls(reversed) + ", a.rid " + reversed;
  // Without statistics of the real distribution the planner may walk another index and sort;
  // the sort's own index keeps deep pages inside one covering index.
  static const std::map<std::string, std::string> sortIndexes = {
      {"number", "game_accounts_number"},     {"status", "game_accounts_status"},
      {"accountStatus", "game_accounts_condition"}, {"realNameStatus", "game_accounts_realname"},
      {"updatedAt", "game_accounts_updated"}, {"createdAt", "game_accounts_created"},
      {"acquiredAt", "game_accounts_acquired"}};
  if (!db.dialect().postgres() && !keywordParam(params) && !param(params, "codes")) {
    q.pageIndex = sortIndexes.at(it->first);
    if (it->first == "createdAt" && param(params, "gameId")) q.pageIndex = "game_accounts_game";
  }
  return q;
}

std::string pageSelect(const Query& q, bool reversed) {
  return "SELECT a.rid FROM game_accounts a " + (q.pageIndex.empty() ? std::string() : "INDEXED BY " + q.pageIndex + " ") +
         "WHERE " + q.where + " ORDER BY " + (reversed ? q.reversedOrderBy : q.orderBy);
}

}  // namespace qc::inventory
