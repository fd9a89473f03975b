// When a window whose web process died loads its page again, and when it gives up.
#include "shell/web_process_deaths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

using kelvado::shell::AfterDeath;
using kelvado::shell::WebProcessDeaths;

namespace {
// One-letter names keep each table row's expected answers short.
constexpr auto R = AfterDeath::Reload;
constexpr auto G = AfterDeath::GiveUp;

struct DeathsCase {
  const char* name;
  std::vector<double> seconds;  // when the web process died, from the window's start
  // One expected answer for each death in `seconds`, in the same order.
  std::vector<AfterDeath> answers;
};

// Makes gtest print a case by its name instead of dumping its bytes.
void PrintTo(const DeathsCase& c, std::ostream* os) { *os << c.name; }

class WebProcessDeathsTable : public ::testing::TestWithParam<DeathsCase> {};
}  // namespace

TEST_P(WebProcessDeathsTable, ReloadsUntilThreeDeathsFallWithinAMinuteThenStaysGivenUp) {
  const auto& c = GetParam();
  WebProcessDeaths deaths;
  // A fixed start, so the results never depend on the real clock.
  const auto start = WebProcessDeaths::Clock::time_point{} + std::chrono::hours(1);
  std::vector<AfterDeath> got;
  // Fractional seconds are cast to the clock's own duration, so 59.9 lands just under kSpan.
  for (double s : c.seconds)
    got.push_back(deaths.died(start + std::chrono::duration_cast<WebProcessDeaths::Clock::duration>(std::chrono::duration<double>(s))));
  EXPECT_EQ(got, c.answers) << c.name;
}

// In "the first falls out of the minute", the death at 60 s finds 60 - 0 >= kSpan, drops the first
// death and keeps two recent ones, so it reloads.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebProcessDeathsTable,
    ::testing::Values(DeathsCase{"one death", {0}, {R}},
                      DeathsCase{"two in a second", {0, 1}, {R, R}},
                      DeathsCase{"three in a row at start", {0, 0.1, 0.2}, {R, R, G}},
                      DeathsCase{"three within the minute", {0, 30, 59.9}, {R, R, G}},
                      DeathsCase{"the first falls out of the minute", {0, 30, 60}, {R, R, R}},
                      DeathsCase{"once every half minute and more", {0, 31, 62, 93, 124}, {R, R, R, R, R}},
                      DeathsCase{"a burst after a quiet hour", {0, 3600, 3601, 3602}, {R, R, R, G}},
                      DeathsCase{"given up stays given up", {0, 1, 2, 3600, 7200}, {R, R, G, G, G}}),
    [](const auto& info) {
      // gtest test names allow only letters, digits and underscores, so every other character
      // becomes '_'.
      std::string n = info.param.name;
      for (auto& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });
