// The 螃蟹 game list as the simulated platform publishes it, and 盼之's list for the matches.
#include "catalogue/platform.h"
#include "util/clock.h"

namespace qc::catalogue {

using store::exec;
using store::query;

// ---- the 螃蟹 game list as the simulated platform publishes it ----

namespace {

// One row of the simulated list. The names point to string literals, so copying a row is cheap and
// nothing has to be freed.
struct ListedGame {
  const char* name;
  bool opened;
  int batch;  // 1 supports batch import, 0 does not, -1 the platform has not said
};

// Built once on first use and shared by reference afterwards. A game's position matters: it gives
// the platform id, the sort order and the age of the template, so inserting a row in the middle
// shifts all three for the games after it.
const std::vector<ListedGame>& pangxieCatalogue() {
  static const std::vector<ListedGame> games = {
      {"王者荣耀", true, 1},       {"和平精英", true, 1},       {"原神", true, 1},           {"梦幻西游", true, 0},
      {"三角洲行动", true, 1},     {"蛋仔派对", true, -1},      {"英雄联盟手游", true, 1},   {"金铲铲之战", false, 1},
      {"崩坏：星穹铁道", true, 0}, {"第五人格", true, 1},       {"光遇", false, -1},         {"明日方舟", true, 0},
      {"火影忍者", true, 1},       {"穿越火线手游", false, 0},  {"天涯明月刀", false, -1},   {"逆水寒", true, 1},
      {"永劫无间", false, 1},      {"阴阳师", true, 0},         {"使命召唤手游", false, -1}, {"暗区突围", true, 1},
      {"无畏契约", false, 0},      {"绝区零", true, 1},         {"鸣潮", true, -1},          {"燕云十六声", false, 1},
      {"部落冲突", false, 0},      {"皇室战争", false, -1},     {"球球大作战", true, 0},     {"QQ飞车手游", true, 1},
      {"天天酷跑", false, -1},     {"一梦江湖", false, 0},      {"倩女幽魂", true, 1},       {"大话西游", true, 0},
      {"剑网3", true, 1},          {"问道", false, -1},         {"诛仙", false, 0},          {"率土之滨", true, 1},
      {"三国志战略版", true, 1},   {"万国觉醒", false, 0},      {"原始征途", false, -1},     {"航海王热血航线", false, 0},
      {"斗罗大陆魂师对决", true, 1}, {"时空猎人", false, -1},   {"地下城与勇士手游", true, 1}, {"星球重启", false, 0},
      {"尘白禁区", false, -1}};
  return games;
}

// 盼之's own list: ids and names, some the same as 螃蟹's, some close.
const std::vector<std::pair<const char*, const char*>>& panzhiCatalogue() {
  static const std::vector<std::pair<const char*, const char*>> games = {
      {"1001", "王者荣耀"},     {"1002", "和平精英"},       {"1003", "原神"},         {"1004", "梦幻西游"},
      {"1005", "梦幻西游手游"}, {"1006", "三角洲行动"},     {"1007", "英雄联盟手游"}, {"1008", "金铲铲之战"},
      {"1009", "崩坏：星穹铁道"}, {"1010", "第五人格"},     {"1011", "光遇"},         {"1012", "火影忍者手游"},
      {"1013", "逆水寒手游"},   {"1014", "阴阳师"},         {"1015", "暗区突围"},     {"1016", "绝区零"},
      {"1017", "鸣潮"},         {"1018", "QQ飞车手游"},     {"1019", "剑网3缘起"},    {"1020", "率土之滨"},
      {"1021", "三国志战略版"}, {"1022", "地下城与勇士手游"}, {"1023", "王者荣耀国际服"}, {"1024", "原神国际服"}};
  return games;
}

// Derives a stable id from the position in the list: index 0 gives "20100" and index 4 gives
// "20128". The upsert finds existing rows by this id, so reordering the list would put other names
// on rows that are already linked to catalogue games.
std::string platformGameIdOf(std::size_t i) { return std::to_string(20100 + i * 7); }

}  // namespace

namespace {

// Upserts the whole 螃蟹 list, then 盼之's if asked, and last closes the catalogue sync with totals
// and a warning. It serves both real runs and the demo data.
void writeCatalogueList(store::Db& db, std::int64_t now, bool panzhiList) {
  const auto& games = pangxieCatalogue();
  for (std::size_t i = 0; i < games.size(); ++i) {
    const auto& g = games[i];
    const std::string pid = platformGameIdOf(i);
    // Both 0 and -1 count as no batch import here, so neither gets a template address or date. The
    // difference between them is kept only in the batch_import column.
    const bool batch = g.batch == 1;
    const std::string templateUrl = batch ? "https://www.pangxie.example/seller/import-template?game=" + pid : "";
    // Spreads the template dates over 3 to 22 days before now, repeating every 20 games; index 4
    // gives 7 days. Only the first 10 characters, the date, are kept.
    const std::string templateDate = batch ? util::isoTime(now - 86400 * static_cast<std::int64_t>(3 + i % 20)).substr(0, 10) : "";
    // The conflict branch refreshes only what the platform publishes. The columns status, game_id,
    // panzhi_game_id and error are left out on purpose, so a repeated sync keeps the links to
    // catalogue games. The query binds the first five parameters only; the sixth needs its own
    // treatment below.
    auto st = query(db,
                    "INSERT INTO platform_games (id, platform_game_id, name, icon_url, opened, batch_import, template_url, "
                    "template_updated_at, sort, synced_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(platform_game_id) "
                    "DO UPDATE SET name = excluded.name, icon_url = excluded.icon_url, opened = excluded.opened, "
                    "batch_import = excluded.batch_import, template_url = excluded.template_url, template_updated_at = "
                    "excluded.template_updated_at, sort = excluded.sort, synced_at = excluded.synced_at",
                    "pg_" + pid, pid, g.name, "https://img.pangxie.example/games/" + pid + ".png", g.opened);
    // Binding without a value stores NULL, which records "the platform has not said" apart from a
    // plain 0.
    if (g.batch < 0) st.bind(6);
    else st.bind(6, static_cast<std::int64_t>(batch));
    // Continues at parameter 7, after the five bound by the query and the one bound above. A
    // column added to the INSERT before this point moves these numbers.
    store::bindAll(st, 7, templateUrl, templateDate, static_cast<std::int64_t>(i), now);
    st.exec();
  }
  std::string warning;
  if (panzhiList) {
    // The position is used only for new rows; on a conflict the name is updated and the stored
    // sort stays.
    int i = 0;
    for (auto& [id, name] : panzhiCatalogue())
      exec(db, "INSERT INTO panzhi_games (id, name, sort) VALUES (?, ?, ?) ON CONFLICT(id) DO UPDATE SET name = excluded.name",
           id, name, i++);
  } else {
    warning = "盼之同步账号未验证，盼之游戏列表未更新";
  }
  // Counts the whole table, not just the list written above, so rows left from earlier lists are
  // included. SUM over no rows is NULL, hence the COALESCE.
  auto counts = query(db, "SELECT COUNT(*), COALESCE(SUM(CASE WHEN opened <> 0 THEN 1 ELSE 0 END), 0) FROM platform_games");
  counts.executeStep();
  // Going back to idle and clearing due_at is what ends the run; the error of an earlier failure
  // is wiped as well. This is a plain UPDATE, so the row for "catalogue" must exist already.
  exec(db,
       "UPDATE platform_syncs SET state = 'idle', due_at = NULL, checked_at = ?, count = ?, opened = ?, error = '', "
       "warning = ? WHERE kind = 'catalogue'",
       now, counts.getColumn(0).getInt64(), counts.getColumn(1).getInt64(), warning);
}

}  // namespace

// Without a verified 螃蟹 account the sync fails and the stored lists stay as they were. Without a
// verified 盼之 account it goes on, and only that list is skipped, with a warning.
void runCatalogueSync(app::App&, store::Db& db, std::int64_t now) {
  // Done before the account check so that the mark is cleared on the failing path as well.
  markMachineQueued(db, false);
  if (!verifiedSyncAccount(db, "pangxie")) {
    failSync(db, "catalogue", "螃蟹同步账号未验证，无法同步游戏目录，请先在「交易平台」验证同步账号", now);
    return;
  }
  const bool panzhi = verifiedSyncAccount(db, "panzhi");
  recordPlatformRead(db, "pangxie", "catalog", "/seller/games", "目录同步", {{"total", pangxieCatalogue().size()}});
  if (panzhi) recordPlatformRead(db, "panzhi", "catalog", "/api/games", "目录同步", {{"total", panzhiCatalogue().size()}});
  writeCatalogueList(db, now, panzhi);
}

// The demo: 盼之's list from an earlier run (its account has expired since), then the 螃蟹 list.
void seedPangxieCatalogue(store::Db& db, std::int64_t now) {
  // A plain INSERT without conflict handling, so these ids must not be in the table yet. Passing
  // false below then leaves the list in place and sets the warning about the account that is not
  // verified.
  int i = 0;
  for (auto& [id, name] : panzhiCatalogue())
    exec(db, "INSERT INTO panzhi_games (id, name, sort) VALUES (?, ?, ?)", id, name, i++);
  writeCatalogueList(db, now, false);
}

}  // namespace qc::catalogue
