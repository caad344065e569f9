#pragma once
// Slowing down password guessing without locking the real user out. Failures are counted per
// sign-in name and client address, and more slowly per name alone; past the free attempts each
// failure makes the next try wait a little longer (capped), instead of locking the name outright.
// An address that signed in with the name before is spared the waits others' failures cause.
// The counts live in the database, so every service process sees the same ones.
#include <cstdint>
#include <string>

#include "store/db.h"

namespace qc::auth {

struct SignInLimits {
  int freeFailures = 5;            // per name and address, before the first wait
  int freeFailuresPerName = 20;    // per name from all addresses together
  std::int64_t firstWaitSeconds = 60;
  std::int64_t maxWaitSeconds = 15 * 60;
  std::int64_t forgetSeconds = 60 * 60;              // failures this old no longer count
  std::int64_t knownAddressSeconds = 30 * 24 * 3600;  // how long a successful sign-in vouches for an address
};

// The wait after `failures` counted failures: none while free, then doubling per address and
// growing by one step per failure for the name alone.
std::int64_t waitAfter(int failures, bool perName, const SignInLimits& limits);

// Starts one attempt inside a write transaction. When the name may not be tried from this
// address yet, returns the seconds left and counts nothing; otherwise counts the attempt as a
// failure (undone by signInSucceeded) and returns 0.
std::int64_t beginSignIn(store::Db& db, const std::string& name, const std::string& address, std::int64_t now,
                         const SignInLimits& limits);
// After a wrong password: the seconds the next try from this address must wait (0: none).
std::int64_t waitAfterFailure(store::Db& db, const std::string& name, const std::string& address, std::int64_t now,
                              const SignInLimits& limits);
// After the right password: the address's failures end, the name's count loses this attempt,
// and the address is remembered for the name.
void signInSucceeded(store::Db& db, const std::string& name, const std::string& address, std::int64_t now,
                     const SignInLimits& limits);

}  // namespace qc::auth
