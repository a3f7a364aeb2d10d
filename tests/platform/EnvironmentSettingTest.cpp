/*
 * Checks that a number set in the environment counts when its whole text is a number within the
 * caller's bounds, and that the caller's fallback comes back otherwise. The cases share one
 * process-wide variable, which SetVariable sets or clears just before each read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/EnvironmentSetting.h"

namespace {

constexpr char kName[] = "VANTORO_SETTING_UNDER_TEST";

// Sets the variable for one case; nullopt leaves it unset.
void SetVariable(const std::optional<std::string>& value) {
  if (value) {
    ASSERT_EQ(setenv(kName, value->c_str(), 1), 0);
  } else {
    ASSERT_EQ(unsetenv(kName), 0);
  }
}

TEST(EnvironmentSettingTest, AWholeNumberWithinItsBoundsOrTheFallback) {
  struct Case {
    std::optional<std::string> value;
    long expected;
  };
  const Case cases[] = {
      {std::nullopt, 5000},
      {"250", 250},
      {"1", 1},
      {"600000", 600000},
      {"0", 5000},
      {"600001", 5000},
      {"-3", 5000},
      {"", 5000},
      {"25x", 5000},
      {" 25", 5000},
      {"2.5", 5000},
      {"abc", 5000},
      {"99999999999999999999", 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    SetVariable(c.value);
    EXPECT_EQ(IntegerSetting(kName, {.low = 1, .high = 600000}, 5000), c.expected);
  }
  // Here -3 lies within the bounds and differs from the fallback 0, so the sign must have been
  // read; in the table above it fails the lower bound of 1.
  SetVariable("-3");
  EXPECT_EQ(IntegerSetting(kName, {.low = -5, .high = 5}, 0), -3);
}

TEST(EnvironmentSettingTest, AFractionWithinItsBoundsOrTheFallback) {
  struct Case {
    std::optional<std::string> value;
    double expected;
  };
  // nan is neither below 0 nor above 1, so a check that refused just those two would let it
  // through.
  const Case cases[] = {
      {std::nullopt, 1.0}, {"0.05", 0.05}, {"0", 0.0},    {"1", 1.0},
      {"2e-1", 0.2},       {"1.01", 1.0},  {"-0.5", 1.0}, {"0.5s", 1.0},
      {"", 1.0},           {"nan", 1.0},   {"inf", 1.0},  {"set:0.05", 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    SetVariable(c.value);
    EXPECT_DOUBLE_EQ(FractionSetting(kName, {.low = 0.0, .high = 1.0}, 1.0), c.expected);
  }
}

}  // namespace
