/*
 * Fills the database with a demonstration catalogue: games with account types, servers, attribute
 * schemas and platform values, then dictionary entries for two tenants. seedCatalogue drives one
 * Seeder through a function per game. The Seeder remembers the current game and running counters,
 * so the order of calls decides which game a row belongs to, its timestamps and some sort
 * positions. Rows are inserted directly, without the validation in schema.cpp, so the data written
 * here has to keep those rules by itself.
 */
#include "catalogue/seed.h"

#include "catalogue/schema.h"

namespace qc::catalogue {

using http::json;
using store::exec;

namespace {

// Filled with designated initializers, which must follow the order of declaration. Fields left out
// keep their defaults, so a definition is enabled but neither required, public nor filterable
// unless it says so.
struct Def {
  const char* id;
  const char* group;  // "" for ungrouped
  const char* code;
  const char* label;
  const char* control;
  // Nested braces whose inner pairs start with a string become a JSON object: {{"min", 0}} is
  // stored as {"min":0}.
  json rules = json::object();
  int sort = 0;
  bool intake = false, listing = false, isPublic = false, filterable = false;
  const char* unit = "";
  const char* help = "";
  bool enabled = true;
};

// Filled by position. To disable an option, its category has to be written out as well, because
// enabled is the fourth member.
struct Opt {
  const char* code;
  const char* label;
  const char* category = "";
  bool enabled = true;
};

// Call game() first: the other methods, apart from dictionary(), attach their rows to the game it
// set last.
class Seeder {
 public:
  Seeder(store::Db& db, std::int64_t now) : db_(db), now_(now) {}

  // Adding order_ gives each game its own timestamp in call order: the first gets now, the second
  // now + 1. The counter is shared with dictionary() and never reset, so after five games the
  // first dictionary entry gets now + 5.
  void game(const char* id, const char* name, const char* code, const char* vendor, bool enabled = true,
            json fieldSettings = json::object()) {
    game_ = id;
    exec(db_,
         "INSERT INTO games (id, name, code, vendor, enabled, field_settings, created_at, updated_at) VALUES (?, ?, ?, ?, "
         "?, ?, ?, ?)",
         id, name, code, vendor, enabled, fieldSettings.dump(), now_ + order_, now_ + order_);
    ++order_;
    // Account types are numbered from 0 again for each game.
    typeSort_ = 0;
  }
  void type(const char* code, const char* name, bool enabled = true, json platforms = json::object()) {
    exec(db_,
         "INSERT INTO game_account_types (game_id, code, name, enabled, sort_order, platforms) VALUES (?, ?, ?, ?, ?, ?)",
         game_, code, name, enabled, typeSort_++, platforms.dump());
  }
  void group(const char* id, const char* name, int sort, bool enabled = true) {
    exec(db_, "INSERT INTO attribute_groups (id, game_id, name, sort_order, enabled) VALUES (?, ?, ?, ?, ?)", id, game_,
         name, sort, enabled);
  }
  // The value type is derived from the control, as in saveDefinition, but nothing rejects an
  // unknown control here: it would be stored with an empty value type. Options belong only on the
  // controls that give "option" or "option_list".
  void def(const Def& d, std::initializer_list<Opt> options = {}) {
    // The code is used as its own key without conversion. A code with capitals would be stored
    // under a key that the lower-case lookups in saveDefinition don't find.
    const std::string lowerCode = d.code;  // demo codes are lower case already
    exec(db_,
         "INSERT INTO attribute_definitions (id, game_id, group_id, code, code_key, label, control_type, value_type, "
         "rules, sort_order, enabled, required_on_intake, required_on_listing, is_public, filterable, unit, help_text) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         d.id, game_, d.group, d.code, lowerCode, d.label, d.control, valueTypeOf(d.control), d.rules.dump(), d.sort,
         d.enabled, d.intake, d.listing, d.isPublic, d.filterable, d.unit, d.help);
    int i = 0;
    for (auto& o : options) {
      // The id joins the definition id and the option code, so "bronze" under "def-delta-rank"
      // becomes "def-delta-rank-bronze". It stays unique as long as codes don't repeat within a
      // definition. The place in the list becomes sort_order, so reordering the list reorders the
      // options.
      exec(db_,
           "INSERT INTO attribute_options (id, game_id, attribute_id, code, code_key, label, category, enabled, "
           "sort_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
           std::string(d.id) + "-" + o.code, game_, d.id, o.code, o.code, o.label, o.category, o.enabled, i);
      ++i;
    }
  }
  // An empty parent marks a top-level entry, and sort counts among siblings. The two flags sit
  // side by side: "false, true" means disabled but selectable, "true, false" means enabled but not
  // selectable.
  void server(const char* id, const char* parent, const char* name, const char* code, int sort, bool enabled = true,
              bool selectable = true, json platforms = json::object()) {
    exec(db_,
         "INSERT INTO game_servers (id, game_id, parent_id, name, code, enabled, selectable, sort_order, platforms) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
         id, game_, parent, name, code, enabled, selectable, sort, platforms.dump());
  }
  // The method comes last among the strings here but second in value(). Swapped string arguments
  // still compile.
  void valueSet(const char* platform, const char* name, const char* method, int sort) {
    exec(db_, "INSERT INTO platform_value_sets (game_id, platform, platform_name, method, sort) VALUES (?, ?, ?, ?, ?)",
         game_, platform, name, method, sort);
  }
  // The meaning of entry depends on kind: an account type code for "account_type", a server id for
  // "server". valueSort_ runs on across platforms and methods, so rows keep the order of the
  // calls.
  void value(const char* platform, const char* method, const char* kind, const char* entry, const char* key,
             const char* label, const char* value) {
    exec(db_,
         "INSERT INTO platform_values (game_id, platform, method, kind, entry, key, label, value, sort) VALUES (?, ?, ?, "
         "?, ?, ?, ?, ?, ?)",
         game_, platform, method, kind, entry, key, label, value, valueSort_++);
  }
  // Belongs to a tenant rather than a game, so it ignores game_ and can be called at any point.
  void dictionary(const char* tenant, const char* type, const char* id, const char* label, bool enabled = true) {
    exec(db_,
         "INSERT INTO dictionary_items (tenant_id, id, type, label, enabled, created_at, updated_at) VALUES (?, ?, ?, ?, "
         "?, ?, ?)",
         tenant, id, type, label, enabled, now_ + order_, now_ + order_);
    ++order_;
  }

 private:
  // Held by reference, so the database must outlive the Seeder.
  store::Db& db_;
  std::int64_t now_;
  std::string game_;
  int order_ = 0, typeSort_ = 0, valueSort_ = 0;
};

void deltaForce(Seeder& s) {
  // No servers: accounts of this game choose only an account type.
  s.game("g_delta", "三角洲行动", "SJZXD", "腾讯");
  // Stored with the account type as {"panzhi":false}; types that don't pass an object store {}.
  const json noPanzhi = {{"panzhi", false}};
  s.type("AZQQ", "安卓QQ");
  s.type("AZWX", "安卓微信");
  s.type("PGQQ", "苹果QQ");
  s.type("PGWX", "苹果微信", true, noPanzhi);
  // An ungrouped field that is required on intake. Its rules accept whole numbers from 1 to 60,
  // both ends included.
  s.def({.id = "def-delta-level", .group = "", .code = "level", .label = "账号等级", .control = "number",
         .rules = {{"integer", true}, {"min", 1}, {"max", 60}}, .sort = 0, .intake = true, .isPublic = true,
         .filterable = true, .unit = "级"});
  s.group("grp-delta-assets", "资产", 0);
  s.group("grp-delta-safety", "账号安全", 1);
  // The category splits one list into two ladders: the first seven options belong to one mode, the
  // last three to the other. sort_order still runs from 0 to 9 across both.
  s.def({.id = "def-delta-rank", .group = "grp-delta-assets", .code = "rank", .label = "最高段位", .control = "select",
         .sort = 0, .listing = true, .isPublic = true, .filterable = true},
        {{"bronze", "青铜", "烽火地带"}, {"silver", "白银", "烽火地带"}, {"gold", "黄金", "烽火地带"},
         {"platinum", "铂金", "烽火地带"}, {"diamond", "钻石", "烽火地带"}, {"blackhawk", "黑鹰", "烽火地带"},
         {"peak", "三角洲巅峰", "烽火地带"}, {"major", "少校", "全面战场"}, {"colonel", "上校", "全面战场"},
         {"general", "上将", "全面战场"}});
  // Unlike the level field, this one has no "integer" rule, only a lower bound. Amounts are
  // entered in units of ten thousand.
  s.def({.id = "def-delta-hafcoin", .group = "grp-delta-assets", .code = "hafcoin", .label = "哈夫币",
         .control = "number", .rules = {{"min", 0}}, .sort = 1, .isPublic = true, .filterable = true, .unit = "万",
         .help = "仓库与背包合计，单位万"});
  // The last option is disabled rather than left out, which gives the demonstration data a retired
  // choice.
  s.def({.id = "def-delta-skins", .group = "grp-delta-assets", .code = "skins", .label = "稀有外观",
         .control = "multi_select", .sort = 2, .isPublic = true, .filterable = true},
        {{"op-redwolf", "红狼·赤霄", "干员"}, {"op-wolf", "威龙·夜幕", "干员"}, {"op-bee", "蜂医·白衣", "干员"},
         {"gun-ak", "AKM·烈焰", "枪械"}, {"gun-m4", "M4A1·极光", "枪械"}, {"knife-gold", "黄金匕首", "近战"},
         {"old-camo", "旧版迷彩", "枪械", false}});
  s.def({.id = "def-delta-banned", .group = "grp-delta-safety", .code = "banned", .label = "有无封禁记录",
         .control = "switch", .sort = 0, .listing = true, .isPublic = true});
  // The id says "remark" while the code is "asset_note". Both are free strings and neither is
  // derived from the other. The help text repeats the limit of 200, so change it together with
  // maxLength.
  s.def({.id = "def-delta-remark", .group = "grp-delta-safety", .code = "asset_note", .label = "资产说明",
         .control = "textarea", .rules = {{"maxLength", 200}}, .sort = 1, .isPublic = true,
         .help = "写明仓库亮点，最多 200 字"});
}

// The fullest example: account types, a two-level server tree, fields with most kinds of control,
// and value tables for two platforms.
void honorOfKings(Seeder& s) {
  s.game("g_wzry", "王者荣耀", "WZRY", "腾讯");
  s.type("AZQQ", "安卓QQ");
  s.type("AZWX", "安卓微信");
  s.type("PGQQ", "苹果QQ");
  s.type("PGWX", "苹果微信");
  // A disabled account type still takes a sort position, here 4.
  s.type("LDJ", "旧版渠道服", false);
  s.server("srv_wzry_qq", "", "QQ区", "QQQ", 0);
  // Children name their parent by id and restart sort at 0, so this entry and the first one under
  // the other region both have 0.
  s.server("srv_wzry_qq1", "srv_wzry_qq", "QQ1区 暗影之地", "QQ1QAYZD", 0);
  s.server("srv_wzry_qq2", "srv_wzry_qq", "QQ2区 王者峡谷", "QQ2QWZXG", 1);
  s.server("srv_wzry_qq3", "srv_wzry_qq", "QQ3区 已合并", "QQ3QYHB", 2, false, true, {{"pangxie", false}});
  s.server("srv_wzry_wx", "", "微信区", "WXQ", 1);
  s.server("srv_wzry_wx1", "srv_wzry_wx", "微信1区 长城守卫", "WX1QCCSW", 0);
  s.server("srv_wzry_wx2", "srv_wzry_wx", "微信2区 稷下学院", "WX2QJXXY", 1);
  s.group("grp-wzry-base", "账号概况", 0);
  s.group("grp-wzry-skins", "皮肤与英雄", 1);
  s.def({.id = "def-wzry-vip", .group = "grp-wzry-base", .code = "noble", .label = "贵族等级", .control = "number",
         .rules = {{"integer", true}, {"min", 0}, {"max", 10}}, .sort = 0, .intake = true, .isPublic = true,
         .filterable = true, .help = "V0 到 V10"});
  // A radio control has the same "option" value type as a select, so its options are stored the
  // same way.
  s.def({.id = "def-wzry-rank", .group = "grp-wzry-base", .code = "rank", .label = "历史最高段位", .control = "radio",
         .sort = 1, .isPublic = true, .filterable = true},
        {{"diamond", "钻石"}, {"star", "星耀"}, {"king", "最强王者"}, {"glory", "荣耀王者"}});
  // Leaves the public flag at false, so this field is seeded as not public.
  s.def({.id = "def-wzry-nick", .group = "grp-wzry-base", .code = "nickname", .label = "游戏昵称", .control = "text",
         .rules = {{"maxLength", 24}}, .sort = 2});
  s.def({.id = "def-wzry-heroes", .group = "grp-wzry-skins", .code = "heroes", .label = "英雄数量", .control = "number",
         .rules = {{"integer", true}, {"min", 0}}, .sort = 0, .isPublic = true, .filterable = true, .unit = "个"});
  s.def({.id = "def-wzry-skins", .group = "grp-wzry-skins", .code = "skin_count", .label = "皮肤数量",
         .control = "number", .rules = {{"integer", true}, {"min", 0}}, .sort = 1, .listing = true, .isPublic = true,
         .filterable = true, .unit = "个"});
  s.def({.id = "def-wzry-legend", .group = "grp-wzry-skins", .code = "legend_skins", .label = "传说皮肤",
         .control = "multi_select", .sort = 2, .isPublic = true, .filterable = true},
        {{"libai-fenghuang", "李白·凤求凰", "传说"}, {"hanxin-wuxia", "韩信·街头霸王", "传说"},
         {"sunce-haiyang", "孙策·海之征途", "史诗"}, {"diaochan-yue", "貂蝉·仲夏夜之梦", "传说"}});
  // Public and filterable stay off, in line with what saveDefinition forces for image fields.
  s.def({.id = "def-wzry-shots", .group = "grp-wzry-skins", .code = "skin_shots", .label = "皮肤截图",
         .control = "image", .sort = 3});

  // Declares the platform and method pairs that the value rows below refer to. The first platform
  // has a single set with an empty method; the second has two sets, and its rows must name one of
  // them.
  s.valueSet("pangxie", "螃蟹", "", 0);
  s.valueSet("panzhi", "盼之", "import", 1);
  s.valueSet("panzhi", "盼之", "single", 2);
  // One entry may have several rows, one per key: this account type gets "os" and "login".
  // Coverage is deliberately uneven in effect: a later account type has only "os", and some have
  // no row at all.
  s.value("pangxie", "", "account_type", "AZQQ", "os", "系统", "安卓");
  s.value("pangxie", "", "account_type", "AZQQ", "login", "登录方式", "QQ");
  s.value("pangxie", "", "account_type", "AZWX", "os", "系统", "安卓");
  s.value("pangxie", "", "account_type", "AZWX", "login", "登录方式", "微信");
  s.value("pangxie", "", "account_type", "PGQQ", "os", "系统", "苹果");
  s.value("pangxie", "", "server", "srv_wzry_qq1", "server", "区服", "手Q1区");
  s.value("pangxie", "", "server", "srv_wzry_wx1", "server", "区服", "微信1区");
  s.value("panzhi", "single", "account_type", "AZQQ", "channel", "渠道", "安卓QQ");
  s.value("panzhi", "single", "account_type", "AZWX", "channel", "渠道", "安卓微信");
  // Numbers are passed as text, since value() takes strings throughout.
  s.value("panzhi", "single", "server", "srv_wzry_qq1", "serverId", "区服编号", "1001");
  s.value("panzhi", "single", "server", "srv_wzry_qq2", "serverId", "区服编号", "1002");
  // The import method maps no servers at all: the platform does not tell them apart there.
  s.value("panzhi", "import", "account_type", "AZQQ", "accountType", "", "安Q");
}

// A smaller schema with a flat server list and no account type restrictions.
void genshin(Seeder& s) {
  s.game("g_genshin", "原神", "YS", "米哈游");
  s.type("GF", "官服");
  s.type("BF", "B服");
  s.type("GJF", "国际服");
  // Regions without servers are chosen directly.
  s.server("srv_ys_tkd", "", "天空岛", "TKD", 0);
  s.server("srv_ys_sjs", "", "世界树", "SJS", 1);
  s.def({.id = "def-ys-ar", .group = "", .code = "adventure_rank", .label = "冒险等级", .control = "number",
         .rules = {{"integer", true}, {"min", 1}, {"max", 60}}, .sort = 0, .intake = true, .isPublic = true,
         .filterable = true});
  s.group("grp-ys-roles", "角色与武器", 0);
  s.def({.id = "def-ys-five", .group = "grp-ys-roles", .code = "five_star", .label = "五星角色",
         .control = "multi_select", .sort = 0, .listing = true, .isPublic = true, .filterable = true},
        {{"venti", "温迪", "蒙德"}, {"klee", "可莉", "蒙德"}, {"zhongli", "钟离", "璃月"}, {"xiao", "魈", "璃月"},
         {"raiden", "雷电将军", "稻妻"}, {"nahida", "纳西妲", "须弥"}, {"furina", "芙宁娜", "枫丹"}});
  s.def({.id = "def-ys-primo", .group = "grp-ys-roles", .code = "primogems", .label = "原石", .control = "number",
         .rules = {{"integer", true}, {"min", 0}}, .sort = 1, .isPublic = true, .unit = "个"});
  // Filterable without being public: the two flags are independent, and a switch may have either.
  s.def({.id = "def-ys-initial", .group = "grp-ys-roles", .code = "starter", .label = "初始号", .control = "switch",
         .sort = 2, .filterable = true, .help = "未绑定过任何第三方账号"});
  // A datetime field leaves filterable off, the same state saveDefinition would force.
  s.def({.id = "def-ys-last", .group = "grp-ys-roles", .code = "last_login", .label = "最后登录", .control = "datetime",
         .sort = 3});
}

// The one game here that passes fieldSettings to game(); the others store {}.
void fantasyWestward(Seeder& s) {
  // 网易 games identify accounts by UID: it is required on intake.
  s.game("g_mhxy", "梦幻西游", "MHXY", "网易", true,
         {{"uid", {{"required", true}, {"visible", true}}}, {"rebindAt", {{"required", false}, {"visible", true}}}});
  s.type("WYZH", "网易通行证");
  s.type("SJZH", "手机账号");
  s.server("srv_mhxy_dx", "", "电信区", "DXQ", 0);
  s.server("srv_mhxy_dx1", "srv_mhxy_dx", "紫禁城", "ZJC", 0);
  s.server("srv_mhxy_dx2", "srv_mhxy_dx", "长安城", "CAC", 1);
  // Enabled but not selectable, so this region serves as a heading for its child. The region above
  // it keeps the default and is selectable although it has children.
  s.server("srv_mhxy_lt", "", "网通区", "WTQ", 1, true, false);
  s.server("srv_mhxy_lt1", "srv_mhxy_lt", "北京1区", "BJ1Q", 0);
  s.group("grp-mhxy-role", "人物", 0);
  s.def({.id = "def-mhxy-school", .group = "grp-mhxy-role", .code = "school", .label = "门派", .control = "select",
         .sort = 0, .intake = true, .isPublic = true, .filterable = true},
        {{"dt", "大唐官府", "物理"}, {"stl", "狮驼岭", "物理"}, {"lg", "龙宫", "法术"}, {"mw", "魔王寨", "法术"},
         {"pt", "普陀山", "辅助"}, {"hs", "化生寺", "辅助"}});
  s.def({.id = "def-mhxy-level", .group = "grp-mhxy-role", .code = "role_level", .label = "人物等级",
         .control = "number", .rules = {{"integer", true}, {"min", 0}, {"max", 175}}, .sort = 1, .isPublic = true,
         .filterable = true, .unit = "级"});
  s.def({.id = "def-mhxy-score", .group = "grp-mhxy-role", .code = "score", .label = "人物评分", .control = "number",
         .rules = {{"min", 0}}, .sort = 2, .listing = true, .isPublic = true});
  // The one field with both length bounds: text of 2 to 60.
  s.def({.id = "def-mhxy-desc", .group = "grp-mhxy-role", .code = "equip_note", .label = "装备说明", .control = "text",
         .rules = {{"minLength", 2}, {"maxLength", 60}}, .sort = 3});
}

}  // namespace

// A single Seeder handles everything, so its timestamps keep rising across games and tenants.
// Moving a call changes created_at for the rows after it.
void seedCatalogue(app::SeedContext& ctx) {
  Seeder s(ctx.db(), ctx.now());
  deltaForce(s);
  honorOfKings(s);
  genshin(s);
  fantasyWestward(s);
  // a game whose schema is still empty: the storefront's cards show only title and price
  s.game("g_hpjy", "和平精英", "HPJY", "腾讯");
  // Attaches to the game created just above, so it must stay before any further game() call.
  s.type("QQ", "QQ账号");

  const char* const xinghe = "t_xinghe";
  s.dictionary(xinghe, "recovery_channel", "wechat-group", "微信群收号");
  s.dictionary(xinghe, "recovery_channel", "xianyu", "闲鱼");
  s.dictionary(xinghe, "recovery_channel", "referral", "老客户转介绍");
  // A disabled entry, kept alongside the active ones of its type.
  s.dictionary(xinghe, "recovery_channel", "walk-in", "线下门店", false);
  s.dictionary(xinghe, "distribution_tag", "premium", "精品号");
  s.dictionary(xinghe, "distribution_tag", "clearance", "清仓");
  s.dictionary(xinghe, "guarantee", "full-refund", "找回包赔全款");
  s.dictionary(xinghe, "guarantee", "half-refund", "找回包赔半价");
  s.dictionary(xinghe, "sales_type", "retail", "零售");
  s.dictionary(xinghe, "sales_type", "wholesale", "批发");
  s.dictionary(xinghe, "account_tag", "hot", "热门");
  s.dictionary(xinghe, "account_tag", "low-price", "低价");
  s.dictionary(xinghe, "account_tag", "fresh", "新号", false);
  s.dictionary(xinghe, "after_sale_reason", "recovered", "账号被找回");
  s.dictionary(xinghe, "after_sale_reason", "mismatch", "描述不符");
  s.dictionary(xinghe, "sale_cancel_reason", "buyer-cancel", "买家取消");
  s.dictionary(xinghe, "sale_cancel_reason", "price-change", "价格变动");
  // The two entries labelled "其他" have different ids, which keeps ids distinct across types within
  // this tenant.
  s.dictionary(xinghe, "after_sale_reason", "after-sale-other", "其他");
  s.dictionary(xinghe, "sale_cancel_reason", "cancel-other", "其他");

  // The second tenant uses the same seven types with one entry each. The first tenant has 19
  // entries, so these begin at now + 24.
  const char* const yunfan = "t_yunfan";
  s.dictionary(yunfan, "recovery_channel", "tieba", "贴吧收号");
  s.dictionary(yunfan, "distribution_tag", "pc", "端游专区");
  s.dictionary(yunfan, "guarantee", "none", "不包赔");
  s.dictionary(yunfan, "sales_type", "consign", "寄售");
  s.dictionary(yunfan, "account_tag", "rare", "稀有");
  s.dictionary(yunfan, "after_sale_reason", "banned", "账号被封");
  s.dictionary(yunfan, "sale_cancel_reason", "sold-elsewhere", "其他平台已售");
}

}  // namespace qc::catalogue
