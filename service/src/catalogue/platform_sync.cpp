/*
 * Drives the platform syncs through their states and gives tests and demo data the means to steer
 * them. A sync goes from queued to running once the login machine is online, and from running back
 * to idle when its run finishes or fails; the state in platform_syncs is shared by the recurring
 * job and the test routes. The job starts queued syncs and normally finishes them when due, but
 * under test control only a request ends one. The seeding at the end depends on its order: sync
 * rows, then the platform list, then links and captures.
 */
#include "app/audit.h"
#include "catalogue/platform.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::catalogue {

using app::Call;
using http::Response;
using store::exec;
using store::query;
namespace body = http::body;

// Locked only if the flag's row exists with a value other than 0; before anyone has set it, the
// catalogue counts as unlocked.
bool catalogLocked(store::Db& db) {
  auto st = query(db, "SELECT 1 FROM platform_flags WHERE name = 'catalogLocked' AND value <> 0");
  return st.executeStep();
}

void platformIdentityFields(app::App&, store::Db& db, const auth::Principal&, json& identity) {
  identity["catalogLocked"] = catalogLocked(db);
}

namespace {

// A queued sync starts once the machine is back: only one process takes it (the state moves once).
void startQueued(store::Db& db, std::int64_t now) {
  // While the machine is offline nothing moves, and the syncs stay queued until a later pass.
  if (!platformMachineOnline(db)) return;
  for (const char* kind : {"catalogue", "configs"})
    if (exec(db, "UPDATE platform_syncs SET state = 'running', due_at = ?, runs = runs + 1 WHERE kind = ? AND state = 'queued'",
             now + 4, kind) > 0 &&
        std::string(kind) == "catalogue")
      markMachineQueued(db, false);
}

void finishDue(app::App& app, store::Db& db, std::int64_t now) {
  auto st = query(db, "SELECT kind FROM platform_syncs WHERE state = 'running' AND due_at <= ?", now);
  // The kinds are collected first because the loop below changes the state of the very rows this
  // query selects.
  std::vector<std::string> due;
  while (st.executeStep()) due.push_back(st.getColumn(0).getString());
  for (auto& k : due) {
    // The machine went away mid-run: the sync waits for it again.
    if (!platformMachineOnline(db)) {
      // Only the state goes back. When the machine returns, startQueued sets a new due_at and
      // raises runs again, so an interrupted sync counts as two runs.
      exec(db, "UPDATE platform_syncs SET state = 'queued' WHERE kind = ?", k);
      continue;
    }
    if (k == "catalogue") runCatalogueSync(app, db, now);
    else runConfigSync(app, db, now);
  }
}

// A missing kind means "catalogue"; anything else unknown is rejected here, so the callers can
// treat "not catalogue" as "configs".
std::string kindOf(const json& b) {
  const std::string kind = body::optStr(b, "kind").value_or("catalogue");
  if (kind != "catalogue" && kind != "configs") throw http::invalidField("kind", "kind 只能是 catalogue 或 configs");
  return kind;
}

// Test control: { kind, outcome: "finish" | "fail", error? } ends the sync that runs (or waits for
// an online machine) as the machine would.
Response endSync(Call& c) {
  const json& b = body::object(c.body());
  const std::string kind = kindOf(b);
  const std::string outcome = body::optStr(b, "outcome").value_or("finish");
  if (outcome != "finish" && outcome != "fail") throw http::invalidField("outcome", "outcome 只能是 finish 或 fail");
  const auto now = c.app().clock().now();
  c.app().db().write([&](store::Db& db) {
    // Lets a sync that is still queued start right now if the machine is online, so a test need
    // not wait for the job's next pass. If the state is still "queued" afterwards, the machine
    // must be offline, which is what the conflict message says.
    startQueued(db, now);
    auto st = query(db, "SELECT state FROM platform_syncs WHERE kind = ?", kind);
    const std::string state = st.executeStep() ? st.getColumn(0).getString() : "idle";
    if (state != "running") throw http::conflict("NOT_RUNNING", state == "queued" ? "同步仍在排队：平台登录机离线" : "没有进行中的同步");
    if (outcome == "fail") {
      // runCatalogueSync clears this mark itself, but the failing branch never calls it, so it is
      // cleared here.
      if (kind == "catalogue") markMachineQueued(db, false);
      failSync(db, kind, body::optStr(b, "error").value_or("平台登录机读取失败，请稍后重试"), now);
    } else if (kind == "catalogue") {
      // "finish" means the machine did its part; the run still checks the sync account and may end
      // as a failure with its own error.
      runCatalogueSync(c.app(), db, now);
    } else {
      runConfigSync(c.app(), db, now);
    }
  });
  // Read after the write has completed, so the answer shows the state the sync ended in.
  return Response::ok(c.app().db().read([&](store::Db& db) { return syncMeta(db, kind); }));
}

// Treats a missing key and a value that is not an array alike, as nothing to loop over. The result
// refers either to the shared empty array or into b, so b must outlive it.
const json& arrayOf(const json& b, const char* k) {
  static const json empty = json::array();
  return b.contains(k) && b[k].is_array() ? b[k] : empty;
}

// Test control: { gameId, platform, snapshot?, addFields?, removeFields? } changes what the platform
// publishes (the parts of `snapshot` given replace the page's) and captures it at once.
Response publishCapture(Call& c) {
  const json& b = body::object(c.body());
  const std::string gameId = body::str(b, "gameId");
  const std::string platform = body::optStr(b, "platform").value_or("pangxie");
  if (platform != "pangxie" && platform != "panzhi") throw http::invalidField("platform", "platform 只能是 pangxie 或 panzhi");
  const auto now = c.app().clock().now();
  // The steps run in a fixed order: replace parts, add fields, remove fields. A key both added and
  // removed in one request is therefore absent at the end.
  int changes = c.app().db().write([&](store::Db& db) {
    json page = publishedPage(db, gameId, platform);
    // Replaces whole top-level parts without merging: a snapshot with one field in "fields" leaves
    // the page with just that field, while "servers" stays as it was if not given.
    if (b.contains("snapshot") && b["snapshot"].is_object())
      for (auto& [k, v] : b["snapshot"].items()) page[k] = v;
    for (auto& f : arrayOf(b, "addFields")) page["fields"].push_back(f);
    for (auto& key : arrayOf(b, "removeFields")) {
      // Builds a new array instead of erasing during the loop; all fields with the key are
      // dropped, and an unknown key changes nothing.
      json kept = json::array();
      for (auto& f : page["fields"])
        if (f.value("key", std::string()) != key) kept.push_back(f);
      page["fields"] = kept;
    }
    // The page is stored before it is captured, so later reads of the published page agree with
    // the snapshot.
    setPublishedPage(db, gameId, platform, page);
    return captureSnapshot(db, gameId, platform, page, now);
  });
  return Response::ok({{"changes", changes}});
}

// Test control: the 螃蟹 list as before its first sync (the enabled games stay).
Response forgetCatalogue(Call& c) {
  c.app().db().write([&](store::Db& db) {
    // Rows with any other status are kept because they carry the links to catalogue games.
    exec(db, "DELETE FROM platform_games WHERE status = 'disabled'");
    exec(db, "UPDATE platform_syncs SET checked_at = NULL, count = 0, opened = 0, error = '', warning = '' WHERE kind = "
             "'catalogue'");
  });
  return Response::noContent();
}

Response setLock(Call& c) {
  const json& b = body::object(c.body());
  const bool locked = body::boolean(b, "locked", false);
  c.app().db().write([&](store::Db& db) {
    // Inserts the flag the first time and overwrites it afterwards, so one row holds it. A request
    // without "locked" unlocks.
    exec(db, "INSERT INTO platform_flags (name, value) VALUES ('catalogLocked', ?) ON CONFLICT(name) DO UPDATE SET value = "
             "excluded.value",
         locked);
  });
  return Response::ok({{"catalogLocked", locked}});
}

}  // namespace

void platformJobs(app::Jobs& jobs) {
  // The machine's own pace: with the test control, only the control ends a sync.
  const bool byItself = !jobs.app().config().testControl;
  jobs.every("platform-catalogue-syncs", 2, [byItself](app::JobRun& r) {
    // A cheap read first: the write is taken only when some sync is not idle, so an idle service
    // does not write on every pass.
    const bool waiting = r.app.db().read([](store::Db& db) {
      auto st = query(db, "SELECT 1 FROM platform_syncs WHERE state <> 'idle'");
      return st.executeStep();
    });
    if (!waiting) return;
    r.app.db().write([&](store::Db& db) {
      // Starting comes before finishing, but a sync started here is due 4 seconds later, so the
      // same pass cannot finish it: started at 100, it is due at 104.
      startQueued(db, r.now);
      if (byItself) finishDue(r.app, db, r.now);
    });
  });
  // Under test control the daily request is left out as well, so no sync appears that a test did
  // not ask for.
  if (byItself)
    jobs.dailyAt("platform-catalogue-daily", "04:30", [](app::JobRun& r) {
      r.app.db().write([&](store::Db& db) { requestSync(db, "catalogue", r.now); });
    });
}

void platformTestRoutes(app::Api& api) {
  const app::RouteOptions open{.auth = false};
  api.post("/platform-syncs", open, endSync);
  api.post("/game-configs/capture", open, publishCapture);
  api.post("/catalog-lock", open, setLock);
  api.post("/platform-games/forget", open, forgetCatalogue);
}

// ---- demo data ----

namespace {

// Builds a field in the shape the published pages use, with each option as an object holding its
// text. With no options given, the array is empty rather than missing.
json field(const char* key, const char* label, const char* control, std::vector<const char*> options = {}) {
  json o = json::array();
  for (auto* t : options) o.push_back({{"text", t}});
  return {{"key", key}, {"label", label}, {"required", false}, {"control", control}, {"options", o},
          {"modes", {"单个发布", "批量导入"}}};
}

// Finds the row by its name, so the platform list must be written first; a name not in the list
// updates nothing. Leaving out the error clears the stored one.
void link(store::Db& db, const std::string& name, const std::string& gameId, const std::string& status,
          const std::string& panzhi, const std::string& error = "") {
  exec(db, "UPDATE platform_games SET status = ?, game_id = ?, panzhi_game_id = ?, error = ? WHERE name = ?", status, gameId,
       panzhi, error, name);
}

// A later page: the given parts changed over the first capture.
void recapture(store::Db& db, const std::string& gameId, const std::string& platform, std::int64_t at,
               const std::function<void(json&)>& change) {
  // Starts from the stored page, so a change needs to touch only what differs, and saves the
  // result before capturing it.
  json page = publishedPage(db, gameId, platform);
  change(page);
  setPublishedPage(db, gameId, platform, page);
  captureSnapshot(db, gameId, platform, page, at);
}

}  // namespace

void seedPlatformCatalogue(app::SeedContext& ctx) {
  store::Db& db = ctx.db();
  const auto now = ctx.now();
  // These rows come first because writeCatalogueList only updates its row; without them, the
  // totals and warning of the seeded list would be lost.
  for (const char* kind : {"catalogue", "configs"})
    exec(db, "INSERT INTO platform_syncs (kind) VALUES (?) ON CONFLICT(kind) DO NOTHING", kind);
  seedPangxieCatalogue(db, now - 3 * 3600);

  link(db, "王者荣耀", "g_wzry", "adapted", "1001");
  link(db, "梦幻西游", "g_mhxy", "adapted", "1004");
  link(db, "原神", "g_genshin", "adapted", "", "最近一次抓取螃蟹发布页失败：平台返回 502");
  // Enabled from the platform list and still being adapted: a new catalogue game, closed for now.
  exec(db,
       "INSERT INTO games (id, name, code, vendor, enabled, icon_file, cover_file, field_settings, created_at, updated_at, "
       "platform_icon_url) SELECT 'g_danzai', name, 'DZPD', '', 1, '', '', '{}', ?, ?, icon_url FROM platform_games WHERE "
       "name = '蛋仔派对'",
       now, now);
  link(db, "蛋仔派对", "g_danzai", "enabled", "");

  // Two points in time, two days and one hour ago: the untouched page is captured at the first and
  // an edited one at the second, so there is a difference to show.
  const auto first = now - 2 * 86400, later = now - 3600;
  for (const char* p : {"pangxie", "panzhi"}) {
    const json page = publishedPage(db, "g_wzry", p);
    setPublishedPage(db, "g_wzry", p, page);
    captureSnapshot(db, "g_wzry", p, page, first);
  }
  // Covers several kinds of change at once: a field added and one removed, an option renamed and
  // one added, a server and a screenshot method added.
  recapture(db, "g_wzry", "pangxie", later, [](json& page) {
    page["fields"].push_back(field("battle_pass", "战令等级", "input"));
    for (auto& f : page["fields"]) {
      if (f["key"] == "rank") f["options"][0]["text"] = "璀璨钻石";
      if (f["key"] == "legend_skins") f["options"].push_back({{"text", "公孙离·祈雪灵祝"}});
    }
    json kept = json::array();
    for (auto& f : page["fields"])
      if (f["key"] != "skin_shots") kept.push_back(f);
    page["fields"] = kept;
    page["servers"].push_back({{"id", "5090"}, {"label", "区服"}, {"path", {"QQ区", "QQ4区 云梦泽"}}});
    page["shots"].push_back({{"text", "录屏截图"}});
  });
  // The 盼之 page shows other kinds: a renamed field, a server whose platform id changed, and
  // screenshot methods removed.
  recapture(db, "g_wzry", "panzhi", later, [](json& page) {
    for (auto& f : page["fields"])
      if (f["key"] == "nickname") f["label"] = "角色昵称";
    if (!page["servers"].empty()) page["servers"][0]["id"] = "8101";
    page["shots"] = json::array();
  });

  // 梦幻西游: more server combinations than one run reads, some of them failed.
  captureSnapshot(db, "g_mhxy", "pangxie", publishedPage(db, "g_mhxy", "pangxie"), later);
  // These edits go straight into the stored snapshot row below, after the capture. The published
  // page stays unchanged, and the edits are not captured as a change.
  json mh = publishedPage(db, "g_mhxy", "pangxie");
  mh["combos"] = 48;
  mh["truncated"] = true;
  mh["errors"] = {"电信区 × 网易通行证：请求超时", "电信区 × 手机账号：平台返回 502"};
  exec(db, "UPDATE config_snapshots SET snapshot = ? WHERE game_id = 'g_mhxy' AND platform = 'pangxie'", mh.dump());
  // A game whose page was never read: captured_at is NULL and the snapshot an empty object, with
  // only the error filled in. The platform id comes from the link made above.
  exec(db,
       "INSERT INTO config_snapshots (game_id, platform, platform_game_id, captured_at, snapshot, error) VALUES ('g_genshin', "
       "'pangxie', (SELECT platform_game_id FROM platform_games WHERE game_id = 'g_genshin'), NULL, '{}', ?)",
       std::string("平台返回 502，发布页未能读取"));
  // Matches the data above: three games are linked as adapted, and one of them, 原神, failed.
  exec(db, "UPDATE platform_syncs SET checked_at = ?, games = 3, failed = 1 WHERE kind = 'configs'", later);
}

}  // namespace qc::catalogue
