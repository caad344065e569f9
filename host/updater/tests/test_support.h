// Helpers shared by the tests: scratch directories, files, and key pairs made by Debian's minisign.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qc_updater/minisign.h"

namespace qc::updater::test {
namespace fs = std::filesystem;

inline fs::path makeScratchDir() {
  std::string tmpl = (fs::temp_directory_path() / "qc-updater-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

struct ScratchDir {
  fs::path path = makeScratchDir();
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

// Runs argv without a shell; returns the exit status.
inline int run(const std::vector<std::string>& args) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fresh minisign key pair (no password) in its own directory.
struct KeyPair {
  ScratchDir dir;
  fs::path pub = dir.path / "key.pub";
  fs::path sec = dir.path / "key.sec";

  KeyPair() {
    std::string tool = QC_MINISIGN;
    if (tool.empty() || run({tool, "-G", "-W", "-p", pub.string(), "-s", sec.string()}) != 0)
      throw std::runtime_error("minisign is needed to make test keys (scripts/install-deps.sh installs it)");
  }
  // The form the host is configured with: base64 of the whole public-key file.
  std::string publicKeySetting() const { return base64Encode(readFile(pub)); }

  // Signs `file` and returns the whole .minisig text.
  std::string sign(const fs::path& file, const std::string& trustedComment, bool legacy = false) const {
    fs::path out = file.string() + ".minisig";
    std::vector<std::string> args{QC_MINISIGN, "-S", "-s", sec.string(), "-m", file.string(), "-x", out.string(),
                                  "-t", trustedComment};
    if (legacy) args.insert(args.begin() + 2, "-l");
    if (run(args) != 0) throw std::runtime_error("minisign -S failed");
    std::string sig = readFile(out);
    fs::remove(out);
    return sig;
  }
};

// A well-formed signature (of some other file, by some other key) for documents that need one.
inline const std::string kWellFormedSignature =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVUWTJHak0ySjFQRjJjQ2srcGxMb3ovL2F0K1A0cm9QaTExTGIxRFhPUGJoMHVsa0JmbG9OMS9CUkE4K3NsdkRnUWZsNHVzdUxtZXVvMFpORy81TWQ5SUxjNC9teDhEeXd3PQp0cnVzdGVkIGNvbW1lbnQ6IHRpbWVzdGFtcDoxCWZpbGU6Zgl2ZXJzaW9uOjEuMC4wCm1ScFg5ZHhLa0V6VzRrTFdzNzNMYW5Rb3hXODZCZnZsb1laT3U5RW5zTGNob3BtaVhlU1gvSFAvQ3BPY2ZlN09sTDNlcUtvdXgyL2drSW5HRmRkYUJBPT0K";

inline std::string releaseComment(const std::string& file, const std::string& version) {
  return "timestamp:1766000000\tfile:" + file + "\tversion:" + version;
}

}  // namespace qc::updater::test
