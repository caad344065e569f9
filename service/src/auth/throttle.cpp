/*
 * Decides how long a sign-in name must wait before the next attempt and keeps the counts behind
 * that decision. A caller runs beginSignIn before checking the password, then either
 * waitAfterFailure or signInSucceeded, with the same name and address. Each attempt raises two
 * rows of login_failures, one for the address and one for the name as a whole, and waitNow takes
 * the longer of their two waits.
 */
#include "auth/throttle.h"

#include <algorithm>

#include "store/locks.h"

namespace qc::auth {

using store::exec;
using store::query;

namespace {

// The address column of the row that counts the name from every address.
const std::string kAllAddresses;

struct Count {
  int failures = 0;
  std::int64_t lastAt = 0;
};

// Returns a zero count when there is no row or the last failure is at least forgetSeconds old, so
// an expired row has no effect even before it is deleted.
Count countOf(store::Db& db, const std::string& name, const std::string& address, std::int64_t now,
              const SignInLimits& limits) {
  auto st = query(db, "SELECT failures, last_failure_at FROM login_failures WHERE username = ? AND address = ?", name,
                  address);
  Count c;
  if (st.executeStep() && now - st.getColumn(1).getInt64() < limits.forgetSeconds) {
    c.failures = st.getColumn(0).getInt();
    c.lastAt = st.getColumn(1).getInt64();
  }
  return c;
}

bool knownAddress(store::Db& db, const std::string& name, const std::string& address, std::int64_t now,
                  const SignInLimits& limits) {
  auto st = query(db, "SELECT 1 FROM login_known_addresses WHERE username = ? AND address = ? AND signed_in_at > ?",
                  name, address, now - limits.knownAddressSeconds);
  return st.executeStep();
}

// The wait runs from the last failure, not from now: with 60 seconds due and a failure 45 seconds
// ago, 15 are left. A wait already over gives 0, never a negative number.
std::int64_t secondsLeft(const Count& c, bool perName, std::int64_t now, const SignInLimits& limits) {
  return std::max<std::int64_t>(0, c.lastAt + waitAfter(c.failures, perName, limits) - now);
}

std::int64_t waitNow(store::Db& db, const std::string& name, const std::string& address, std::int64_t now,
                     const SignInLimits& limits) {
  std::int64_t left = secondsLeft(countOf(db, name, address, now, limits), false, now, limits);
  if (!knownAddress(db, name, address, now, limits))
    left = std::max(left, secondsLeft(countOf(db, name, kAllAddresses, now, limits), true, now, limits));
  return left;
}

void countFailure(store::Db& db, const std::string& name, const std::string& address, std::int64_t now,
                  const SignInLimits& limits) {
  // An expired row starts again at 1 instead of adding to the old count. The cut-off is the same
  // moment at which countOf stops counting the row.
  exec(db,
       "INSERT INTO login_failures (username, address, failures, last_failure_at) VALUES (?, ?, 1, ?) "
       "ON CONFLICT (username, address) DO UPDATE SET failures = CASE WHEN login_failures.last_failure_at <= ? THEN 1 "
       "ELSE login_failures.failures + 1 END, last_failure_at = excluded.last_failure_at",
       name, address, now, now - limits.forgetSeconds);
}

// An attempt without an address is stored under "-", so it has a row apart from the one for the
// whole name.
std::string addressKey(const std::string& address) { return address.empty() ? std::string("-") : address; }

}  // namespace

// With the default limits, 5, 6 and 7 failures at one address give 60, 120 and 240 seconds, and
// the ninth reaches the cap of 900. For the name alone, 20 failures give 60, 21 give 120 and 34
// give 900.
std::int64_t waitAfter(int failures, bool perName, const SignInLimits& limits) {
  const int free = perName ? limits.freeFailuresPerName : limits.freeFailures;
  if (failures < free) return 0;
  const int over = failures - free;
  if (perName) return std::min(limits.maxWaitSeconds, limits.firstWaitSeconds * (over + 1));
  // Keeps the shift below small enough not to overflow when the count is very high.
  if (over >= 30) return limits.maxWaitSeconds;
  return std::min(limits.maxWaitSeconds, limits.firstWaitSeconds << over);
}

std::int64_t beginSignIn(store::Db& db, const std::string& name, const std::string& address, std::int64_t now,
                         const SignInLimits& limits) {
  const std::string at = addressKey(address);
  // Attempts at one name on other processes wait here, so each reads the counts the one before left.
  store::serialiseWrites(db, "sign-in\n" + name);
  if (const std::int64_t left = waitNow(db, name, at, now, limits); left > 0) return left;
  // Counted before the password is checked, so parallel guesses cannot slip past the count.
  countFailure(db, name, at, now, limits);
  countFailure(db, name, kAllAddresses, now, limits);
  return 0;
}

std::int64_t waitAfterFailure(store::Db& db, const std::string& name, const std::string& address, std::int64_t now,
                              const SignInLimits& limits) {
  return waitNow(db, name, addressKey(address), now, limits);
}

void signInSucceeded(store::Db& db, const std::string& name, const std::string& address, std::int64_t now,
                     const SignInLimits& limits) {
  const std::string at = addressKey(address);
  exec(db, "DELETE FROM login_failures WHERE username = ? AND address = ?", name, at);
  // Takes back the one failure beginSignIn added for this attempt; failures from other addresses
  // stay counted.
  exec(db, "UPDATE login_failures SET failures = failures - 1 WHERE username = ? AND address = ? AND failures > 0", name,
       kAllAddresses);
  // Clears expired rows of all names, not just this one, so the table does not keep names that are
  // never tried again.
  exec(db, "DELETE FROM login_failures WHERE last_failure_at <= ?", now - limits.forgetSeconds);
  exec(db,
       "INSERT INTO login_known_addresses (username, address, signed_in_at) VALUES (?, ?, ?) "
       "ON CONFLICT (username, address) DO UPDATE SET signed_in_at = excluded.signed_in_at",
       name, at, now);
  exec(db, "DELETE FROM login_known_addresses WHERE signed_in_at <= ?", now - limits.knownAddressSeconds);
}

}  // namespace qc::auth
