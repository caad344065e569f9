// Attribute schemas: the form every account reads, and the designer's writes with the
// refusals that protect values already stored on accounts.
#include "catalogue_helpers.h"

namespace qc::test {
namespace {

class CatalogueSchema : public CatalogueTest {};

// Most tests work on this one game. Ids containing wzry belong to another game and serve to check
// that the two cannot be mixed.
const std::string kBase = "/api/v1/games/g_delta";

// Returns a copy, or json null when the id is absent. Reading a key of that null gives null again,
// so a comparison fails cleanly instead of crashing.
json byId(const json& list, const std::string& id) {
  for (auto& x : list)
    if (x["id"] == id) return x;
  return json();
}

// Builds a complete record with every property set, so a reloaded definition can be compared with
// it as a whole. The label is derived from the code, for example 字段x1 for x1.
json field(const std::string& code, const std::string& control, const std::string& valueType, const std::string& group = "") {
  return {{"groupId", group},     {"code", code},      {"label", "字段" + code}, {"controlType", control},
          {"valueType", valueType}, {"rules", json::object()}, {"sortOrder", 0}, {"enabled", true},
          {"requiredOnIntake", false}, {"requiredOnListing", false}, {"isPublic", false}, {"filterable", false},
          {"unit", ""}, {"helpText", ""}};
}

// Reads the same form under three accounts, then checks who is kept from reading it and that a
// tenant who may read it still cannot write.
TEST_F(CatalogueSchema, FormIsReadWithViewRightsOnly) {
  for (const char* who : {"operator", "merchant", "clerk"}) {
    auto c = signedIn(who);
    auto r = c.get(kBase + "/attribute-form");
    ASSERT_EQ(r.status, 200) << who << r.raw;
    EXPECT_EQ(r.body["groups"].size(), 2u);
    EXPECT_EQ(r.body["groups"][0]["name"], "资产");
    const auto& defs = r.body["definitions"];
    // Fatal, because defs[0] is read next. The six definitions include some outside both groups,
    // and the first is one of those.
    ASSERT_EQ(defs.size(), 6u);
    EXPECT_EQ(defs[0]["code"], "level");
    EXPECT_EQ(defs[0]["groupId"], "");
    EXPECT_EQ(defs[0]["rules"], json({{"integer", true}, {"max", 60}, {"min", 1}}));
    bool categorised = false;
    for (auto& o : r.body["options"]) categorised = categorised || o["category"] == "干员";
    EXPECT_TRUE(categorised);
  }
  // ops holds the platform catalogue view but not the attribute view.
  auto ops = signedIn("ops");
  expectError(ops.get(kBase + "/attribute-form"), 403, "FORBIDDEN");
  auto m = signedIn("merchant");
  // The merchant may read forms, so an unknown game is reported as missing and not as forbidden.
  expectError(m.get("/api/v1/games/g_nope/attribute-form"), 404, "NOT_FOUND");
  // Tenants never write the schema.
  expectError(m.postJson(kBase + "/attribute-groups", {{"name", "x"}, {"sortOrder", 0}, {"enabled", true}}), 403,
              "FORBIDDEN");
  // The definition sent is a valid one, so only the missing right can be the reason for the
  // refusal.
  expectError(m.postJson(kBase + "/attribute-definitions", field("x1", "text", "string")), 403, "FORBIDDEN");
  expectError(del(m, kBase + "/attribute-definitions/def-delta-level"), 403, "FORBIDDEN");
}

// Creates a group, a field in it and an option of that field, in this order because each needs the
// id of the one before, then reads the form back.
TEST_F(CatalogueSchema, NewGroupThenItsFieldsAndOptionsReloadAsSaved) {
  auto op = signedIn("operator");
  auto g = op.postJson(kBase + "/attribute-groups", {{"name", "新分组"}, {"sortOrder", 2}, {"enabled", true}});
  ASSERT_EQ(g.status, 201) << g.raw;
  const std::string groupId = g.body["id"];
  // Comparing the whole body also fails if the answer carries a property beyond these four.
  EXPECT_EQ(g.body, json({{"id", groupId}, {"name", "新分组"}, {"sortOrder", 2}, {"enabled", true}}));

  // The capital letter is deliberate. Codes are compared without regard to case when duplicates
  // are sought, but they must be stored as typed, which the comparison after the reload checks.
  json f = field("Season_pass", "select", "option", groupId);
  f["rules"] = json::object();
  auto d = op.postJson(kBase + "/attribute-definitions", f);
  ASSERT_EQ(d.status, 201) << d.raw;
  const std::string defId = d.body["id"];
  EXPECT_EQ(d.body["groupId"], groupId);
  auto o = op.postJson(kBase + "/attribute-options",
                       {{"attributeId", defId}, {"code", "s1"}, {"label", "S1 通行证"}, {"category", "通行证"},
                        {"enabled", true}, {"sortOrder", 0}});
  ASSERT_EQ(o.status, 201) << o.raw;

  auto form = op.get(kBase + "/attribute-form").body;
  // The sort order of 2 places the new group behind the two existing ones.
  EXPECT_EQ(form["groups"].back()["id"], groupId);
  bool found = false;
  for (auto& x : form["definitions"])
    if (x["id"] == defId) {
      found = true;
      // The id is the only thing the service may add to the record that was sent.
      json expected = f;
      expected["id"] = defId;
      EXPECT_EQ(x, expected) << "reloads exactly as sent";
    }
  EXPECT_TRUE(found);
  int ofField = 0;
  for (auto& x : form["options"]) ofField += x["attributeId"] == defId;
  EXPECT_EQ(ofField, 1);

  // A PATCH may send the whole record; the group's id is taken from the path.
  auto p = patchJson(op, kBase + "/attribute-groups/" + groupId, {{"name", "赛季"}, {"sortOrder", 3}, {"enabled", false}});
  ASSERT_EQ(p.status, 200) << p.raw;
  EXPECT_EQ(p.body["id"], groupId);
  EXPECT_EQ(p.body["enabled"], false);
}

TEST_F(CatalogueSchema, DefinitionsAreValidated) {
  auto op = signedIn("operator");
  // Receives the record by value and changes the copy, so each bad case has exactly one fault and
  // the refusal can be traced to it.
  auto with = [](json f, const char* k, json v) {
    f[k] = std::move(v);
    return f;
  };
  const json base = field("ok_code", "number", "number");
  // The message is a fragment that must occur in the answer, since many cases share the same
  // status and code and could otherwise pass for the wrong reason. The rule cases show three
  // separate checks: min 5 above max 1, maxLength on a number field, and integer set to false,
  // which is refused as well.
  struct Bad { json body; int status; const char* code; const char* message; } bad[] = {
      {with(base, "code", "RANK"), 409, "CODE_TAKEN", "字段标识重复"},  // the demo's rank, other case
      {with(base, "code", "_bad"), 422, "VALIDATION_ERROR", "字段标识须为"},
      {with(base, "code", std::string(65, 'a')), 422, "VALIDATION_ERROR", "字段标识须为"},
      {with(base, "label", " "), 422, "VALIDATION_ERROR", "请填写字段名称"},
      {with(base, "groupId", "grp-nope"), 422, "VALIDATION_ERROR", "归属分组不存在"},
      {with(base, "groupId", "grp-wzry-base"), 422, "VALIDATION_ERROR", "归属分组不存在"},  // another game's
      {with(base, "sortOrder", 1000000001), 422, "VALIDATION_ERROR", "排序须为"},
      {with(base, "sortOrder", 1.5), 422, "VALIDATION_ERROR", "排序须为"},
      {with(base, "controlType", "slider"), 422, "VALIDATION_ERROR", "组件类型无效"},
      {with(base, "valueType", "string"), 422, "VALIDATION_ERROR", "值类型与组件类型不一致"},
      {with(base, "rules", {{"min", 5}, {"max", 1}}), 422, "VALIDATION_ERROR", "最小值不能大于最大值"},
      {with(base, "rules", {{"maxLength", 5}}), 422, "VALIDATION_ERROR", "不适用"},
      {with(base, "rules", {{"integer", false}}), 422, "VALIDATION_ERROR", "integer"},
  };
  for (auto& b : bad) {
    auto r = op.postJson(kBase + "/attribute-definitions", b.body);
    expectError(r, b.status, b.code);
    // A body without a message yields an empty text, so the search fails with the case printed and
    // does not throw.
    EXPECT_NE(r.body.value("message", "").find(b.message), std::string::npos) << b.body.dump() << " → " << r.raw;
  }
  // Image fields are never public or filterable, whatever is sent.
  json img = field("photos", "image", "image");
  // Both flags are sent as true on purpose. The service accepts the record and stores them as
  // false, rather than refusing it.
  img["isPublic"] = true;
  img["filterable"] = true;
  auto r = op.postJson(kBase + "/attribute-definitions", img);
  ASSERT_EQ(r.status, 201) << r.raw;
  EXPECT_EQ(r.body["isPublic"], false);
  EXPECT_EQ(r.body["filterable"], false);
  // The code is fixed once saved.
  expectError(patchJson(op, kBase + "/attribute-definitions/" + r.body["id"].get<std::string>(), {{"code", "photos2"}}),
              422, "VALIDATION_ERROR");
}

// Shows what may still be changed before and after an account holds a value. Refused calls must
// leave the schema untouched, while disabling a used field remains possible.
TEST_F(CatalogueSchema, ValuesOnAccountsAreProtected) {
  auto op = signedIn("operator");
  // Unused: retyping is allowed (between option types even with options), deleting too.
  auto r = patchJson(op, kBase + "/attribute-definitions/def-delta-rank", {{"controlType", "radio"}, {"valueType", "option"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // This field has options, which a text field could not keep. No account uses it yet, so the
  // refusal is a validation error and not the in-use conflict tested below.
  expectError(patchJson(op, kBase + "/attribute-definitions/def-delta-rank", {{"controlType", "text"}, {"valueType", "string"}}),
              422, "VALIDATION_ERROR");

  // From here on an account of a tenant holds a value for this field, which is what turns the next
  // three calls into conflicts.
  useByAccount(svc(), "t_yunfan", "acc-9", {.gameId = "g_delta", .attributeIds = {"def-delta-hafcoin"}});
  // The calls are stored as functions and run only in the loop below. The group is refused because
  // of a single used field, even though other parts of it may be unused.
  struct Refusal { std::function<Reply()> call; const char* code; const char* why; } refusals[] = {
      {[&] { return patchJson(op, kBase + "/attribute-definitions/def-delta-hafcoin",
                              {{"controlType", "text"}, {"valueType", "string"}, {"rules", json::object()}}); },
       "DEFINITION_IN_USE", "retyping a used definition"},
      {[&] { return del(op, kBase + "/attribute-definitions/def-delta-hafcoin"); }, "DEFINITION_IN_USE",
       "deleting a used definition"},
      {[&] { return del(op, kBase + "/attribute-groups/grp-delta-assets"); }, "GROUP_IN_USE",
       "deleting the group of a used definition"},
  };
  for (auto& k : refusals) {
    auto e = k.call();
    expectError(e, 409, k.code);
    // The message has to point to disabling (停用) as the way out, which the test then carries out
    // on the same field.
    EXPECT_NE(e.body.value("message", "").find("停用"), std::string::npos) << k.why << ": " << e.raw;
  }
  // None of the three refused calls may have done part of its work, so the counts and the value
  // type are compared with the state before them.
  auto form = op.get(kBase + "/attribute-form").body;
  EXPECT_EQ(form["groups"].size(), 2u);
  EXPECT_EQ(form["definitions"].size(), 6u);
  EXPECT_EQ(byId(form["definitions"], "def-delta-hafcoin")["valueType"], "number");

  // Disabling it, and editing in the same value type, stays possible.
  r = patchJson(op, kBase + "/attribute-definitions/def-delta-hafcoin", {{"enabled", false}, {"rules", {{"min", 1}}}});
  ASSERT_EQ(r.status, 200) << r.raw;

  // The other group has no used field: it goes with its definitions and options.
  ASSERT_EQ(del(op, kBase + "/attribute-groups/grp-delta-safety").status, 204);
  form = op.get(kBase + "/attribute-form").body;
  EXPECT_EQ(form["groups"].size(), 1u);
  // No definition may be left pointing to the group that was deleted.
  for (auto& d : form["definitions"]) EXPECT_NE(d["groupId"], "grp-delta-safety");
  // A second delete finds nothing, and reports that instead of repeating the 204.
  expectError(del(op, kBase + "/attribute-groups/grp-delta-safety"), 404, "NOT_FOUND");
}

// An option's code must be unique within its field, and the field must be one that takes options
// and belongs to the game in the path.
TEST_F(CatalogueSchema, OptionsBelongToOneOptionField) {
  auto op = signedIn("operator");
  auto opt = [](const char* attr, const char* code, const char* label) {
    return json{{"attributeId", attr}, {"code", code}, {"label", label}, {"category", ""}, {"enabled", true}, {"sortOrder", 0}};
  };
  // GOLD clashes with a code this field already has, and gets a conflict where the other bad
  // requests get a validation error.
  expectError(op.postJson(kBase + "/attribute-options", opt("def-delta-rank", "GOLD", "金")), 409, "CODE_TAKEN");
  // This field holds a number, so it cannot have options at all.
  expectError(op.postJson(kBase + "/attribute-options", opt("def-delta-level", "x", "x")), 422, "VALIDATION_ERROR");
  // The field exists, but in another game than the one in the path.
  expectError(op.postJson(kBase + "/attribute-options", opt("def-wzry-rank", "x", "x")), 422, "VALIDATION_ERROR");
  expectError(op.postJson(kBase + "/attribute-options", opt("def-delta-rank", "x", " ")), 422, "VALIDATION_ERROR");
  // The same code in another field is fine; an option cannot move to another field.
  auto r = op.postJson(kBase + "/attribute-options", opt("def-delta-skins", "gold", "金色外观"));
  ASSERT_EQ(r.status, 201) << r.raw;
  expectError(patchJson(op, kBase + "/attribute-options/" + r.body["id"].get<std::string>(), {{"attributeId", "def-delta-rank"}}),
              422, "VALIDATION_ERROR");
  // Only the two properties sent may change; the code is checked afterwards because it was left
  // out.
  auto p = patchJson(op, kBase + "/attribute-options/" + r.body["id"].get<std::string>(), {{"enabled", false}, {"sortOrder", 9}});
  ASSERT_EQ(p.status, 200) << p.raw;
  EXPECT_EQ(p.body["code"], "gold");
  EXPECT_EQ(p.body["enabled"], false);
}

}  // namespace
}  // namespace qc::test
