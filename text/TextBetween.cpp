#include "text/TextBetween.h"

#include <utility>

namespace {

// "#引号" in GBK, which markers write for a double quote (kept on purpose,
// see docs/compatibility.md). Spelled in bytes: the text helpers need no
// conversion, so the fuzz target builds them with clang from their own
// sources alone.
constexpr std::string_view kQuotePlaceholder = "\x23\xD2\xFD\xBA\xC5";

}  // namespace

std::string TextBetween(std::string_view source, std::string_view left, std::string_view right,
                        CutOptions options) {
  const bool ignoreCase = options.letterCase == LetterCase::Ignore;
  const std::string leftMarker = ReplaceText(left, kQuotePlaceholder, "\"");
  const std::string rightMarker = ReplaceText(right, kQuotePlaceholder, "\"");
  const int leftAt = FindText(source, leftMarker, options.start, ignoreCase);
  if (leftAt == -1) return {};
  const int textStart = leftAt + TextLength(leftMarker);
  const int rightAt = FindText(source, rightMarker, textStart, ignoreCase);
  if (rightAt == -1) return {};
  return MidText(source, textStart, rightAt - textStart);
}

TextArray AllTextsBetween(std::string_view source, std::string_view left, std::string_view right,
                          const PieceOptions& options) {
  TextArray pieces;
  const bool ignoreCase = options.letterCase == LetterCase::Ignore;
  int position = options.start;
  for (;;) {
    const int leftAt = FindText(source, left, position, ignoreCase);
    if (leftAt == -1) break;
    const int textStart = leftAt + TextLength(left);
    const int rightAt = FindText(source, right, textStart, ignoreCase);
    if (rightAt == -1) break;
    // An empty piece moves the search just past its left marker, so that its
    // right marker may begin the next piece ("||a|" gives "a").
    position = textStart;

    const std::string_view inner = TrimmedSpaces(source.substr(
        static_cast<std::size_t>(textStart - 1), static_cast<std::size_t>(rightAt - textStart)));
    // A piece of spaces alone is no piece (kept on purpose, see docs/compatibility.md).
    if (options.prefix.empty() && inner.empty() && options.suffix.empty()) continue;
    std::string piece =
        JoinTexts(options.keepLeft ? left : std::string_view{}, options.prefix, inner,
                  options.suffix, options.keepRight ? right : std::string_view{});
    if (options.maxLength == 0 || TextLength(piece) < options.maxLength) {
      pieces.Append(std::move(piece));
    }
    position = rightAt;
  }
  return pieces;
}
