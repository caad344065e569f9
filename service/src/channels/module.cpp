/*
 * Puts the channels module together and holds its helpers for sealing and masking account data.
 * module() fills in callbacks for migrations, routes, demo data, jobs and search, but starts the
 * status listener itself, at once. Demo sync accounts go through the same sealText as other sealed
 * values, so openText can read them with the credential key.
 */
#include "channels/callbacks.h"
#include "channels/channels.h"
#include "channels/routes.h"
#include "channels/stores.h"
#include "inventory/credentials.h"
#include "search/search.h"
#include "util/encoding.h"

namespace qc::channels {

using http::json;
using store::exec;

// The nonce is stored beside the box, so opening needs only the key. A dot never occurs in
// base64url, which makes it a clear separator.
std::string sealText(const std::string& key, const std::string& plain) {
  const auto s = inventory::sealSecret(key, plain);
  return util::base64url(s.nonce) + "." + util::base64url(s.box);
}

// Gives nullopt when the dot is missing, as in an empty column, or when either half is not
// base64url. Otherwise the result is whatever openSecret makes of the key and the two parts.
std::optional<std::string> openText(const std::string& key, const std::string& sealed) {
  const auto dot = sealed.find('.');
  if (dot == std::string::npos) return std::nullopt;
  auto nonce = util::fromBase64url(sealed.substr(0, dot));
  auto box = util::fromBase64url(sealed.substr(dot + 1));
  if (!nonce || !box) return std::nullopt;
  return inventory::openSecret(key, *nonce, *box);
}

std::string maskAccount(const std::string& account) {
  // Counted in characters: a Chinese login name must not be cut inside a character.
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < account.size();) {
    std::size_t n = 1;
    const auto b = static_cast<unsigned char>(account[i]);
    // The first byte of a UTF-8 character tells its length. ASCII and stray continuation bytes
    // count as one, so the loop always moves on.
    if (b >= 0xF0) n = 4;
    else if (b >= 0xE0) n = 3;
    else if (b >= 0xC0) n = 2;
    // substr stops at the end of the string, so a character cut short at the end is taken as it
    // is.
    chars.push_back(account.substr(i, n));
    i += n;
  }
  // With one or two characters, showing both ends would reveal everything, so only the first
  // stays: "ab" becomes "a***".
  if (chars.size() <= 2) return chars.empty() ? "" : chars[0] + "***";
  // From seven characters on, three stay in front and two at the end: "abcdefgh" gives
  // "abc****gh". Three to six keep one on each side: "abcd" gives "a****d". The four asterisks are
  // fixed and do not show the real length.
  const std::size_t keep = chars.size() >= 7 ? 3 : 1;
  std::string out;
  for (std::size_t i = 0; i < keep; ++i) out += chars[i];
  out += "****";
  for (std::size_t i = chars.size() - (keep == 3 ? 2 : 1); i < chars.size(); ++i) out += chars[i];
  return out;
}

namespace {

// The platforms' marks, drawn here so the list shows an icon without a file of its own.
std::string icon(const char* fill, const char* letter) {
  const std::string svg = std::string("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 32 32'><rect width='32' "
                                      "height='32' rx='8' fill='") +
                          fill + "'/><text x='16' y='22' font-size='16' text-anchor='middle' fill='#fff'>" + letter +
                          "</text></svg>";
  std::string out = "data:image/svg+xml;base64,";
  // base64 (not url-safe) as data addresses expect
  std::string b64 = util::base64url(svg);
  // Swaps the two characters in which the alphabets differ; the loop below then pads to a multiple
  // of four, so 10 characters get two equals signs.
  for (char& ch : b64) ch = ch == '-' ? '+' : ch == '_' ? '/' : ch;
  while (b64.size() % 4) b64 += '=';
  return out + b64;
}

// The pangxie and panzhi rows must exist beforehand: an UPDATE that matches nothing passes
// silently, but the sync accounts below refer to those platforms.
void seed(app::SeedContext& ctx) {
  auto& db = ctx.db();
  exec(db, "UPDATE trading_platforms SET icon_url = ?, login_url = ? WHERE id = 'pangxie'", icon("#e8590c", "P"),
       std::string("https://www.pangxie.example/login"));
  exec(db, "UPDATE trading_platforms SET icon_url = ?, login_url = ? WHERE id = 'panzhi'", icon("#1c7ed6", "Z"),
       std::string("https://www.panzhi.example/login"));
  // A platform the workbench lists but cannot connect stores or sync accounts to.
  exec(db,
       "INSERT INTO trading_platforms (id, name, enabled, sort_order, icon_url, login_url) VALUES ('qiyu', '奇遇', 0, 2, "
       "'', '')");
  // The login columns hold sealed text, so demo values are sealed with the key that later opens
  // them.
  const std::string key = ctx.app().credentialKey();
  const auto now = ctx.now();
  exec(db,
       "INSERT INTO sync_accounts (id, channel_code, account_type, enabled, connection_status, external_user_id, "
       "login_account_sealed, password_sealed, notes, updated_at) VALUES ('sa_pangxie', 'pangxie', 'merchant', 1, "
       "'verified', 'px_880123', ?, ?, '平台目录同步', ?)",
       sealText(key, "qc-sync-px@example.com"), sealText(key, util::randomToken(12)), now);
  exec(db,
       "INSERT INTO sync_accounts (id, channel_code, account_type, enabled, connection_status, external_user_id, "
       "login_account_sealed, password_sealed, notes, updated_at) VALUES ('sa_panzhi', 'panzhi', 'merchant', 1, "
       "'expired', 'pz_770456', ?, '', '', ?)",
       sealText(key, "13800001234"), now);
  // The demo merchant has a customer-service system; it is told of status changes once an address is set.
  exec(db, "UPDATE tenants SET customer_service = 1 WHERE id = 't_xinghe'");
}

// The tenant's stores in the global search, by name, notes or platform user id.
void addSearchGroups(app::SearchGroups& groups) {
  // The group is offered to those who may view platforms, and the tenant condition below limits it
  // to the tenant's own stores.
  groups.add({"stores", "店铺", app::Workspace::Tenant, [](const auth::Principal& p) { return p.can("platforms.view"); },
              [](store::Db& db, const app::SearchQuery& q) {
                return search::group(
                    db, "s.id, s.store_name, s.notes, s.external_user_id, p.name",
                    "channel_accounts s JOIN trading_platforms p ON p.id = s.channel_code", "s.tenant_id = ?",
                    {q.tenantId}, search::termsWhere(q.terms, {"s.store_name", "s.notes", "s.external_user_id"}),
                    "s.created_at, s.id", [](auto& st) {
                      // Positions follow the column list above: id, store name, notes, platform
                      // user id, platform name.
                      const std::string name = st.getColumn(1).getString(), notes = st.getColumn(2).getString();
                      const std::string platform = st.getColumn(4).getString();
                      // A store without a name is shown by its notes, and without those by its
                      // platform.
                      const std::string label = !name.empty() ? name : !notes.empty() ? notes : platform;
                      // The link opens the store list filtered by the notes, or by the platform
                      // user id when there are none.
                      return json{{"id", st.getColumn(0).getString()},
                                  {"label", label},
                                  {"description", search::joinDot({platform, st.getColumn(3).getString()})},
                                  {"path", "/stores?keyword=" + search::urlEncode(notes.empty() ? st.getColumn(3).getString() : notes)},
                                  {"match", search::joinDot({name, notes, st.getColumn(3).getString()})}};
                    });
              }});
}

}  // namespace

// Call this once per process, because each call registers the status listener again.
app::Module module() {
  app::Module m;
  m.name = "channels";
  m.migrations = [](store::Migrations& mig) {
    // The UNIQUE channel_code allows one sync account per platform. platform_settings keeps a JSON
    // value under each name, among them the cs-callback entry that decides whether status changes
    // are queued.
    mig.add("channels", 1, R"SQL(
ALTER TABLE trading_platforms ADD COLUMN icon_url TEXT NOT NULL DEFAULT '';
ALTER TABLE trading_platforms ADD COLUMN login_url TEXT NOT NULL DEFAULT '';
CREATE TABLE sync_accounts (
  id TEXT PRIMARY KEY,
  channel_code TEXT NOT NULL UNIQUE REFERENCES trading_platforms(id),
  account_type TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  connection_status TEXT NOT NULL,
  external_user_id TEXT NOT NULL DEFAULT '',
  login_account_sealed TEXT NOT NULL DEFAULT '',  -- sealed with the credential key
  password_sealed TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL
);
CREATE TABLE platform_settings (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL  -- JSON; secrets in it sealed
);
)SQL");
    mig.add("channels", 2, storesMigration());
    mig.add("channels", 3, callbacksMigration());
    // The simulated login machine's work on a store: when it took it up, until signed in.
    mig.add("channels", 4, "ALTER TABLE channel_accounts ADD COLUMN sign_in_started_at INTEGER;");
  };
  m.routes = [](app::Api& api) {
    platformRoutes(api);
    settingsRoutes(api);
    storeRoutes(api);
  };
  m.seed = [](app::SeedContext& ctx) {
    seed(ctx);
    seedStores(ctx);
  };
  m.jobs = [](app::Jobs& jobs) {
    storeJobs(jobs);
    callbackJobs(jobs);
  };
  // Runs while the module is being built, not in a callback, so status changes are heard from then
  // on; the job registered above only posts what the listener has stored.
  observeAccountStatus();
  m.searchGroups = addSearchGroups;
  m.todos = storeTodos;
  m.testRoutes = storeTestRoutes;
  return m;
}

}  // namespace qc::channels
