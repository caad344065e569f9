/*
 * Carries an update from the feed to the executable on disk. Updater::create checks the settings
 * once and keeps the parsed key and running version. The later steps rely on these without parsing
 * them again. check turns the fetched manifest into a Release, and downloadAndInstall takes that
 * Release through download, signature check and replacement. toJson renders a Release for callers
 * that want JSON. Failures travel as error values, and each step stops at the first one.
 */
#include "qc_updater/updater.h"

#include <nlohmann/json.hpp>

#include "qc_updater/install.h"

namespace qc::updater {

nlohmann::json toJson(const Release& r) {
  auto orNull = [](const std::optional<std::string>& s) { return s ? nlohmann::json(*s) : nlohmann::json(nullptr); };
  return {
      {"version", r.version},
      {"currentVersion", r.currentVersion},
      {"date", orNull(r.date)},
      {"body", orNull(r.notes)},
      {"target", r.target},
      {"installable", r.installable},
      {"reason", r.installable ? nlohmann::json(nullptr) : nlohmann::json(r.reason)},
  };
}

Result<Updater> Updater::create(UpdaterConfig config) {
  if (!(config.endpoint.starts_with("https://") || config.endpoint.starts_with("http://")))
    return makeError(ErrorKind::Config, "未配置更新地址");
  auto key = parsePublicKey(config.publicKey);
  if (!key) return key.error();
  auto current = Version::parse(config.currentVersion);
  if (!current) return makeError(ErrorKind::Config, "当前版本号无效：" + config.currentVersion);
  if (config.executable.empty()) {
    auto exe = runningExecutable();
    if (exe) config.executable = *exe;  // left empty otherwise; canReplace then says why
  }
  return Updater(std::move(config), *key, *current);
}

Result<std::optional<Release>> Updater::check() const {
  auto body = fetchDocument(config_.endpoint, config_.http);
  if (!body) return body.error();
  auto manifest = parseManifest(*body);
  if (!manifest) return manifest.error();
  // An empty optional is a success meaning there is nothing newer. This comes before the target
  // lookup, so an up-to-date program gets no NoTarget error for a manifest that lacks its
  // platform.
  if (!(manifest->version > current_)) return std::optional<Release>();
  auto entry = manifest->platforms.find(config_.target);
  if (entry == manifest->platforms.end())
    return makeError(ErrorKind::NoTarget, "新版本 " + manifest->versionText + " 没有适用于 " + config_.target + " 的安装包");
  Release r;
  r.version = manifest->versionText;
  r.currentVersion = config_.currentVersion;
  r.date = manifest->pubDate;
  r.notes = manifest->notes;
  r.target = config_.target;
  r.url = entry->second.url;
  r.signature = entry->second.signature;
  // A program that cannot be replaced does not fail the check: the release is still reported, with
  // installable false and the reason.
  auto can = canReplace(config_.executable, config_.systemPrefixes);
  r.installable = can.possible;
  r.reason = can.reason;
  return std::optional<Release>(std::move(r));
}

Status Updater::downloadAndInstall(const Release& release, const DownloadEvents& events,
                                   const std::atomic<bool>* cancel) const {
  auto can = canReplace(config_.executable, config_.systemPrefixes);
  if (!can.possible) return makeError(ErrorKind::NotInstallable, can.reason);
  auto offered = Version::parse(release.version);
  if (!offered) return makeError(ErrorKind::InvalidManifest, "版本号无效：" + release.version);
  // Read the signature before fetching megabytes we could never accept.
  auto sig = parseSignature(release.signature);
  if (!sig) return sig.error();

  // If a later step returns early, the staged file is removed with this object, and the executable
  // has not been touched.
  auto staged = StagedFile::createBeside(config_.executable);
  if (!staged) return staged.error();
  auto size = downloadTo(release.url, staged->fd(), events, config_.http, cancel);
  if (!size) return size.error();

  auto comment = verifyFd(staged->fd(), *sig, key_);
  if (!comment) return comment.error();
  // A genuine but older package served under a newer manifest must not install.
  auto signedVersion = Version::parse(trustedCommentField(*comment, "version"));
  // compare ignores build metadata, so 1.5.0+a and 1.5.0+b count as equal there; the separate
  // build test tells them apart.
  if (!signedVersion || compare(*signedVersion, *offered) != 0 || signedVersion->build != offered->build)
    return makeError(ErrorKind::Signature, "签名校验失败：安装包的签名版本与 " + release.version + " 不符");
  // Last point where a cancel takes effect; a null cancel means the caller cannot stop the
  // install.
  if (cancel && cancel->load()) return makeError(ErrorKind::Cancelled, "下载已取消");
  return staged->installOver(config_.executable);
}

}  // namespace qc::updater
