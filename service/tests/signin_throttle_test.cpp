// Guessed passwords slow the guesser down without locking the real user out: sequences of
// attempts by address, the waits they cause, and the same over HTTP from two client addresses.
#include "auth/throttle.h"
#include "fixture.h"

namespace qc::test {
namespace {

class SignInThrottle : public ServiceTest {};

// One line of a scripted sequence: either the same attempt repeated from one address, or a jump in
// time.
struct Step {
  const char* address;  // nullptr: let time pass
  char attempt;         // 'w' wrong password, 'r' right password
  int times;            // repetitions, or seconds when time passes
  int answer;           // 401 wrong, 429 must wait, 200 signed in
  std::int64_t wait;    // the wait the answer names, when checked (0: not checked)
  const char* name = "merchant";
};

// Steps build on one another, because failures and waits carry over from step to step within a
// sequence.
struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

// Drives the throttle functions directly with a made-up time. In the sequence with many addresses,
// 4+4+4+4+3 = 19 failures keep each address under its own 5, so the 20th, from a sixth address,
// can only have met the limit for the name.
TEST_F(SignInThrottle, SequencesOfAttemptsByAddress) {
  const auth::SignInLimits limits;  // 5 free per address, 20 per name, 60 s doubling to 15 min
  const Sequence sequences[] = {
      {"five wrong make only that address wait",
       {{"10.0.0.1", 'w', 4, 401, 0}, {"10.0.0.1", 'w', 1, 429, 60}, {"10.0.0.1", 'r', 1, 429, 60},
        {"10.0.0.2", 'r', 1, 200, 0}}},
      {"the wait doubles per failure up to its cap, and a refused try does not count",
       {{"10.0.0.1", 'w', 5, 0, 0}, {"10.0.0.1", 'w', 3, 429, 0}, {nullptr, 0, 61, 0, 0},
        {"10.0.0.1", 'w', 1, 429, 120}, {nullptr, 0, 121, 0, 0}, {"10.0.0.1", 'w', 1, 429, 240},
        {nullptr, 0, 241, 0, 0}, {"10.0.0.1", 'w', 1, 429, 480}, {nullptr, 0, 481, 0, 0},
        {"10.0.0.1", 'w', 1, 429, 900}, {nullptr, 0, 901, 0, 0}, {"10.0.0.1", 'w', 1, 429, 900}}},
      {"after the wait the right password gets in and the count starts again",
       {{"10.0.0.1", 'w', 5, 0, 0}, {nullptr, 0, 61, 0, 0}, {"10.0.0.1", 'r', 1, 200, 0},
        {"10.0.0.1", 'w', 4, 401, 0}, {"10.0.0.1", 'w', 1, 429, 60}}},
      {"failures an hour old are forgotten",
       {{"10.0.0.1", 'w', 5, 0, 0}, {nullptr, 0, 3601, 0, 0}, {"10.0.0.1", 'w', 4, 401, 0}}},
      {"many addresses slow the name for new addresses, not for one it signed in from",
       {{"192.168.1.5", 'r', 1, 200, 0},
        {"10.0.0.1", 'w', 4, 401, 0}, {"10.0.0.2", 'w', 4, 401, 0}, {"10.0.0.3", 'w', 4, 401, 0},
        {"10.0.0.4", 'w', 4, 401, 0}, {"10.0.0.5", 'w', 3, 401, 0},
        {"10.0.0.6", 'w', 1, 429, 60},  // the 20th failure for the name
        {"10.0.0.7", 'r', 1, 429, 60}, {"192.168.1.5", 'r', 1, 200, 0},
        {nullptr, 0, 61, 0, 0}, {"10.0.0.8", 'w', 1, 429, 120}}},
      {"names are counted apart, also from one address",
       {{"10.0.0.1", 'w', 5, 0, 0}, {"10.0.0.1", 'w', 1, 429, 0}, {"10.0.0.1", 'w', 4, 401, 0, "clerk"},
        {"10.0.0.1", 'r', 1, 200, 0, "clerk"}, {"10.0.0.1", 'r', 1, 429, 0}}},
      {"a right password never adds to the name's count",
       {{"10.0.0.1", 'r', 30, 200, 0}, {"10.0.0.2", 'w', 4, 401, 0}}},
  };
  for (const auto& seq : sequences) {
    SCOPED_TRACE(seq.name);
    // Both tables are emptied, since the sequences reuse the same names and addresses and a known
    // address left behind would change the result.
    sql([](store::Db& db) {
      store::exec(db, "DELETE FROM login_failures");
      store::exec(db, "DELETE FROM login_known_addresses");
    });
    // Time is an argument to the throttle calls, so an hour passes by adding 3600 to `now`. The
    // starting value itself does not matter.
    std::int64_t now = 1'800'000'000;
    int stepNo = 0;
    for (const auto& step : seq.steps) {
      ++stepNo;
      if (!step.address) {
        now += step.times;
        continue;
      }
      for (int i = 0; i < step.times; ++i) {
        int answer = 0;
        std::int64_t wait = 0;
        sql([&](store::Db& db) {
          // Asked before the password counts for anything: a positive wait refuses even a right
          // one. Nothing is recorded on that path, so tries made while waiting do not lengthen the
          // wait.
          wait = auth::beginSignIn(db, step.name, step.address, now, limits);
          if (wait > 0) {
            answer = 429;
          } else if (step.attempt == 'w') {
            // Records the failure and returns the wait it causes. With 5 free, four calls return 0
            // and give 401; the fifth returns 60 and gives 429. Later failures, each made after
            // the wait has passed, give 120, 240, 480 and then 900, since 960 is over the cap.
            wait = auth::waitAfterFailure(db, step.name, step.address, now, limits);
            answer = wait > 0 ? 429 : 401;
          } else {
            auth::signInSucceeded(db, step.name, step.address, now, limits);
            answer = 200;
          }
        });
        // Zero skips the check. Setup steps need it when one step mixes answers: five wrong tries
        // give four 401s and one 429.
        if (step.answer) EXPECT_EQ(answer, step.answer) << "step " << stepNo << ", attempt " << i + 1;
        if (step.wait) EXPECT_EQ(wait, step.wait) << "step " << stepNo << ", attempt " << i + 1;
      }
    }
  }
}

TEST_F(SignInThrottle, GuessingFromOneAddressLeavesTheUserAbleToSignInFromAnother) {
  Client guesser = client();
  const int free = svc().app().config().signInLimits.freeFailures;
  // One attempt short of the limit, so the next guess is the one that starts the wait.
  for (int i = 1; i < free; ++i) expectError(guesser.login("merchant", "guess-" + std::to_string(i)), 401, "INVALID_CREDENTIALS");
  auto slowed = guesser.login("merchant", "one-more-guess");
  expectError(slowed, 429, "LOGIN_LOCKED");
  // The first wait of 60 seconds is shown to the user as 1 minute.
  EXPECT_EQ(slowed.body["message"], "登录失败次数过多，请 1 分钟后再试");
  // The right password is refused too, so the guesser cannot learn from the answer that it was
  // found.
  expectError(guesser.login("merchant"), 429, "LOGIN_LOCKED");

  Client owner = client();
  // A different client address with no failures of its own; the count for the name is still far
  // below its limit, so nothing delays the owner.
  owner.from = "127.0.0.2";
  auto in = owner.login("merchant");
  ASSERT_EQ(in.status, 200) << in.raw;
  EXPECT_EQ(owner.get("/api/v1/auth/me").body["username"], "merchant");
}

}  // namespace
}  // namespace qc::test
