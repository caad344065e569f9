/*
 * Checks signature verification against output of the real minisign tool. The suite setup signs
 * one package in the prehashed and the legacy form, and most fixture tests run over both.
 * Tampering tests change one thing at a time in the package, the signature or the key and expect
 * refusal. The plain tests at the end need no keys and cover trusted comment fields.
 */
#include "qc_updater/minisign.h"

#include <gtest/gtest.h>
#include <fcntl.h>

#include "test_support.h"

namespace qc::updater {
namespace {
using namespace qc::updater::test;

// Two key pairs made by the minisign tool for this run, and a package signed both ways.
class MinisignTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, because making keys and signing starts external processes. The
  // tests share the results and work on copies when they alter something.
  static void SetUpTestSuite() {
    keyA = new KeyPair();
    keyB = new KeyPair();
    work = new ScratchDir();
    package = std::string(100000, '\0');
    // Gives a fixed pattern that runs 3, 10, 17 and wraps at 256, so it includes zero bytes and
    // bytes above 127.
    for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7 + 3);
    writeFile(work->path / "pkg", package);
    prehashed = keyA->sign(work->path / "pkg", releaseComment("pkg", "1.5.0"));
    legacy = keyA->sign(work->path / "pkg", releaseComment("pkg", "1.5.0"), /*legacy=*/true);
  }
  static void TearDownTestSuite() {
    delete keyA;
    delete keyB;
    delete work;
  }

  static PublicKey key(const KeyPair& k) {
    auto key = parsePublicKey(k.publicKeySetting());
    EXPECT_TRUE(key) << key.error().message;
    return *key;
  }
  // The signature as the feed carries it: base64 of the .minisig text.
  static Signature sig(const std::string& text) {
    auto s = parseSignature(base64Encode(text));
    EXPECT_TRUE(s) << s.error().message;
    return *s;
  }

  // Pointers rather than plain static objects, so the keys and the directory are made in the suite
  // setup and removed in its teardown, not during program start and exit.
  static inline KeyPair* keyA = nullptr;
  static inline KeyPair* keyB = nullptr;
  static inline ScratchDir* work = nullptr;
  static inline std::string package, prehashed, legacy;
};

TEST_F(MinisignTest, GoodSignaturesPassInBothForms) {
  for (const std::string* text : {&prehashed, &legacy}) {
    Signature s = sig(*text);
    // Compares addresses, not text: the loop variable points at one of the two strings, which
    // tells which form is expected.
    EXPECT_EQ(s.prehashed, text == &prehashed);
    auto r = verify(package, s, key(*keyA));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, releaseComment("pkg", "1.5.0"));
    EXPECT_EQ(trustedCommentField(*r, "version"), "1.5.0");
    EXPECT_EQ(trustedCommentField(*r, "file"), "pkg");
  }
}

TEST_F(MinisignTest, VerifiesFromADescriptor) {
  int fd = ::open((work->path / "pkg").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The same descriptor is verified twice with no rewind between, so verifyFd must not depend on
  // where the previous read left the offset.
  for (const std::string* text : {&prehashed, &legacy}) {
    auto r = verifyFd(fd, sig(*text), key(*keyA));
    EXPECT_TRUE(r) << r.error().message;
  }
  ::close(fd);
}

TEST_F(MinisignTest, KeyIdMatchesWhatMinisignPrints) {
  std::string pubText = readFile(keyA->pub);
  EXPECT_NE(pubText.find("minisign public key " + keyIdHex(key(*keyA).keyId)), std::string::npos) << pubText;
  // The key file is 113 bytes with a 16-digit id, and base64 turns that into 38 groups of 4
  // characters, 152 in all. A 15-digit id gives 112 bytes and the same length.
  EXPECT_EQ(keyA->publicKeySetting().size(), 152u);
}

TEST(MinisignKeyId, IsWrittenLikeMinisignWithoutLeadingZeros) {
  KeyId id{};
  id[0] = 0x14;
  id[7] = 0x0A;  // the most significant byte: its high nibble is zero
  // The bytes are printed from last to first: 0A loses its leading zero, six zero bytes follow,
  // then 14.
  EXPECT_EQ(keyIdHex(id), "A00000000000014");
  EXPECT_EQ(keyIdHex(KeyId{}), "0");
}

TEST_F(MinisignTest, EveryTamperingFails) {
  for (const std::string* text : {&prehashed, &legacy}) {
    SCOPED_TRACE(text == &prehashed ? "prehashed" : "legacy");
    Signature good = sig(*text);

    std::string changed = package;
    changed[54321] ^= 0x01;
    EXPECT_FALSE(verify(changed, good, key(*keyA))) << "changed byte";
    EXPECT_FALSE(verify(package + "x", good, key(*keyA))) << "appended byte";

    Signature comment = good;
    // The package still matches its own signature here. The refusal must come from the second
    // signature, which covers the trusted comment, and the message has to say so.
    comment.trustedComment = releaseComment("pkg", "9.9.9");
    auto r = verify(package, comment, key(*keyA));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("可信注释"), std::string::npos) << r.error().message;

    // Another key pair altogether: refused on the key id.
    r = verify(package, good, key(*keyB));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(keyIdHex(key(*keyB).keyId)), std::string::npos) << r.error().message;

    // A signature relabelled with the trusted key's id still fails on the key itself.
    PublicKey impostor = key(*keyB);
    impostor.keyId = key(*keyA).keyId;
    EXPECT_FALSE(verify(package, good, impostor)) << "other key, same id";

    Signature otherId = good;
    otherId.keyId = key(*keyB).keyId;
    EXPECT_FALSE(verify(package, otherId, key(*keyA))) << "other key id";

    Signature otherForm = good;
    // The flag decides whether the signature is checked over a hash of the package or over the
    // package itself, so flipping it must break a good signature.
    otherForm.prehashed = !good.prehashed;
    EXPECT_FALSE(verify(package, otherForm, key(*keyA))) << "algorithm relabelled";

    for (auto& e : {verify(package, good, key(*keyB)), verify(changed, good, key(*keyA))})
      EXPECT_EQ(e.error().kind, ErrorKind::Signature);
  }
}

TEST_F(MinisignTest, ParsesBothEncodingsAndRefusesGarbage) {
  EXPECT_TRUE(parsePublicKey(readFile(keyA->pub)));  // the plain file text works too
  EXPECT_TRUE(parseSignature(prehashed));
  for (const char* bad : {"", "not base64 !!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldR",  // truncated text
                          "untrusted comment: x\nRWQAAA==\n"})
    EXPECT_FALSE(parsePublicKey(bad)) << bad;
  // The search starts at 10 because "untrusted comment:" on the first line contains "trusted
  // comment:" at offset 2.
  std::string noComment = prehashed.substr(0, prehashed.find("trusted comment:", 10));
  EXPECT_FALSE(parseSignature(base64Encode(noComment)));
  std::string wrongLine = prehashed;
  wrongLine.replace(wrongLine.find("trusted comment:", 10), 7, "xxxxxxx");
  EXPECT_FALSE(parseSignature(base64Encode(wrongLine)));
}

TEST(TrustedComment, FieldsAreTabSeparated) {
  const std::string c = "timestamp:1\tfile:qingchuan-workbench_1.5.0_linux-x86_64\tversion:1.5.0";
  EXPECT_EQ(trustedCommentField(c, "version"), "1.5.0");
  EXPECT_EQ(trustedCommentField(c, "timestamp"), "1");
  EXPECT_EQ(trustedCommentField(c, "missing"), "");
  // A name counts only at the start of a field, so a file name that contains "version:" cannot
  // supply the version.
  EXPECT_EQ(trustedCommentField("timestamp:1\tfile:version:2.0.0", "version"), "");
  EXPECT_EQ(trustedCommentField("timestamp:1\tfile:x\thashed", "version"), "");
}

}  // namespace
}  // namespace qc::updater
