// qingchuan-service: the local service. Prints "listening on http://HOST:PORT" first.
#include <cstdlib>
#include <signal.h>
#include <sodium.h>

#include <cstring>
#include <iostream>
#include <thread>

#include "app/app.h"
#include "http/server.h"
#include "inventory/inventory.h"

namespace {

// Goes to stderr for --help as well, which keeps stdout free for the "listening on" line and the
// tools' results. The exit code is the caller's choice: 0 after --help, 2 after a bad or missing
// argument.
void usage() {
  std::cerr << "用法: qingchuan-service --data DIR [--listen HOST:PORT | --port N] [--static DIR]\n"
               "                         [--public-url URL] [--demo-password PASSWORD] [--test-control] [--secure-cookies]\n"
               "                         [--database postgresql://USER@HOST/DB]\n"
               "                         [--no-request-logs] [--slow-request-ms MS] [--slow-sql-ms MS]\n"
               "       qingchuan-service --data DIR --tenant ID --generate-accounts N | --explain-accounts QUERY\n";
}

bool parseListen(const std::string& v, qc::app::Config& c) {
  auto colon = v.rfind(':');
  if (colon == std::string::npos) return false;
  c.host = v.substr(0, colon);
  try {
    // stoi throws for text without a leading number and for values beyond int; both end as false
    // through the catch.
    c.port = std::stoi(v.substr(colon + 1));
  } catch (...) {
    return false;
  }
  // Port 0 passes on purpose of the range test: main prints the port that bind() returns, not the
  // one configured.
  return !c.host.empty() && c.port >= 0 && c.port <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
  // sodium_init() returns 1 when the library is already initialised, so only a negative result is
  // a failure. It has to come before any other use of libsodium.
  if (sodium_init() < 0) {
    std::cerr << "libsodium 初始化失败" << std::endl;
    return 1;
  }
  qc::app::Config config;
  // Tools of the inventory's load figures: write a large stock, or show the list's query plans.
  std::string tenant = "t_xinghe", explainQuery;
  long long generate = 0;
  bool explain = false;
  // The environment is read before the arguments, so --demo-password and --database override it. A
  // variable that is set but empty counts as not set.
  if (const char* pw = std::getenv("QC_DEMO_PASSWORD"); pw && *pw) config.demoPassword = pw;
  if (const char* url = std::getenv("QC_DATABASE_URL"); url && *url) config.database = url;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the option's value by moving the loop's own i forward, so the loop does not read that
    // value as an option next. Call it exactly once per option; when nothing follows, it prints
    // the usage and exits with 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--listen") {
      if (!parseListen(value(), config)) {
        std::cerr << "--listen 需要 HOST:PORT" << std::endl;
        return 2;
      }
    } else if (a == "--port") {
      config.port = std::atoi(value().c_str());
    } else if (a == "--data") {
      config.dataDir = value();
    } else if (a == "--database") {
      config.database = value();
    } else if (a == "--static") {
      config.staticDir = value();
    } else if (a == "--public-url") {
      config.publicUrl = value();
      while (!config.publicUrl.empty() && config.publicUrl.back() == '/') config.publicUrl.pop_back();
      if (config.publicUrl.rfind("http://", 0) != 0 && config.publicUrl.rfind("https://", 0) != 0) {
        std::cerr << "--public-url 需要 http:// 或 https:// 开头的地址" << std::endl;
        return 2;
      }
    } else if (a == "--demo-password") {
      config.demoPassword = value();
    } else if (a == "--test-control") {
      config.testControl = true;
    } else if (a == "--secure-cookies") {
      config.secureCookies = true;
    } else if (a == "--no-request-logs") {
      config.requestLogs = false;
    } else if (a == "--slow-request-ms" || a == "--slow-sql-ms") {
      const std::string v = value();
      char* end = nullptr;
      // strtod leaves end at the first character it could not use: "5s" stops at "s" and is
      // refused. Empty input leaves end at the terminator, hence the separate v.empty() test.
      const double ms = std::strtod(v.c_str(), &end);
      if (v.empty() || *end || ms <= 0) {
        std::cerr << a << " 需要正数（毫秒）" << std::endl;
        return 2;
      }
      (a == "--slow-request-ms" ? config.slowRequestMs : config.slowSqlMs) = ms;
    } else if (a == "--tenant") {
      tenant = value();
    } else if (a == "--generate-accounts") {
      // atoll gives 0 for text that is not a number, which the test below refuses together with
      // negative counts.
      generate = std::atoll(value().c_str());
      if (generate <= 0) {
        std::cerr << "--generate-accounts 需要正整数" << std::endl;
        return 2;
      }
    } else if (a == "--explain-accounts") {
      explain = true;
      explainQuery = value();
    } else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else {
      std::cerr << "未知参数: " << a << std::endl;
      usage();
      return 2;
    }
  }
  // The data directory is required even when --database names a PostgreSQL server.
  if (config.dataDir.empty()) {
    usage();
    return 2;
  }
  if (!config.database.empty() && !qc::store::isPostgresAddress(config.database)) {
    std::cerr << "--database 需要 postgresql:// 开头的地址" << std::endl;
    return 2;
  }
  // Placed after the loop so that it covers the password from the environment too. size() counts
  // bytes: three Chinese characters in UTF-8 are 9 bytes and pass.
  if (config.demoPassword && config.demoPassword->size() < 8) {
    std::cerr << "--demo-password 至少 8 个字节" << std::endl;
    return 2;
  }

  // SIGTERM/SIGINT are taken by a waiting thread; SIGPIPE is ignored (peers may vanish).
  sigset_t set;
  // The mask must be set before App and Server are built, because new threads inherit it. A thread
  // started earlier would still have the signals unblocked, and the default action there would end
  // the process without server.stop().
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<qc::app::App> app;
  try {
    app = std::make_unique<qc::app::App>(config);
  } catch (const std::exception& e) {
    std::cerr << "本地服务无法启动: " << e.what() << std::endl;
    return 1;
  }
  // The tools need a complete App but no listener, so they finish here and no port is bound.
  // Generating comes first, so with both options the query plans are those for the enlarged stock.
  if (generate > 0 || explain) {
    try {
      if (generate > 0)
        std::cout << "generated " << qc::inventory::generateAccounts(*app, tenant, generate) << " accounts in " << tenant
                  << std::endl;
      if (explain)
        for (auto& line : qc::inventory::explainList(*app, tenant, explainQuery)) std::cout << line << std::endl;
    } catch (const std::exception& e) {
      std::cerr << "执行失败: " << e.what() << std::endl;
      return 1;
    }
    return 0;
  }
  qc::http::ServerOptions opts;
  opts.host = config.host;
  opts.port = config.port;
  opts.threads = config.threads;
  // This callback and the request handler hold app by reference. app is declared before server and
  // therefore destroyed after it.
  opts.onIdle = [&] { app->db().checkpointIfIdle(); };
  qc::http::Server server(opts, [&](qc::http::Request& r) { return app->handle(r); });
  const int port = server.bind();
  if (port <= 0) {
    std::cerr << "无法监听 " << config.host << ":" << config.port << "（端口可能已被占用）" << std::endl;
    return 1;
  }
  std::cout << "listening on http://" << config.host << ":" << port << std::endl;
  // Generated passwords are taken from the App, not just read, and printed here. The hint in the
  // other branch appears only if none were generated and no password was given.
  if (auto generated = app->takeGeneratedPasswords(); !generated.empty()) {
    std::cout << "演示账号（首次启动生成，密码只显示这一次）：" << std::endl;
    for (auto& a : generated) std::cout << "  " << a.username << "  " << a.password << std::endl;
  } else if (!config.demoPassword) {
    std::cout << "演示账号的密码只在首次启动时显示；忘记时可用 --demo-password 重新指定，或删除 " << config.dataDir
              << " 后重新生成" << std::endl;
  }
  if (config.testControl) std::cout << "test control enabled under /__test" << std::endl;
  std::cout.flush();

  // sigwait works because both signals are blocked; the first one to arrive calls stop(), and main
  // ends once serve() returns.
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&set, &sig);
    server.stop();
  });
  // Detached because serve() may return without a signal while this thread still waits in sigwait;
  // destroying a joinable std::thread would call std::terminate.
  stopper.detach();
  server.serve();
  return 0;
}
