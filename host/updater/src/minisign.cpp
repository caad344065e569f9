/*
 * Decodes minisign keys and signatures and checks data against them with libsodium. Both parsers
 * unwrap the optional outer base64, split the text into lines and copy fixed-size fields out of
 * the decoded bytes. verify and verifyFd first compare key ids, then obtain the signed message,
 * which is a hash or the data itself, and pass it to verifyMessage. The trusted comment is
 * returned only after both the file signature and the global signature match.
 */
#include "qc_updater/minisign.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qc::updater {
namespace {

Error sigError(const std::string& why) { return makeError(ErrorKind::Signature, "签名校验失败：" + why); }
Error keyError(const std::string& why) { return makeError(ErrorKind::Config, "更新公钥无效：" + why); }

// sodium_init returns 0 the first time, 1 if already initialised and -1 on failure, hence the >=
// 0. The static makes it run once, even with several threads.
bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trimEnd(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trimEnd(s);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  return s;
}

// The views point into text, which must outlive them. Trailing blank lines are dropped but inner
// ones count: "a\r\nb\n\n" gives two lines, while "a\n\nb" gives three and fails a check for two.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The configured value is the base64 of the minisign text; accept the text itself as well.
std::string unwrap(std::string_view text) {
  // An empty result means neither form matched, and both parsers report that as malformed input.
  text = trim(text);
  if (text.starts_with("untrusted comment:")) return std::string(text);
  if (auto decoded = base64Decode(text); decoded && decoded->starts_with("untrusted comment:")) return *decoded;
  return {};
}

}  // namespace

std::optional<std::string> base64Decode(std::string_view text) {
  text = trim(text);
  // Four characters decode to at most three bytes, and the extra 3 covers a length that is not a
  // multiple of four: 56 characters get 45 bytes of room for 42 decoded ones.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  // With no ignore set and no end pointer, a line break inside the text or anything left after the
  // padding makes the decoding fail. Outer whitespace was trimmed above.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string base64Encode(std::string_view bytes) {
  // The encoded length includes a terminating NUL: 3 bytes need 5 here and leave 4 characters
  // after the final resize.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string keyIdHex(const KeyId& id) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  // The id is stored least significant byte first, so it is walked backwards: bytes 01 00 00 00 00
  // 00 00 0A give "0A00000000000001", then "A00000000000001" once the leading zero is cut. An
  // all-zero id prints as "0".
  for (std::size_t i = id.size(); i-- > 0;) {
    s += digits[id[i] >> 4];
    s += digits[id[i] & 15];
  }
  // Written as minisign prints it (a number in hex, no leading zeros), so the two can be compared.
  const auto first = s.find_first_not_of('0');
  return first == std::string::npos ? "0" : s.substr(first);
}

Result<PublicKey> parsePublicKey(std::string_view input) {
  std::string text = unwrap(input);
  if (text.empty()) return keyError("不是 minisign 公钥（应为整个公钥文件的 base64）");
  auto ls = lines(text);
  if (ls.size() != 2) return keyError("公钥文件应为两行");
  auto raw = base64Decode(ls[1]);
  // Two bytes of algorithm, eight of key id and 32 of key make 42. The exact size check is what
  // keeps the memcpy calls below within the buffer.
  if (!raw || raw->size() != 2 + 8 + 32) return keyError("公钥长度不对");
  if (raw->compare(0, 2, "Ed") != 0) return keyError("不支持的公钥算法");
  PublicKey key;
  std::memcpy(key.keyId.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<Signature> parseSignature(std::string_view input) {
  std::string text = unwrap(input);
  if (text.empty()) return sigError("签名不是 minisign 格式");
  auto ls = lines(text);
  // The lines are the untrusted comment, the base64 signature, the trusted comment and the base64
  // global signature. The first is not covered by a signature and is not kept.
  if (ls.size() != 4) return sigError("签名文件应为四行");
  auto raw = base64Decode(ls[1]);
  // Two bytes of algorithm, eight of key id and 64 of signature make 74.
  if (!raw || raw->size() != 2 + 8 + 64) return sigError("签名长度不对");
  Signature sig;
  if (raw->compare(0, 2, "ED") == 0)
    sig.prehashed = true;
  else if (raw->compare(0, 2, "Ed") == 0)
    sig.prehashed = false;
  else
    return sigError("不支持的签名算法");
  std::memcpy(sig.keyId.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  constexpr std::string_view prefix = "trusted comment: ";
  if (!ls[2].starts_with(prefix)) return sigError("缺少可信注释");
  // Kept byte for byte apart from the line ending, because it is part of what the global signature
  // covers; trimming a space here would make a valid signature fail.
  sig.trustedComment = std::string(ls[2].substr(prefix.size()));
  auto global = base64Decode(ls[3]);
  if (!global || global->size() != 64) return sigError("全局签名长度不对");
  std::memcpy(sig.globalSignature.data(), global->data(), 64);
  return sig;
}

namespace {

// msg is the 64-byte hash for a prehashed signature and the whole file for a legacy one.
Result<std::string> verifyMessage(const unsigned char* msg, std::size_t len, const Signature& sig,
                                  const PublicKey& key) {
  if (crypto_sign_verify_detached(sig.signature.data(), msg, len, key.key.data()) != 0)
    return sigError("文件签名不匹配");
  // The global signature covers the 64 signature bytes followed by the comment, which ties the
  // comment to this one file signature. With "version:1.2.3" the message is 64 + 13 = 77 bytes.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trustedComment;
  if (crypto_sign_verify_detached(sig.globalSignature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0)
    return sigError("可信注释的签名不匹配");
  return sig.trustedComment;
}

// Has to run before other signature work, since it also initialises libsodium. Comparing ids gives
// a clearer message for a wrong key; a matching id proves nothing by itself, and the signature
// check still decides.
Status checkKey(const Signature& sig, const PublicKey& key) {
  if (!sodiumReady()) return sigError("加密库初始化失败");
  if (sig.keyId != key.keyId)
    return sigError("签名密钥 " + keyIdHex(sig.keyId) + " 与公钥 " + keyIdHex(key.keyId) + " 不符");
  return Ok{};
}

}  // namespace

Result<std::string> verify(std::string_view data, const Signature& sig, const PublicKey& key) {
  if (auto s = checkKey(sig, key); !s) return s.error();
  auto bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (!sig.prehashed) return verifyMessage(bytes, data.size(), sig, key);
  // crypto_generichash_BYTES_MAX is 64, the BLAKE2b-512 size minisign signs. A shorter hash would
  // be a different value, not a prefix of this one, and would not verify.
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash(hash, sizeof hash, bytes, data.size(), nullptr, 0);
  return verifyMessage(hash, sizeof hash, sig, key);
}

// Gives the same answer as verify for the same bytes but reads in 64 KiB blocks, so a prehashed
// package of any size needs little memory.
Result<std::string> verifyFd(int fd, const Signature& sig, const PublicKey& key) {
  if (auto s = checkKey(sig, key); !s) return s.error();
  std::vector<unsigned char> whole;  // the legacy form signs the file itself, so it must be held
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<unsigned char> buf(1 << 16);
  off_t offset = 0;
  for (;;) {
    // pread starts at offset 0 wherever the descriptor stands. After a download the position is at
    // the end of the file, where a plain read would find nothing.
    ssize_t n = ::pread(fd, buf.data(), buf.size(), offset);
    // offset has not moved yet, so an interrupted read is repeated at the same place.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sigError(std::string("读取下载文件失败：") + std::strerror(errno));
    if (n == 0) break;
    offset += n;
    if (sig.prehashed)
      crypto_generichash_update(&state, buf.data(), static_cast<std::size_t>(n));
    else
      whole.insert(whole.end(), buf.data(), buf.data() + n);
  }
  if (!sig.prehashed) return verifyMessage(whole.data(), whole.size(), sig, key);
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, hash, sizeof hash);
  return verifyMessage(hash, sizeof hash, sig, key);
}

// The colon must directly follow the name, so "version" does not match "versions:2". In
// "timestamp:5\tversion:1.2.3" it yields "1.2.3". The first match wins, and later colons stay in
// the value. A field with nothing after its colon gives the same empty result as an absent one.
std::string trustedCommentField(std::string_view comment, std::string_view field) {
  while (true) {
    std::size_t tab = comment.find('\t');
    std::string_view part = comment.substr(0, tab);
    if (part.size() > field.size() && part.starts_with(field) && part[field.size()] == ':')
      return std::string(part.substr(field.size() + 1));
    if (tab == std::string_view::npos) return {};
    comment.remove_prefix(tab + 1);
  }
}

}  // namespace qc::updater
