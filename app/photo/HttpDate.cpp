#include "app/photo/HttpDate.h"

#include <array>
#include <cstddef>

#include "http/HeaderBlock.h"

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads the text piece by piece, as the date forms are laid out.
class Reader {
public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool Literal(std::string_view expected) {
    if (text_.substr(0, expected.size()) != expected) return false;
    text_.remove_prefix(expected.size());
    return true;
  }

  // Exactly `digits` decimal digits; a leading space stands for a zero when
  // `spacePadded` (asctime's day of the month).
  std::optional<int> Number(std::size_t digits, bool spacePadded = false) {
    if (text_.size() < digits) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const char c = text_[i];
      if (spacePadded && i == 0 && c == ' ') continue;
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    text_.remove_prefix(digits);
    return value;
  }

  std::optional<int> Month() {
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
      if (Literal(kMonths[i])) return static_cast<int>(i) + 1;
    }
    return std::nullopt;
  }

  // Letters up to the next non-letter: a day name, which says nothing the
  // date does not.
  bool Word() {
    std::size_t length = 0;
    while (length < text_.size() && ((text_[length] >= 'A' && text_[length] <= 'Z') ||
                                     (text_[length] >= 'a' && text_[length] <= 'z'))) {
      ++length;
    }
    text_.remove_prefix(length);
    return length >= 3;
  }

  bool AtEnd() const { return text_.empty(); }

private:
  std::string_view text_;
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

bool Clock(Reader& reader, Fields& fields) {
  const auto hour = reader.Number(2);
  if (!hour || !reader.Literal(":")) return false;
  const auto minute = reader.Number(2);
  if (!minute || !reader.Literal(":")) return false;
  const auto second = reader.Number(2);
  if (!second) return false;
  fields.hour = *hour;
  fields.minute = *minute;
  fields.second = *second;
  return true;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
bool FixDate(Reader reader, Fields& fields) {
  if (!reader.Word() || !reader.Literal(", ")) return false;
  const auto day = reader.Number(2);
  if (!day || !reader.Literal(" ")) return false;
  const auto month = reader.Month();
  if (!month || !reader.Literal(" ")) return false;
  const auto year = reader.Number(4);
  if (!year || !reader.Literal(" ") || !Clock(reader, fields)) return false;
  fields.day = *day;
  fields.month = *month;
  fields.year = *year;
  return reader.Literal(" GMT") && reader.AtEnd();
}

// "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year that would lie more
// than 50 years ahead means the century before, as HTTP/1.1 asks.
bool Rfc850Date(Reader reader, Fields& fields, int thisYear) {
  if (!reader.Word() || !reader.Literal(", ")) return false;
  const auto day = reader.Number(2);
  if (!day || !reader.Literal("-")) return false;
  const auto month = reader.Month();
  if (!month || !reader.Literal("-")) return false;
  const auto year = reader.Number(2);
  if (!year || !reader.Literal(" ") || !Clock(reader, fields)) return false;
  fields.day = *day;
  fields.month = *month;
  fields.year = thisYear / 100 * 100 + *year;
  if (fields.year > thisYear + 50) fields.year -= 100;
  return reader.Literal(" GMT") && reader.AtEnd();
}

// "Sun Nov  6 08:49:37 1994"
bool AscDate(Reader reader, Fields& fields) {
  if (!reader.Word() || !reader.Literal(" ")) return false;
  const auto month = reader.Month();
  if (!month || !reader.Literal(" ")) return false;
  const auto day = reader.Number(2, true);
  if (!day || !reader.Literal(" ") || !Clock(reader, fields) || !reader.Literal(" ")) return false;
  const auto year = reader.Number(4);
  if (!year) return false;
  fields.day = *day;
  fields.month = *month;
  fields.year = *year;
  return reader.AtEnd();
}

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return std::int64_t{era} * 146097 + dayOfEra - 719468;
}

}  // namespace

std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
  Fields fields;
  // The century of RFC 850 years is taken against a fixed year rather than
  // the clock, so that a date reads the same on every run.
  constexpr int kCenturyPivotYear = 2026;
  if (!FixDate(Reader(text), fields) && !Rfc850Date(Reader(text), fields, kCenturyPivotYear) &&
      !AscDate(Reader(text), fields)) {
    return std::nullopt;
  }
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int monthDays = kDays[static_cast<std::size_t>(fields.month - 1)] +
                        (fields.month == 2 && LeapYear(fields.year));
  // A leap second (:60) is allowed by the grammar; it reads as the next second.
  if (fields.day < 1 || fields.day > monthDays || fields.hour > 23 || fields.minute > 59 ||
      fields.second > 60) {
    return std::nullopt;
  }
  const std::int64_t secondOfDay =
      std::int64_t{fields.hour} * 3600 + std::int64_t{fields.minute} * 60 + fields.second;
  return DaysFromCivil(fields.year, fields.month, fields.day) * 86400 + secondOfDay;
}

std::string LastModifiedText(std::string_view rawHeaders) {
  constexpr std::string_view kName = "Last-Modified";
  constexpr std::string_view kBlanks = " \t";
  for (const std::string& line : http::HeaderLines(rawHeaders)) {
    if (!http::NamesHeader(line, kName)) continue;
    std::string_view value = std::string_view(line).substr(kName.size() + 1);
    const std::size_t first = value.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    value = value.substr(first, value.find_last_not_of(kBlanks) - first + 1);
    return std::string(value);
  }
  return {};
}
