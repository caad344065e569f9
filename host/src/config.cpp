/*
 * Builds the program's settings in layers: build constants, then non-empty environment values,
 * then command-line flags, each overwriting the one before. One table ties a flag and its variable
 * to a Config field, and parseConfig walks it for the environment, the flags and the final URL
 * check. That check runs after the layers are merged, so it also covers values from the build and
 * the environment. The first problem found ends parsing with an error.
 */
#include "config.h"

#include <cstdlib>

#include "build_config.h"

namespace qc {

namespace {

struct Setting {
  const char* flag;
  const char* env;
  std::string Config::*field;
  // Set for fields that must be empty or an http(s) address. --url stays false because
  // normalizeStartUrl checks it by other rules.
  bool isUrl;
};

const Setting kSettings[] = {
    {"--service", "QINGCHUAN_SERVICE_URL", &Config::serviceUrl, true},
    {"--update-endpoint", "QINGCHUAN_UPDATE_ENDPOINT", &Config::updateEndpoint, true},
    {"--update-pubkey", "QINGCHUAN_UPDATE_PUBKEY", &Config::updatePubkey, false},
    {"--storefront-url", "QINGCHUAN_STOREFRONT_URL", &Config::storefrontUrl, true},
    {"--pangxie-url", "QINGCHUAN_PANGXIE_URL", &Config::pangxieUrl, true},
    {"--panzhi-url", "QINGCHUAN_PANZHI_URL", &Config::panzhiUrl, true},
    {"--login-machine-download-url", "QINGCHUAN_LOGIN_MACHINE_DOWNLOAD_URL", &Config::loginMachineDownloadUrl, true},
    {"--data-dir", "QINGCHUAN_DATA_DIR", &Config::dataDir, false},
    {"--download-dir", "QINGCHUAN_DOWNLOAD_DIR", &Config::downloadDir, false},
    {"--url", nullptr, &Config::startUrl, false},
};

bool isHttpUrl(const std::string& s) {
  auto rest = [&](std::size_t n) { return s.size() > n; };
  return (s.rfind("http://", 0) == 0 && rest(7)) || (s.rfind("https://", 0) == 0 && rest(8));
}

Result<int> parseSeconds(const std::string& flag, const std::string& v) {
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  // end must reach the terminator, so "30s" is refused. A number too big for long comes back from
  // strtol as its limit and fails the 86400 test.
  if (v.empty() || *end != '\0' || n < 0 || n > 86400) return Error{flag + " 需要 0 到 86400 之间的秒数：" + v};
  return static_cast<int>(n);
}

}  // namespace

AppIdentity appIdentity() { return {QC_BUILD_PRODUCT_NAME, QC_BUILD_VERSION, QC_BUILD_IDENTIFIER}; }

Config buildDefaults() {
  Config c;
  c.serviceUrl = QC_BUILD_SERVICE_URL;
  c.updateEndpoint = QC_BUILD_UPDATE_ENDPOINT;
  c.updatePubkey = QC_BUILD_UPDATE_PUBKEY;
  c.storefrontUrl = QC_BUILD_STOREFRONT_URL;
  c.pangxieUrl = QC_BUILD_PANGXIE_URL;
  c.panzhiUrl = QC_BUILD_PANZHI_URL;
  c.loginMachineDownloadUrl = QC_BUILD_LOGIN_MACHINE_DOWNLOAD_URL;
  return c;
}

Result<std::string> normalizeStartUrl(const std::string& start) {
  if (start.empty()) return std::string("app://main/index.html");
  if (start.front() == '/') return "app://main" + start;
  if (start.rfind("app://main/", 0) == 0) return start;
  return Error{"--url 只接受以 / 开头的路径或 app://main/ 下的地址：" + start};
}

Result<Config> parseConfig(const std::vector<std::string>& args, const EnvLookup& env) {
  Config c = buildDefaults();
  for (auto& s : kSettings)
    if (s.env)
      if (auto v = env(s.env); v && !v->empty()) c.*(s.field) = *v;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string flag = a, value;
    bool hasValue = false;
    if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      flag = a.substr(0, eq);
      value = a.substr(eq + 1);
      hasValue = true;
    }
    // Returns the text after '=' or else consumes the next argument by moving i, so call it at
    // most once per flag, and only for flags that need a value.
    auto takeValue = [&]() -> Result<std::string> {
      if (hasValue) return value;
      if (i + 1 >= args.size()) return Error{flag + " 缺少取值"};
      return args[++i];
    };

    bool matched = false;
    for (auto& s : kSettings) {
      if (flag != s.flag) continue;
      auto v = takeValue();
      if (!v) return Error{v.error()};
      c.*(s.field) = *v;
      matched = true;
      break;
    }
    if (matched) continue;

    if (flag == "--selftest") c.selftest = true;
    else if (flag == "--hold") c.hold = true;
    else if (flag == "--no-launch") c.noLaunch = true;
    else if (flag == "--no-sandbox") c.sandbox = false;
    else if (flag == "--help" || flag == "-h") c.showHelp = true;
    else if (flag == "--version") c.showVersion = true;
    else if (flag == "--timeout" || flag == "--forward-timeout") {
      auto v = takeValue();
      if (!v) return Error{v.error()};
      auto n = parseSeconds(flag, *v);
      if (!n) return Error{n.error()};
      (flag == "--timeout" ? c.timeoutSeconds : c.forwardTimeoutSeconds) = *n;
    } else {
      return Error{"未知的参数：" + a + "（--help 查看用法）"};
    }
  }

  // An empty value skips this check, so "--update-endpoint=" can clear a built-in address. The
  // service address is required separately below.
  for (auto& s : kSettings) {
    const std::string& v = c.*(s.field);
    if (s.isUrl && !v.empty() && !isHttpUrl(v))
      return Error{std::string(s.flag) + " 需要 http:// 或 https:// 开头的地址：" + v};
  }
  if (c.serviceUrl.empty()) return Error{"没有配置服务地址（--service 或 QINGCHUAN_SERVICE_URL）"};
  while (c.serviceUrl.size() > 1 && c.serviceUrl.back() == '/') c.serviceUrl.pop_back();
  // Zero is not kept here: as a low-speed time it would turn curl's stall check off.
  // timeoutSeconds does keep zero, which means never.
  if (c.forwardTimeoutSeconds == 0) c.forwardTimeoutSeconds = 30;

  auto start = normalizeStartUrl(c.startUrl);
  if (!start) return Error{start.error()};
  c.startUrl = *start;

  auto home = env("HOME").value_or("");
  auto xdg = [&](const char* var, const char* fallback) -> std::string {
    // A relative path is ignored like an unset variable. Without HOME the result is then empty,
    // which is reported as an error below.
    if (auto v = env(var); v && !v->empty() && v->front() == '/') return *v;
    return home.empty() ? std::string() : home + "/" + fallback;
  };
  if (c.dataDir.empty()) {
    auto base = xdg("XDG_DATA_HOME", ".local/share");
    auto cache = xdg("XDG_CACHE_HOME", ".cache");
    if (base.empty() || cache.empty()) return Error{"找不到用户数据目录（请设置 HOME 或使用 --data-dir）"};
    c.dataDir = base + "/qingchuan-workbench";
    c.cacheDir = cache + "/qingchuan-workbench";
  } else {
    while (c.dataDir.size() > 1 && c.dataDir.back() == '/') c.dataDir.pop_back();
    // A chosen data directory holds the caches too: "/srv/qc/" gives "/srv/qc" and
    // "/srv/qc/cache".
    c.cacheDir = c.dataDir + "/cache";
  }
  return c;
}

// Written by hand, not built from kSettings: a new flag needs its own line here, and the default
// of 30 seconds must match the one in parseConfig.
std::string usageText() {
  return "用法：qingchuan-workbench [选项]\n"
         "  --service URL          服务地址（环境变量 QINGCHUAN_SERVICE_URL）\n"
         "  --data-dir DIR         本地存储、Cookie 与缓存所在目录（环境变量 QINGCHUAN_DATA_DIR）\n"
         "  --download-dir DIR     下载文件保存到的目录（默认：用户的下载目录）\n"
         "  --url PATH             启动时打开的页面，例如 /tenants\n"
         "  --update-endpoint URL  更新源地址（QINGCHUAN_UPDATE_ENDPOINT）\n"
         "  --update-pubkey KEY    更新包公钥（QINGCHUAN_UPDATE_PUBKEY）\n"
         "  --storefront-url URL   选号站地址（QINGCHUAN_STOREFRONT_URL）\n"
         "  --pangxie-url URL      螃蟹网页地址（QINGCHUAN_PANGXIE_URL）\n"
         "  --panzhi-url URL       盼之网页地址（QINGCHUAN_PANZHI_URL）\n"
         "  --login-machine-download-url URL  登录机下载页（QINGCHUAN_LOGIN_MACHINE_DOWNLOAD_URL）\n"
         "  --forward-timeout SEC  服务无应答多少秒后视为网络错误（默认 30）\n"
         "  --timeout SEC          运行这么久后退出（测试用）\n"
         "  --selftest [--hold]    打开自检页面并报告结果（测试用）\n"
         "  --no-launch            打开链接时只打印、不启动外部程序（测试用）\n"
         "  --no-sandbox           不启用网页进程沙箱\n"
         "  --version              显示版本\n";
}

}  // namespace qc
