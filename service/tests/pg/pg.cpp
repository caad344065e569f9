/*
 * Reads the address of a running cluster from the directory in QC_TEST_PG_DIR and creates a
 * database there for this process. The static in pgDatabase() creates it on the first call and
 * drops it when statics are destroyed at exit.
 */
#include "pg.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "store/db.h"

namespace qc::test {
namespace {

std::string clusterAddress() {
  const char* dir = std::getenv("QC_TEST_PG_DIR");
  if (!dir || !*dir)
    throw std::runtime_error(
        "PostgreSQL tests need the test cluster: run them through ctest -L postgres (make test-pg), or start "
        "scripts/pg-test-cluster.sh start DIR and set QC_TEST_PG_DIR=DIR");
  std::ifstream in(std::string(dir) + "/address");
  std::string address;
  if (!std::getline(in, address) || address.empty())
    throw std::runtime_error(std::string("no PostgreSQL test cluster in ") + dir + " (scripts/pg-test-cluster.sh start)");
  return address;
}

struct OwnDatabase {
  std::string cluster, name, address;
  OwnDatabase() : cluster(clusterAddress()) {
    // The process id and the random part keep test processes running side by side from picking the
    // same name.
    name = "qc_" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device{}() % 100000);
    store::connect(cluster)->exec("CREATE DATABASE " + name);
    address = cluster;
    // 10 is the length of "/postgres?", which the cluster's address must contain; otherwise find
    // returns npos and replace throws.
    address.replace(address.find("/postgres?"), 10, "/" + name + "?");
  }
  ~OwnDatabase() {
    try {
      store::connect(cluster)->exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    } catch (...) {  // the cluster goes with the fixture anyway
    }
  }
};

}  // namespace

const std::string& pgDatabase() {
  static OwnDatabase db;
  return db.address;
}

}  // namespace qc::test
