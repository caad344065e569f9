// Games: the list every workspace reads, the operator's writes, derived codes, field settings,
// account types kept by code, and icons and covers checked by their content.
#include "catalogue/images.h"
#include "catalogue/pinyin.h"
#include "catalogue_helpers.h"
#include "files_helpers.h"

namespace qc::test {
namespace {

// Adds nothing to CatalogueTest, whose SetUp empties the table of entries that accounts use. No
// game or account type is in use when a test starts, and a test that needs one in use records it
// through useByAccount.
class CatalogueGames : public CatalogueTest {};

// Gives a null value when no game has the id. Check is_object before reading fields from a const
// copy, since indexing a const null isn't allowed; on a temporary the lookup yields null and the
// comparison simply fails.
json findGame(const json& list, const std::string& id) {
  for (auto& g : list["items"])
    if (g["id"] == id) return g;
  return json();
}

// Plain TEST, because the derivation is a pure function and needs no running service.
TEST(CatalogueCodes, DerivedFromPinyinInitials) {
  // Chinese characters give their pinyin initial, Latin letters are raised to upper case, digits
  // stay, full-width forms become plain ones, and spaces and punctuation drop out. So "apex 英雄"
  // gives APEX, then Y and X. A name with nothing usable gives an empty code.
  struct Case { const char* name; const char* code; } cases[] = {
      {"三角洲行动", "SJZXD"}, {"QQ登录", "QQDL"}, {"王者荣耀", "WZRY"}, {"原神", "YS"},
      {"梦幻西游2", "MHXY2"},  {"apex 英雄", "APEXYX"}, {"ＦＦ１４ 国服", "FF14GF"}, {"《绝区零》", "JQL"},
      {"!!!", ""},            {"", ""},
  };
  for (auto& k : cases) EXPECT_EQ(catalogue::deriveCode(k.name, 32), k.code) << k.name;
  // The second argument caps the length: SJZXD is cut to its first three letters.
  EXPECT_EQ(catalogue::deriveCode("三角洲行动", 3), "SJZ");
  // Every ideograph of the table has a letter or none; the ends of the range are mapped.
  EXPECT_EQ(catalogue::pinyinInitial(U'一'), 'Y');
  EXPECT_EQ(catalogue::pinyinInitial(U'齐'), 'Q');
  // 0 means there is no pinyin initial, which is the answer for a Latin letter too.
  EXPECT_EQ(catalogue::pinyinInitial(U'A'), 0);
}

TEST_F(CatalogueGames, EveryWorkspaceReadsTheDemoCatalogue) {
  for (const char* who : {"operator", "ops", "merchant", "clerk"}) {
    auto c = signedIn(who);
    auto r = c.get("/api/v1/games");
    ASSERT_EQ(r.status, 200) << who << r.raw;
    ASSERT_GE(r.body["items"].size(), 4u) << who;
    const json delta = findGame(r.body, "g_delta");
    // The fields below are read from a const value, so the test has to stop here if the game is
    // missing.
    ASSERT_TRUE(delta.is_object());
    EXPECT_EQ(delta["code"], "SJZXD");
    EXPECT_EQ(delta["accountTypes"].size(), 4u);
    for (const char* f : {"id", "name", "code", "vendor", "iconUrl", "coverUrl"}) EXPECT_TRUE(delta[f].is_string()) << f;
    EXPECT_TRUE(delta["enabled"].is_boolean());
    EXPECT_TRUE(delta["fieldSettings"].is_object());
    EXPECT_EQ(findGame(r.body, "g_mhxy")["fieldSettings"]["uid"]["required"], true);
  }
  expectError(client().get("/api/v1/games"), 401, "UNAUTHORIZED");
}

TEST_F(CatalogueGames, OnlyTheOperatorWritesGames) {
  // The operator may create games with just a name and a vendor, so this body is valid and each
  // 403 below is about rights.
  const json game = {{"name", "测试游戏"}, {"vendor", "测试"}};
  for (const char* who : {"merchant", "clerk", "ops"}) {
    auto c = signedIn(who);
    expectError(c.postJson("/api/v1/games", game), 403, "FORBIDDEN");
    expectError(patchJson(c, "/api/v1/games/g_delta", {{"name", "改名"}}), 403, "FORBIDDEN");
  }
  // The super administrator inside a tenant is a tenant user there: no catalogue writes.
  auto op = signedIn("operator");
  ASSERT_EQ(op.postJson("/api/v1/auth/tenant", {{"tenantId", "t_xinghe"}}).status, 200);
  expectError(op.postJson("/api/v1/games", game), 403, "FORBIDDEN");
}

TEST_F(CatalogueGames, CreateDerivesTheCodeAndKeepsItUnique) {
  auto op = signedIn("operator");
  // The spaces around the name are trimmed before storing, and an empty code asks for a derived
  // one.
  auto r = op.postJson("/api/v1/games", {{"name", " 三角洲行动 "}, {"code", ""}, {"vendor", "腾讯"}});
  ASSERT_EQ(r.status, 201) << r.raw;
  // SJZXD is the demo game's: the new one gets the next free code.
  EXPECT_EQ(r.body["code"], "SJZXD2");
  EXPECT_EQ(r.body["name"], "三角洲行动");
  EXPECT_EQ(r.body["enabled"], true);
  EXPECT_EQ(r.body["accountTypes"], json::array());
  const std::string id = r.body["id"];

  auto again = op.get("/api/v1/games");
  EXPECT_EQ(findGame(again.body, id)["code"], "SJZXD2");

  // A code given by hand is neither corrected nor numbered: lower case is refused, and a taken one
  // answers 409, where a derived code would have received a number instead.
  struct Bad { json body; int status; const char* code; } bad[] = {
      {{{"name", "  "}}, 422, "VALIDATION_ERROR"},
      {{{"name", "新游戏"}, {"code", "abc"}}, 422, "VALIDATION_ERROR"},
      {{{"name", "新游戏"}, {"code", "WZRY"}}, 409, "CODE_TAKEN"},
      {{{"name", "新游戏"}, {"vendor", std::string(33, 'x')}}, 422, "VALIDATION_ERROR"},
      {{{"name", "新游戏"}, {"enabled", "yes"}}, 422, "VALIDATION_ERROR"},
      {{{"name", "新游戏"}, {"fieldSettings", {{"nope", {{"required", true}, {"visible", true}}}}}}, 422,
       "VALIDATION_ERROR"},
  };
  for (auto& b : bad) expectError(op.postJson("/api/v1/games", b.body), b.status, b.code);
}

TEST_F(CatalogueGames, FieldSettingsAreStoredConsistently) {
  auto op = signedIn("operator");
  // Two entries contradict the rules on purpose: negotiable is marked required, and uid is
  // required but hidden. The request is accepted and the settings are put right, not refused.
  const json settings = {{"negotiable", {{"required", true}, {"visible", true}}},
                         {"uid", {{"required", true}, {"visible", false}}},
                         {"rebindAt", {{"required", false}, {"visible", true}}}};
  auto r = patchJson(op, "/api/v1/games/g_delta", {{"fieldSettings", settings}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // negotiable can never be required; a required field is always shown.
  EXPECT_EQ(r.body["fieldSettings"]["negotiable"], json({{"required", false}, {"visible", true}}));
  EXPECT_EQ(r.body["fieldSettings"]["uid"], json({{"required", true}, {"visible", true}}));
  EXPECT_EQ(r.body["fieldSettings"]["rebindAt"]["visible"], true);
  EXPECT_EQ(r.body["name"], "三角洲行动") << "fields not sent stay";
}

TEST_F(CatalogueGames, GameCodeIsFixedOnceAccountsUseIt) {
  auto op = signedIn("operator");
  // While no account uses the game its code may change freely, so the refusal after the next step
  // is due to the use alone.
  ASSERT_EQ(patchJson(op, "/api/v1/games/g_genshin", {{"code", "GENSHIN"}}).status, 200);
  // The use is written directly, without creating a real account. Only the game is named, so no
  // account type is tied to it here.
  useByAccount(svc(), "t_xinghe", "acc-1", {.gameId = "g_genshin"});
  expectError(patchJson(op, "/api/v1/games/g_genshin", {{"code", "YS"}}), 409, "GAME_IN_USE");
  // Other changes, and sending the same code, still work.
  auto r = patchJson(op, "/api/v1/games/g_genshin", {{"code", "GENSHIN"}, {"enabled", false}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["enabled"], false);
  expectError(patchJson(op, "/api/v1/games/g_nope", {{"name", "x"}}), 404, "NOT_FOUND");
}

TEST_F(CatalogueGames, AccountTypesAreCheckedAsACompleteList) {
  auto op = signedIn("operator");
  // Sends the complete list each time, since what is sent replaces the stored list as a whole.
  auto put = [&](json types) { return patchJson(op, "/api/v1/games/g_genshin", {{"accountTypes", std::move(types)}}); };
  // sortOrder is 0 in each entry, so the positions checked at the end can't have come from the
  // request.
  auto t = [](const char* code, const char* name, json platforms = json::object()) {
    return json{{"code", code}, {"name", name}, {"enabled", true}, {"sortOrder", 0}, {"platforms", platforms}};
  };
  // Each list fails as a whole because of one rule. Names are compared after trimming, so the
  // trailing space in the first list doesn't make the second name a different one. The last name
  // has 33 characters, the longest code 17.
  struct Bad { json list; const char* why; } bad[] = {
      {json::array({t("GF", "官服"), t("BF", "官服 ")}), "names compared trimmed"},
      {json::array({t("gf", "官服")}), "lower-case code"},
      {json::array({t("ABCDEFGHIJKLMNOPQ", "官服")}), "code of 17"},
      {json::array({t("GF", "")}), "blank name"},
      {json::array({t("GF", "官服"), t("GF", "B服")}), "repeated code"},
      {json::array({t("GF", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三")}), "name of 33"},
  };
  for (auto& b : bad) expectError(put(b.list), 422, "VALIDATION_ERROR");

  // An empty code is derived from the name, as for games: 渠道服 gives QDF, and 渠道服二 gives QDFE,
  // whose E is the initial of 二 and not a mark against repeats.
  auto r = put(json::array({t("", "渠道服"), t("GF", "官服", {{"panzhi", false}}), t("", "渠道服二")}));
  ASSERT_EQ(r.status, 200) << r.raw;
  // This refers into r, so r must not be assigned again while types is in use.
  const auto& types = r.body["accountTypes"];
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types[0]["code"], "QDF");
  EXPECT_EQ(types[1]["platforms"], json({{"panzhi", false}}));
  EXPECT_EQ(types[2]["code"], "QDFE");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(types[i]["sortOrder"], i) << "written in list order";
}

TEST_F(CatalogueGames, AccountTypesThatAccountsUseStayWithTheirCode) {
  auto op = signedIn("operator");
  // Only GF is marked as used; the game's other account types stay free, which the last part of
  // the test relies on.
  useByAccount(svc(), "t_xinghe", "acc-1", {.gameId = "g_genshin", .accountType = "GF"});
  auto types = op.get("/api/v1/games/g_genshin").body["accountTypes"];
  ASSERT_EQ(types[0]["code"], "GF");

  json recoded = types;
  // Only the code changes and the name stays, so the service has to notice that the used code GF
  // is gone from the list.
  recoded[0]["code"] = "GUANFU";
  auto r = patchJson(op, "/api/v1/games/g_genshin", {{"accountTypes", recoded}});
  expectError(r, 409, "ACCOUNT_TYPE_IN_USE");
  // Recoding and omitting a used type answer with the same error code, so the message is searched
  // to tell them apart: here it says that the code can't be changed, below it advises disabling
  // the type.
  EXPECT_NE(r.body["message"].get<std::string>().find("不能修改编码"), std::string::npos) << r.raw;

  json omitted = json::array({types[1], types[2]});
  r = patchJson(op, "/api/v1/games/g_genshin", {{"accountTypes", omitted}});
  expectError(r, 409, "ACCOUNT_TYPE_IN_USE");
  EXPECT_NE(r.body["message"].get<std::string>().find("请改为停用"), std::string::npos) << r.raw;
  EXPECT_EQ(op.get("/api/v1/games/g_genshin").body["accountTypes"].size(), 3u) << "nothing changed";

  // Disabling and renaming it, or dropping an unused type, is fine.
  json kept = json::array({types[0], types[1]});
  kept[0]["enabled"] = false;
  kept[0]["name"] = "官方服";
  r = patchJson(op, "/api/v1/games/g_genshin", {{"accountTypes", kept}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["accountTypes"].size(), 2u);
  EXPECT_EQ(r.body["accountTypes"][0]["enabled"], false);
}

TEST_F(CatalogueGames, IconsAndCoversAreCheckedByTheirContent) {
  auto op = signedIn("operator");
  // Declared outside the block because the reply is needed after the umask object is gone.
  Reply r;
  {
    // A umask of 0 takes no permission bits away, so private files can result only from the mode
    // the service itself sets.
    Umask open(0);  // the stored files are private whatever the umask
    r = patchJson(op, "/api/v1/games/g_delta",
                  {{"iconUrl", dataUrl("image/gif", pngBytes(64, 64))},  // the bytes decide, not the label
                   {"coverUrl", dataUrl("image/webp", webpBytes(1600, 900))}});
  }
  ASSERT_EQ(r.status, 200) << r.raw;
  // Compared with an empty list rather than counted, so a failure prints the entries that were
  // found.
  EXPECT_EQ(notPrivate(svc().dataDir() + "/catalogue-images"), std::vector<std::string>{});
  const std::string icon = r.body["iconUrl"], cover = r.body["coverUrl"];
  ASSERT_EQ(icon.rfind("/api/v1/catalogue/images/", 0), 0u) << icon;
  ASSERT_TRUE(cover.ends_with(".webp")) << cover;

  auto img = op.get(icon);
  ASSERT_EQ(img.status, 200);
  EXPECT_EQ(img.header("Content-Type"), "image/png");
  // The picture has no markup in it, so the very bytes that were sent must come back.
  EXPECT_EQ(img.raw, pngBytes(64, 64));
  EXPECT_EQ(op.get(cover).header("Content-Type"), "image/webp");
  expectError(client().get(icon), 401, "UNAUTHORIZED");
  // %2F stands for a slash, so the decoded name would lead from the image folder to its parent. It
  // gets the same 404 as an unknown image.
  expectError(op.get("/api/v1/catalogue/images/..%2Fservice.db"), 404, "NOT_FOUND");

  // Sending the unchanged URL keeps the file; a JPEG replaces the icon; "" removes the cover.
  r = patchJson(op, "/api/v1/games/g_delta", {{"iconUrl", icon}, {"coverUrl", cover}});
  EXPECT_EQ(r.body["iconUrl"], icon);
  r = patchJson(op, "/api/v1/games/g_delta", {{"iconUrl", dataUrl("image/jpeg", jpegBytes(256, 256))}, {"coverUrl", ""}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_TRUE(r.body["iconUrl"].get<std::string>().ends_with(".jpg"));
  EXPECT_EQ(r.body["coverUrl"], "");
  EXPECT_EQ(op.get(icon).status, 404) << "the replaced file is gone";

  // WebP is accepted as a cover above but not as an icon. For the size row the padding alone is 2
  // MiB (2097152 bytes), and the 33 bytes of signature and header chunk put the file just over it.
  struct Bad { const char* field; std::string value; const char* why; } bad[] = {
      {"iconUrl", dataUrl("image/png", "GIF89a" + std::string(40, '\0')), "a GIF"},
      {"iconUrl", dataUrl("image/png", "<svg xmlns='http://www.w3.org/2000/svg'/>"), "an SVG"},
      {"iconUrl", dataUrl("image/webp", webpBytes(64, 64)), "WebP is not an icon type"},
      {"iconUrl", dataUrl("image/png", pngBytes(4097, 10)), "wider than 4096"},
      {"iconUrl", dataUrl("image/png", pngBytes(10, 10, 2097152)), "over 2 MiB"},
      {"coverUrl", dataUrl("image/jpeg", jpegBytes(100, 5000)), "taller than 4096"},
      {"coverUrl", "https://example.com/cover.png", "an outside address"},
      {"coverUrl", "data:image/png;base64,@@@", "broken base64"},
  };
  for (auto& b : bad) {
    auto e = patchJson(op, "/api/v1/games/g_genshin", {{b.field, b.value}});
    EXPECT_EQ(e.status, 422) << b.why << ": " << e.raw;
    EXPECT_EQ(e.body.value("code", ""), "VALIDATION_ERROR") << b.why;
  }
  // Each refused request was aimed at this game, and none of them may leave an icon behind.
  EXPECT_EQ(op.get("/api/v1/games/g_genshin").body["iconUrl"], "");
}

// A whole PNG: header, a text chunk, pixel data, end, then whatever follows.
std::string pngFile(const std::string& text, const std::string& trailer) {
  // A chunk is a big-endian length, a four-letter type, the data and a checksum. The checksum is
  // left at zero, so these files are accepted only as long as the service doesn't verify it.
  auto chunk = [](const std::string& type, const std::string& data) { return be32(data.size()) + type + data + be32(0); };
  // An 8 by 8 picture. The five bytes after the sizes include zeros, so the length is given
  // explicitly; otherwise the string would end at the first zero.
  std::string ihdr = be32(8) + be32(8) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + (text.empty() ? "" : chunk("tEXt", text)) +
         chunk("IDAT", std::string(20, '\x11')) + chunk("IEND", "") + trailer;
}

TEST_F(CatalogueGames, AnImageThatIsAlsoAPageIsStoredAsThePictureAloneAndNeverServedAsAPage) {
  auto op = signedIn("operator");
  // A page follows the end of the picture. The expected result is built by the same function
  // without text and trailer, so both the text chunk and the page must be gone.
  const std::string polyglot = pngFile("Comment\0<html><script>alert(1)</script>", "<!doctype html><body onload=x()>");
  auto r = patchJson(op, "/api/v1/games/g_delta", {{"iconUrl", dataUrl("image/png", polyglot)}});
  ASSERT_EQ(r.status, 200) << r.raw;
  auto img = op.get(r.body["iconUrl"].get<std::string>());
  ASSERT_EQ(img.status, 200);
  EXPECT_EQ(img.raw, pngFile("", "")) << "only the header, the pixels and the end are kept";
  EXPECT_EQ(img.header("Content-Type"), "image/png");
  // Served as a download and with type guessing switched off, so a browser that opens the address
  // doesn't render the reply as a page.
  EXPECT_EQ(img.header("Content-Disposition").rfind("attachment; filename=", 0), 0u);
  EXPECT_EQ(img.header("X-Content-Type-Options"), "nosniff");

  // An image without markup is kept byte for byte, trailing bytes and all.
  const std::string plain = pngFile("Software\0paint", "\x01\x02");
  r = patchJson(op, "/api/v1/games/g_delta", {{"iconUrl", dataUrl("image/png", plain)}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(op.get(r.body["iconUrl"].get<std::string>()).raw, plain);

  // Markup inside the pixel data cannot be dropped: refused, the icon stays.
  std::string inPixels = pngFile("", "");
  // The replacement is exactly 20 bytes long, like the filler it covers (8 + 1 + 9 + 2), so the
  // chunk's stated length stays right and the file is still well formed.
  inPixels.replace(inPixels.find(std::string(20, '\x11')), 20, "<script>x</script>12");
  auto e = patchJson(op, "/api/v1/games/g_delta", {{"iconUrl", dataUrl("image/png", inPixels)}});
  EXPECT_EQ(e.status, 422) << e.raw;
  // Other bad images answer 422 too; the message shows that it was the foreign content that was
  // refused.
  EXPECT_NE(e.raw.find("含有图片以外的内容"), std::string::npos) << e.raw;
}

// Calls the image functions directly, so the stored bytes can be compared without a request or a
// file.
TEST(StorableImage, PolyglotJpegAndWebpKeepOnlyTheirPicture) {
  const std::string html = "<html><script>alert(1)</script></html>";
  // A JPEG segment's length is big-endian and counts its own two bytes: the 14 bytes of the JFIF
  // segment give 16, written as 00 10.
  auto seg = [](unsigned char marker, const std::string& data) {
    const std::size_t n = data.size() + 2;
    return std::string{'\xFF', char(marker), char(n >> 8), char(n & 255)} + data;
  };
  // A baseline frame header for a 16 by 16 picture with three components; its stated length 0x11
  // is the 19 bytes less the two of the marker.
  const std::string sof = std::string("\xFF\xC0\x00\x11\x08\x00\x10\x00\x10\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 19);
  // FF 00 inside the scan is a stuffed data byte and not a marker. The code has to step over it
  // and go on to the real end, or the last bytes of the picture would be lost.
  const std::string scan = seg(0xDA, std::string("\x01\x01\x00\x00\x3f\x00", 6)) + std::string("\x12\xFF\x00\x34", 4);
  const std::string jfif = seg(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
  const std::string soi("\xFF\xD8", 2), eoi("\xFF\xD9", 2);
  // RIFF sizes are little-endian and count the WEBP tag as well as the body. With the 18-byte VP8L
  // chunk alone that is 22, so dropping a chunk means writing a new size, not just cutting bytes.
  auto riff = [](const std::string& body) {
    const auto n = static_cast<unsigned>(body.size() + 4);
    return "RIFF" + std::string{char(n & 255), char((n >> 8) & 255), char((n >> 16) & 255), char(n >> 24)} + "WEBP" + body;
  };
  // Only the two low bytes of the size are filled in, so the data must be shorter than 65536
  // bytes.
  auto wchunk = [](const std::string& type, const std::string& data) {
    const auto n = static_cast<unsigned>(data.size());
    return type + std::string{char(n & 255), char((n >> 8) & 255), char(0), char(0)} + data + (n % 2 ? "\0" : "");
  };
  // After the 2F signature come width and height, each less one, in 14 bits apiece. 07 C0 01 00
  // reads as 0x1C007: the low 14 bits give 7 and the next 14 give 7, an 8 by 8 picture.
  const std::string vp8l = wchunk("VP8L", std::string("\x2F\x07\xC0\x01\x00\x00\x00\x00\x00\x00", 10));
  // The JFIF segment survives while the comment segment goes, so application data without markup
  // is kept.
  struct Case { const char* what; std::string sent, stored; } cases[] = {
      {"JPEG with a comment and a page after its end", soi + jfif + seg(0xFE, html) + sof + scan + eoi + html,
       soi + jfif + sof + scan + eoi},
      {"WebP with an XMP chunk and a page after the container", riff(vp8l + wchunk("XMP ", html)) + html, riff(vp8l)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // storableImage needs the format found here, and both results may be empty, so each is
    // asserted before it is dereferenced.
    auto info = catalogue::sniffImage(c.sent);
    ASSERT_TRUE(info);
    auto stored = catalogue::storableImage(c.sent, *info);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, c.stored);
  }
}

}  // namespace
}  // namespace qc::test
