#pragma once
// PostgreSQL for the tests: the throwaway cluster ctest's fixture starts (scripts/pg-test-cluster.sh,
// its directory in QC_TEST_PG_DIR); each test process works in a database of its own.
#include <string>

namespace qc::test {

// The address of this process's own, empty database (created on first use, dropped at exit).
const std::string& pgDatabase();

}  // namespace qc::test
