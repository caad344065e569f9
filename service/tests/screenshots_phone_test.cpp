// Phone uploads: a long random token, the public page without sign-in, the checks on what a phone
// sends, polling by index so a lost answer loses nothing, the cap, and expiry on the service clock.
#include "screenshots/screenshots.h"
#include "screenshots_helpers.h"

namespace qc::test {
namespace {

// An upload answers with two handles: pub() builds the phone's path from the token, and own()
// builds the desktop's path from the id. The phone's path works without a session, the desktop's
// belongs to the user who created the upload.
class PhoneUploads : public ScreenshotTest {
 protected:
  json create(Client& c, const std::string& purpose = "game") {
    auto r = c.postJson("/api/v1/phone-uploads", {{"label", "新录入账号"}, {"purpose", purpose}});
    EXPECT_EQ(r.status, 201) << r.raw;
    return r.body;
  }
  static std::string pub(const json& u) { return "/api/v1/public/phone-uploads/" + u["token"].get<std::string>(); }
  static std::string own(const json& u) { return "/api/v1/phone-uploads/" + u["id"].get<std::string>(); }
};

TEST_F(PhoneUploads, TokenIsLongRandomAndOnlyItsHashIsStored) {
  auto c = signedIn("merchant");
  // Two uploads of the same user with the same label, so equal tokens would show that they are
  // derived from the request.
  const json a = create(c), b = create(c);
  const std::string token = a["token"];
  EXPECT_GE(token.size() * 6, 128u);  // base64url: 6 bits a character
  EXPECT_NE(a["token"], b["token"]);
  EXPECT_TRUE(a["lanHosts"].is_array());
  EXPECT_TRUE(a["lanHosts"].empty());  // the tests listen on loopback only
  // The shared fixture sets no public address, and then the field is left out altogether; the last
  // test covers a service that has one.
  EXPECT_FALSE(a.contains("publicUrl"));
  int matches = 0;
  // Looks for the plain token in both columns, because a match in either would let a reader of the
  // database use the upload.
  sql([&](store::Db& db) {
    auto st = store::query(db, "SELECT COUNT(*) FROM phone_uploads WHERE token_hash = ? OR id = ?", token, token);
    st.executeStep();
    matches = st.getColumn(0).getInt();
  });
  EXPECT_EQ(matches, 0);
}

TEST_F(PhoneUploads, PhoneSendsWithoutSignInAndDesktopCollectsByIndex) {
  auto desk = signedIn("merchant");
  // The purpose given here is what the phone page reads first; each image still brings its own, as
  // the second one does below.
  const json u = create(desk, "cover");
  auto phone = client();  // no cookie

  auto info = phone.get(pub(u));
  ASSERT_EQ(info.status, 200) << info.raw;
  EXPECT_EQ(info.body["label"], "新录入账号");
  EXPECT_EQ(info.body["purpose"], "cover");

  // Three different contents, so comparing the base64 text shows which image came back and in what
  // order.
  const std::string first = pngBytes(80, 'a'), second = jpegBytes(), third = pngBytes(90, 'c');
  ASSERT_EQ(phone.postJson(pub(u), image(first, "image/png", "cover")).status, 201);
  ASSERT_EQ(phone.postJson(pub(u), image(second, "image/jpeg", "product_detail")).status, 201);

  // The value of after is how many images the desktop already holds, so 0 asks for all of them.
  auto p1 = desk.get(own(u) + "?after=0");
  ASSERT_EQ(p1.status, 200) << p1.raw;
  EXPECT_EQ(p1.body["received"], 2);
  ASSERT_EQ(p1.body["items"].size(), 2u);
  EXPECT_EQ(p1.body["items"][0]["data"], b64(first));
  EXPECT_EQ(p1.body["items"][1]["purpose"], "product_detail");
  EXPECT_EQ(p1.body["items"][1]["mimeType"], "image/jpeg");

  // That answer got lost: the desktop still holds nothing and asks from 0 again.
  ASSERT_EQ(phone.postJson(pub(u), image(third, "image/png", "internal")).status, 201);
  // Reading removes nothing: the first two images are handed out again together with the third.
  auto again = desk.get(own(u) + "?after=0");
  ASSERT_EQ(again.body["items"].size(), 3u);
  // received is the total sent so far and not the size of this answer, so it stays 3 although no
  // image is left to hand out.
  auto next = desk.get(own(u) + "?after=3");
  EXPECT_EQ(next.body["received"], 3);
  EXPECT_TRUE(next.body["items"].empty());
  // Skips the first two images and returns the third, so the index counts images and not polls.
  auto tail = desk.get(own(u) + "?after=2");
  ASSERT_EQ(tail.body["items"].size(), 1u);
  EXPECT_EQ(tail.body["items"][0]["data"], b64(third));
  expectError(desk.get(own(u) + "?after=-1"), 422, "VALIDATION_ERROR");
}

TEST_F(PhoneUploads, PublicUploadChecksTypeBytesAndSize) {
  auto desk = signedIn("merchant");
  const json u = create(desk);
  auto phone = client();
  // The rows mix wrong types, wrong contents, an oversized image and purposes a phone may not use.
  // The JPEG bytes are accepted under their own type in the test above, so here they fail for
  // being declared as webp.
  struct Case {
    const char* what;
    json body;
  } cases[] = {
      {"heic declared", image(pngBytes(), "image/heic", "game")},
      {"gif declared", image("GIF89a\x01\x00\x01\x00", "image/gif", "game")},
      {"script declared as png", image("<script>alert(1)</script>.................", "image/png", "game")},
      {"jpeg bytes declared as webp", image(jpegBytes(), "image/webp", "game")},
      {"over 5 MiB decoded", image(pngBytes(screenshots::kMaxImageBytes + 1), "image/png", "game")},
      {"business purpose", image(pngBytes(), "image/png", "sale_receipt")},
      {"attribute purpose", image(pngBytes(), "image/png", "attribute")},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    expectError(phone.postJson(pub(u), k.body), 422, "VALIDATION_ERROR");
  }
  // Refused images must not count as received, or the desktop's index would run ahead of what it
  // can fetch.
  auto poll = desk.get(own(u) + "?after=0");
  EXPECT_EQ(poll.body["received"], 0);
  // The limit is inclusive and applies to the decoded bytes: exactly kMaxImageBytes passes, while
  // one byte more was refused in the table.
  EXPECT_EQ(phone.postJson(pub(u), image(pngBytes(screenshots::kMaxImageBytes), "image/png", "game")).status, 201);
}

TEST_F(PhoneUploads, CapOnImagesPerUpload) {
  auto desk = signedIn("merchant");
  const json u = create(desk);
  auto phone = client();
  // Stops at the first failure, since the check on the cap needs exactly this many images stored.
  for (int i = 0; i < screenshots::kPhoneUploadMaxImages; ++i)
    ASSERT_EQ(phone.postJson(pub(u), image(pngBytes(), "image/png", "game")).status, 201) << i;
  expectError(phone.postJson(pub(u), image(pngBytes(), "image/png", "game")), 409, "PHONE_UPLOAD_FULL");
  // Polls hand the images out a few at a time; following the index collects all of them.
  int taken = 0;
  // The images collected so far are the next index. The guard ends the loop after 50 polls,
  // because an answer without items would leave taken unchanged and repeat forever.
  for (int guard = 0; guard < 50 && taken < screenshots::kPhoneUploadMaxImages; ++guard)
    taken += static_cast<int>(desk.get(own(u) + "?after=" + std::to_string(taken)).body["items"].size());
  EXPECT_EQ(taken, screenshots::kPhoneUploadMaxImages);
}

TEST_F(PhoneUploads, ExpiresAfterThirtyMinutesAndWhenDeleted) {
  auto desk = signedIn("merchant");
  const json u = create(desk);
  auto phone = client();
  // The steps add up: first 5 seconds before the expiry, then 10 more, which is 5 seconds past it.
  svc().app().clock().advance(screenshots::kPhoneUploadSeconds - 5);
  EXPECT_EQ(phone.get(pub(u)).status, 200);
  svc().app().clock().advance(10);
  expectError(phone.get(pub(u)), 404, "NOT_FOUND");
  expectError(phone.postJson(pub(u), image(pngBytes(), "image/png", "game")), 404, "NOT_FOUND");
  expectError(desk.get(own(u)), 404, "NOT_FOUND");
  // Back to real time, so the second upload disappears because it is deleted and not because of
  // the moved clock.
  svc().app().clock().useReal();

  const json v = create(desk);
  EXPECT_EQ(desk.send("DELETE", own(v)).status, 204);
  expectError(phone.get(pub(v)), 404, "NOT_FOUND");
  // An unknown token gets the same answer as an expired or deleted upload.
  expectError(phone.get("/api/v1/public/phone-uploads/not-a-token"), 404, "NOT_FOUND");
}

TEST_F(PhoneUploads, OnlyTheCreatorPollsIt) {
  auto merchant = signedIn("merchant");
  const json u = create(merchant);
  auto clerk = signedIn("clerk");
  // The clerk lacks the key and gets a 403 for creating and for polling alike.
  EXPECT_EQ(clerk.postJson("/api/v1/phone-uploads", {{"label", "x"}, {"purpose", "game"}}).status, 403);
  EXPECT_EQ(clerk.get(own(u)).status, 403);
  auto multi = signedIn("multi");
  // An administrator of another company, who may poll uploads of their own.
  ASSERT_EQ(multi.postJson("/api/v1/auth/tenant", {{"tenantId", "t_yunfan"}}).status, 200);
  // A 404 and not a 403: this user may poll uploads, but one made by somebody else is treated as
  // if it did not exist.
  expectError(multi.get(own(u)), 404, "NOT_FOUND");
  // The purpose is checked when the upload is created too, not only on each image.
  expectError(merchant.postJson("/api/v1/phone-uploads", {{"label", "x"}, {"purpose", "selfie"}}), 422,
              "VALIDATION_ERROR");
}

TEST(PhoneUploadHosts, LoopbackHasNoneAndAGivenAddressIsItself) {
  EXPECT_TRUE(screenshots::lanHosts("127.0.0.1").empty());
  EXPECT_TRUE(screenshots::lanHosts("::1").empty());
  EXPECT_EQ(screenshots::lanHosts("192.168.1.20"), std::vector<std::string>{"192.168.1.20"});
  for (auto& h : screenshots::lanHosts("0.0.0.0")) EXPECT_NE(h.rfind("127.", 0), 0u) << h;
}

TEST(PhoneUploadPublicUrl, AnsweredWhenConfigured) {
  // Starts a service of its own, so the setting stays out of the shared fixture, whose answers
  // must not contain the field.
  Service s([](app::Config& c) { c.publicUrl = "https://qc.example.test"; });
  Client c(s);
  ASSERT_EQ(c.login("merchant").status, 200);
  auto r = c.postJson("/api/v1/phone-uploads", {{"label", "a"}, {"purpose", "game"}});
  ASSERT_EQ(r.status, 201) << r.raw;
  EXPECT_EQ(r.body["publicUrl"], "https://qc.example.test");
}

}  // namespace
}  // namespace qc::test
