/*
 * Reads a number from an environment variable strictly, and gives the caller's fallback when the
 * text does not parse as a whole or the value is out of bounds.
 */
#include "platform/EnvironmentSetting.h"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

namespace {

// The whole text of the variable as a Number; nothing when unset, empty,
// not a number or followed by anything else.
template <typename Number>
std::optional<Number> ReadNumber(std::string_view name) {
  // getenv needs a terminating null, which a string_view does not promise.
  const char* raw = std::getenv(std::string(name).c_str());
  if (!raw) return std::nullopt;
  const std::string_view text(raw);
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "250ms" parses as 250 but stops at the 'm', so it is rejected, as is a value too large for the
  // type.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

template <typename Number>
Number Setting(std::string_view name, SettingBounds<Number> bounds, Number fallback) {
  const std::optional<Number> value = ReadNumber<Number>(name);
  // A parsed "nan" fails both comparisons and so gives the fallback.
  return value && *value >= bounds.low && *value <= bounds.high ? *value : fallback;
}

}  // namespace

long IntegerSetting(std::string_view name, SettingBounds<long> bounds, long fallback) {
  return Setting(name, bounds, fallback);
}

double FractionSetting(std::string_view name, SettingBounds<double> bounds, double fallback) {
  return Setting(name, bounds, fallback);
}
