#include "app/page/PhotoCount.h"

#include <climits>

namespace {

// GBK writes the full-width forms of ASCII ！ to ～ as A3 A1 … A3 FE and the
// ideographic space as A1 A1. Only these can change what atoi reads, since
// only digits, signs and white space count; everything else ends the number.
constexpr unsigned char kFullWidthLead = 0xA3;
constexpr unsigned char kIdeographicSpaceLead = 0xA1;

// Walks a GBK text one character at a time, giving each character's
// half-width ASCII form, or 0 for a character that has none.
class HalfWidthReader {
public:
  explicit HalfWidthReader(std::string_view text) : text_(text) {}

  // The current character's ASCII form; 0 at the end or when it has none.
  char Peek() const {
    if (position_ >= text_.size()) return 0;
    const auto lead = static_cast<unsigned char>(text_[position_]);
    if (lead < 0x80) return static_cast<char>(lead);
    if (position_ + 1 >= text_.size()) return 0;
    const auto trail = static_cast<unsigned char>(text_[position_ + 1]);
    if (lead == kFullWidthLead && trail >= 0xA1 && trail <= 0xFE)
      return static_cast<char>(trail - 0x80);
    if (lead == kIdeographicSpaceLead && trail == 0xA1) return ' ';
    return 0;
  }

  // Steps over the current character: two bytes when its first is 0x80 or above.
  void Next() {
    const auto lead = static_cast<unsigned char>(text_[position_]);
    position_ += lead < 0x80 ? 1 : 2;
  }

private:
  std::string_view text_;
  std::size_t position_ = 0;
};

bool IsAtoiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int ReadPhotoCount(std::string_view countText) {
  HalfWidthReader reader(countText);
  while (IsAtoiSpace(reader.Peek())) reader.Next();

  const bool negative = reader.Peek() == '-';
  if (negative || reader.Peek() == '+') reader.Next();

  // Accumulated as a negative number, whose range holds INT_MIN as well.
  long long value = 0;
  for (char digit = reader.Peek(); digit >= '0' && digit <= '9'; digit = reader.Peek()) {
    value = value * 10 - (digit - '0');
    if (value < INT_MIN) return negative ? INT_MIN : INT_MAX;
    reader.Next();
  }
  if (negative) return static_cast<int>(value);
  return value < -INT_MAX ? INT_MAX : static_cast<int>(-value);
}
