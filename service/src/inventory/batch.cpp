/*
 * Changes the price, account tags or distribution tag of many accounts in one request and reports
 * success or a reason for each account. A request either lists accounts with the versions the
 * client saw, or names distribution tags and reprices the accounts that carry them; both ways
 * share the same price parsing and arithmetic. A malformed request is thrown out as a whole before
 * any account is changed, while a refusal that concerns one account skips only that account.
 * Inside the write, rows are locked in rid order before they are read and changed.
 */
#include <algorithm>
#include <set>
#include <variant>

#include "app/audit.h"
#include "http/fields.h"
#include "inventory/accounts.h"
#include "inventory/handlers.h"
#include "inventory/states.h"

namespace qc::inventory {

using app::Call;
using http::Response;
namespace fields = http::fields;
using store::query;

namespace {

// What the checks need from one account. An empty `price` means the column is NULL, which is not
// the same as a price of 0.
struct Row {
  std::int64_t rid = 0, version = 0;
  std::string id, number, createdBy, status, accountStatus;
  std::optional<std::int64_t> price;
  std::vector<std::string> tags;
};

// Reads with the dialect's locking clause, so the version and price seen here still hold when the
// same write changes the row. Another tenant's id gives the same empty result as an unknown one.
std::optional<Row> loadRow(store::Db& db, const std::string& tenant, const std::string& id) {
  auto st = query(db,
                  "SELECT rid, version, id, number, created_by, status, account_status, price_cents, tag_ids "
                  "FROM game_accounts WHERE tenant_id = ? AND id = ?" + db.dialect().forUpdate(),
                  tenant, id);
  if (!st.executeStep()) return std::nullopt;
  Row r;
  r.rid = st.getColumn(0).getInt64();
  r.version = st.getColumn(1).getInt64();
  r.id = st.getColumn(2).getString();
  r.number = st.getColumn(3).getString();
  r.createdBy = st.getColumn(4).getString();
  r.status = st.getColumn(5).getString();
  r.accountStatus = st.getColumn(6).getString();
  if (!st.getColumn(7).isNull()) r.price = st.getColumn(7).getInt64();
  // Parsing runs without exceptions: unreadable text is not an array and leaves the tags empty,
  // and entries that are not strings are dropped.
  auto tags = json::parse(st.getColumn(8).getString(), nullptr, false);
  if (tags.is_array())
    for (auto& t : tags)
      if (t.is_string()) r.tags.push_back(t.get<std::string>());
  return r;
}

// PostgreSQL: takes the rows of a batch at once in one order (SQLite's write holds them all
// already), so two batches over the same accounts wait for each other instead of deadlocking.
void lockRows(store::Db& db, const std::string& tenant, const std::vector<std::string>& ids) {
  // An empty list would also produce IN (), which PostgreSQL rejects.
  if (!db.dialect().postgres() || ids.empty()) return;
  std::string in;
  for (std::size_t i = 0; i < ids.size(); ++i) in += i ? ",?" : "?";
  store::Statement st(db, "SELECT rid FROM game_accounts WHERE tenant_id = ? AND id IN (" + in + ") ORDER BY rid" +
                              db.dialect().forUpdate());
  st.bind(1, tenant);
  for (std::size_t i = 0; i < ids.size(); ++i) st.bind(static_cast<int>(i) + 2, ids[i]);
  // The rows are fetched only for their locks, so the results are read to the end and thrown away.
  while (st.executeStep()) {
  }
}

bool mayEdit(const Viewer& v, const Row& r) { return v.admin || r.createdBy == v.actorId; }

// The type is part of the match, so an account tag's id does not pass as a distribution tag. Items
// marked deleted count as missing.
bool dictionaryItem(store::Db& db, const std::string& tenant, const std::string& type, const std::string& id) {
  auto st = query(db,
                  "SELECT 1 FROM dictionary_items WHERE tenant_id = ? AND type = ? AND id = ? AND deleted_at IS NULL",
                  tenant, type, id);
  return st.executeStep();
}

const fields::Field kItems{"items", "所选账号"};
const fields::Field kTagIds{"tagIds", "账号标签"};
const fields::Field kDistributionTags{"distributionTagIds", "分发标签"};
const fields::Field kDistributionTag{"distributionTagId", "分发标签"};
const fields::Field kPriceValue{"value", "改价数值"};

struct PriceChange {
  std::string mode;
  std::int64_t value = 0;  // cents for set/add, hundredths of a percent for percent
};

// All three modes go through the money parser, which scales by 100: "12.50" becomes 1250, read as
// 12.50 yuan for set and add, or as 12.5 percent for percent.
PriceChange priceChangeOf(const json& body) {
  if (!body.contains("priceChange") || !body["priceChange"].is_object())
    throw fields::invalid("请填写改价方式和数值");
  const json& pc = body["priceChange"];
  PriceChange p;
  p.mode = pc.value("mode", "");
  if (p.mode != "set" && p.mode != "add" && p.mode != "percent") throw fields::invalid("改价方式无效");
  std::optional<std::int64_t> cents;
  try {
    // Negative values are let through for add and percent; set refuses them below.
    cents = fields::money(pc, kPriceValue, {.negative = true});
  } catch (const http::ApiError&) {
    // The parser's own message is replaced because the number may be a percentage and not an
    // amount.
    throw fields::invalid("请输入最多两位小数的数值");
  }
  if (!cents) throw fields::invalid("请输入最多两位小数的数值");
  if (p.mode == "set" && *cents < 0) throw fields::invalid("报价不能小于 0");
  // -10000 is minus 100 percent and would bring every price to 0. -9999 still passes and leaves a
  // factor of 1 in 10000.
  if (p.mode == "percent" && *cents <= -10000) throw fields::invalid("降价比例须小于 100%");
  p.value = *cents;
  return p;
}

// The new price in cents, or a refusal reason. A result past what a price may hold is refused:
// the product of a large price and a large percentage is worked in 128 bits.
std::variant<std::int64_t, std::string> applyPrice(const PriceChange& p, const std::optional<std::int64_t>& price) {
  // Set is the one mode that works on an account without a price.
  if (p.mode == "set") return p.value;
  if (!price) return std::string("账号没有报价，不能按加减金额或百分比改价");
  __int128 next = 0;
  // For percent, 10000 stands for the whole and 5000 is the rounding half: 1005 cents plus 10
  // percent is (1005 * 11000 + 5000) / 10000 = 1106, where the exact result is 1105.5.
  if (p.mode == "add") next = static_cast<__int128>(*price) + p.value;
  else next = (static_cast<__int128>(*price) * (10000 + p.value) + 5000) / 10000;  // half up; never negative here
  if (next < 0) return std::string("改价后报价不能小于 0");
  if (next > fields::kMaxCents) return std::string("改价后报价超过 999999999999.99，未修改");
  // The two checks above bound the value, so narrowing it to 64 bits loses nothing.
  return static_cast<std::int64_t>(next);
}

// Reprices the accounts carrying the given distribution tags. No versions are asked for: the
// accounts are chosen and changed within one write, not picked from a list the client loaded
// earlier.
Response byDistributionTags(Call& c, const Viewer& v, const json& body, std::int64_t now) {
  for (const char* f : {"items", "tagIds", "tagMode", "distributionTagId"})
    if (body.contains(f)) throw fields::invalid("按分发标签改价只能改报价");
  const auto tags = fields::idList(body, kDistributionTags).value_or(std::vector<std::string>{});
  if (tags.empty()) throw fields::invalid("请选择分发标签");
  const PriceChange pc = priceChangeOf(body);
  return c.app().db().write([&](store::Db& db) {
    json items = json::array();
    std::string in;
    for (std::size_t i = 0; i < tags.size(); ++i) in += i ? ",?" : "?";
    std::string sql = "SELECT id, number FROM game_accounts a WHERE tenant_id = ? AND distribution_tag_id IN (" + in +
                      ") AND " + states::repricedByTagSql();
    // The same rule as mayEdit, put into the query: accounts entered by others are left out of the
    // answer instead of being reported as failures.
    if (!v.admin) sql += " AND created_by = ?";
    // Taken in row order like every batch (PostgreSQL locks them; a row changed meanwhile is
    // tested again), answered in number order.
    store::Statement st(db, sql + " ORDER BY rid" + db.dialect().forUpdate());
    // Order follows the placeholders: tenant, then tags, then the creator for a non-admin.
    std::vector<SqlValue> binds = {v.tenantId};
    for (auto& t : tags) binds.push_back(t);
    if (!v.admin) binds.push_back(v.actorId);
    bindValues(st, binds);
    // The number comes first so that sorting the pairs orders by number, with the id settling
    // equal numbers.
    std::vector<std::pair<std::string, std::string>> found;  // number, id
    while (st.executeStep()) found.emplace_back(st.getColumn(1).getString(), st.getColumn(0).getString());
    std::sort(found.begin(), found.end());
    for (auto& [number, id] : found) {
      auto r = loadRow(db, v.tenantId, id);
      auto next = applyPrice(pc, r->price);
      if (auto reason = std::get_if<std::string>(&next)) {
        // A refused price, such as a percentage on an account without one, is reported and the
        // loop goes on to the next account.
        items.push_back({{"id", r->id}, {"number", r->number}, {"success", false}, {"reason", *reason}});
        continue;
      }
      setPrice(db, r->rid, std::get<std::int64_t>(next), now);
      items.push_back({{"id", r->id}, {"number", r->number}, {"success", true}});
    }
    return Response::ok({{"items", std::move(items)}});
  });
}

}  // namespace

Response batchEdit(Call& c) {
  const Viewer v = viewerOf(c);
  const json& body = http::body::object(c.body());
  const auto now = c.app().clock().now();
  c.audit("account.batch", "", {{"fields", app::fieldNames(body)}});
  // The presence of this field alone picks the path, before the item checks that do not apply to
  // it.
  if (body.contains("distributionTagIds")) return byDistributionTags(c, v, body, now);

  if (!body.contains("items") || !body["items"].is_array() || body["items"].empty())
    throw fields::invalid("请选择要修改的账号");
  if (body["items"].size() > 500) throw fields::invalid("一次最多修改 500 个账号");
  // Each kind of change counts once, with tagMode and tagIds together as one. A price change sent
  // along with tagIds gives 2 and is refused.
  const int ops = int(body.contains("priceChange")) + int(body.contains("tagMode") || body.contains("tagIds")) +
                  int(body.contains("distributionTagId"));
  if (ops != 1) throw fields::invalid("请只选择一种批量修改：改价、账号标签或分发标签");

  std::optional<PriceChange> pc;
  std::string tagMode;
  std::vector<std::string> tagIds;
  std::optional<std::string> distribution;
  if (body.contains("priceChange")) {
    pc = priceChangeOf(body);
  } else if (body.contains("distributionTagId")) {
    if (!body["distributionTagId"].is_string()) throw fields::invalid("分发标签无效");
    // An empty id is accepted here, skips the dictionary check below and is passed on as it is.
    distribution = fields::text(body, kDistributionTag, {.maxChars = 64}).value_or("");
  } else {
    tagMode = body.value("tagMode", "");
    if (tagMode != "add" && tagMode != "remove" && tagMode != "set") throw fields::invalid("修改方式无效");
    tagIds = fields::idList(body, kTagIds, {.maxItems = 100}).value_or(std::vector<std::string>{});
    // An empty list is allowed for set, where it takes every tag off the account; for add and
    // remove it would do nothing.
    if (tagIds.empty() && tagMode != "set") throw fields::invalid("请选择账号标签");
  }
  struct Item {
    std::string id;
    // Empty when the client sent no integer version. That fails the one account later, not the
    // whole request.
    std::optional<std::int64_t> version;
  };
  std::vector<Item> wanted;
  for (auto& item : body["items"]) {
    if (!item.is_object() || !item.contains("id") || !item["id"].is_string())
      throw fields::invalid("每一项都需要账号 id 和 version");
    Item w;
    w.id = fields::checkText(item["id"].get<std::string>(), kItems, {.maxChars = 64});
    if (item.contains("version") && item["version"].is_number_integer()) w.version = item["version"].get<std::int64_t>();
    wanted.push_back(std::move(w));
  }

  return c.app().db().write([&](store::Db& db) {
    if (distribution && !distribution->empty() && !dictionaryItem(db, v.tenantId, "distribution_tag", *distribution))
      throw fields::invalid("分发标签不存在或已删除");
    // Remove skips this check so that a tag already deleted from the dictionary can still be taken
    // off accounts.
    if (!pc && !distribution && tagMode != "remove")
      for (auto& t : tagIds)
        if (!dictionaryItem(db, v.tenantId, "account_tag", t)) throw fields::invalid("账号标签不存在或已删除");

    json items = json::array();
    auto fail = [&](const std::string& id, const std::string& number, const std::string& reason) {
      items.push_back({{"id", id}, {"number", number}, {"success", false}, {"reason", reason}});
    };
    std::vector<std::string> ids;
    for (auto& w : wanted) ids.push_back(w.id);
    // All locks are taken before the first row is read, since the loop below follows the client's
    // order and not rid order.
    lockRows(db, v.tenantId, ids);
    std::set<std::string> seen;
    for (auto& w : wanted) {
      // A repeated id is handled once, so adding 10.00 cannot be applied twice. The repeat gets no
      // entry in the answer, which may then be shorter than the request.
      if (!seen.insert(w.id).second) continue;
      auto r = loadRow(db, v.tenantId, w.id);
      if (!r) {
        fail(w.id, "", "账号不存在或已被删除");
        continue;
      }
      if (!w.version) {
        fail(r->id, r->number, "缺少版本号，请刷新后重试");
        continue;
      }
      if (r->accountStatus == states::kVoid) {
        fail(r->id, r->number, "作废号不能修改");
        continue;
      }
      if (!mayEdit(v, *r)) {
        fail(r->id, r->number, "只能修改自己录入的账号");
        continue;
      }
      // A different version means the account was saved after the client loaded it, so the change
      // is refused instead of overwriting that edit.
      if (*w.version != r->version) {
        fail(r->id, r->number, "账号已被他人修改，请刷新后重试");
        continue;
      }
      if (pc) {
        auto next = applyPrice(*pc, r->price);
        if (auto reason = std::get_if<std::string>(&next)) {
          fail(r->id, r->number, *reason);
          continue;
        }
        setPrice(db, r->rid, std::get<std::int64_t>(next), now);
      } else if (distribution) {
        setDistributionTag(db, r->rid, *distribution, now);
      } else {
        std::vector<std::string> tags;
        // Set starts from nothing, add and remove from the current tags. With tags a, b and the
        // request b, c: add gives a, b, c; remove gives a; set gives b, c. The lookup before each
        // push also drops duplicates within the request.
        if (tagMode != "set") tags = r->tags;
        if (tagMode == "remove")
          tags.erase(std::remove_if(tags.begin(), tags.end(),
                                    [&](const std::string& t) {
                                      return std::find(tagIds.begin(), tagIds.end(), t) != tagIds.end();
                                    }),
                     tags.end());
        else
          for (auto& t : tagIds)
            if (std::find(tags.begin(), tags.end(), t) == tags.end()) tags.push_back(t);
        setTags(db, v.tenantId, r->rid, tags, now);
      }
      items.push_back({{"id", r->id}, {"number", r->number}, {"success", true}});
    }
    return Response::ok({{"items", std::move(items)}});
  });
}

}  // namespace qc::inventory
