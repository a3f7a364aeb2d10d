#pragma once

// Numbers that tests and benchmarks set through VANTORO_* environment
// variables. A run without them, or with a value that is no number or out of
// its bounds, gets the program's own value: a typo never makes a wait zero.

#include <string_view>

// The inclusive bounds a setting's value must lie within.
template <typename Number>
struct SettingBounds {
  Number low;
  Number high;
};

// The whole number (decimal digits, an optional '-') in the variable `name`
// when it lies within `bounds`; `fallback` otherwise.
// Example: with VANTORO_SCROLL_IDLE_MS=250 set,
// IntegerSetting("VANTORO_SCROLL_IDLE_MS", {1, 600000}, 5000) is 250.
[[nodiscard]] long IntegerSetting(std::string_view name, SettingBounds<long> bounds, long fallback);

// The decimal number (e.g. "0.05", "1", "2e-1") in the variable `name` when
// it lies within `bounds`; `fallback` otherwise.
// Example: with VANTORO_TEST_RETRY_SCALE=0.05 set,
// FractionSetting("VANTORO_TEST_RETRY_SCALE", {0, 1}, 1) is 0.05.
[[nodiscard]] double FractionSetting(std::string_view name, SettingBounds<double> bounds,
                                     double fallback);
