/*
 * Cuts text out of a source by finding a left marker and then the nearest right marker behind it.
 * TextBetween returns the first such text untrimmed, while AllTextsBetween repeats the search and
 * collects trimmed, optionally decorated pieces. Positions count from 1, and a search answers -1
 * when it finds nothing. AllTextsBetween runs handlers inside its loop, so the viewed texts and
 * the array must outlive them.
 */
#include "app/TextBetween.h"

#include "platform/Events.h"

namespace {

// "#引号" in GBK, spelled in bytes: the text helpers need no conversion, so
// the fuzz target builds them with clang from their own sources alone.
constexpr std::string_view kQuotePlaceholder = "\x23\xD2\xFD\xBA\xC5";

// Lets the window repaint and answer input while a long page is cut up.
void LetEventsRun(int times) {
  for (int i = 0; i < times; ++i) platform::ProcessPendingEvents();
}

}  // namespace

std::string TextBetween(std::string_view source, std::string_view left, std::string_view right,
                        int start, bool ignoreCase) {
  // Only this function replaces the placeholder; AllTextsBetween searches for its markers as
  // given.
  const std::string leftMarker = ReplaceText(left, kQuotePlaceholder, "\"");
  const std::string rightMarker = ReplaceText(right, kQuotePlaceholder, "\"");
  const int leftAt = FindText(source, leftMarker, start, ignoreCase);
  if (leftAt == -1) return {};
  const int textStart = leftAt + TextLength(leftMarker);
  const int rightAt = FindText(source, rightMarker, textStart, ignoreCase);
  if (rightAt == -1) return {};
  return MidText(source, textStart, rightAt - textStart);
}

int AllTextsBetween(std::string_view source, std::string_view left, std::string_view right,
                    TextArray& array, bool matchCase, int maxLength, std::string_view prefix,
                    std::string_view suffix, bool includeLeft, bool includeRight, int start) {
  array.Clear();
  const bool ignoreCase = !matchCase;
  int position = start;
  for (;;) {
    const int leftAt = FindText(source, left, position, ignoreCase);
    if (leftAt == -1) break;
    const int textStart = leftAt + TextLength(left);
    const int rightAt = FindText(source, right, textStart, ignoreCase);
    if (rightAt == -1) break;
    // Moves past the left marker even when no piece results, so that the next round cannot find
    // the same one again.
    position = textStart;

    // substr counts from 0, hence the minus one. In "<b>x</b>" the text starts at 4 and the right
    // marker at 5, which gives substr(3, 1), "x".
    const std::string_view inner = TrimmedSpaces(source.substr(
        static_cast<std::size_t>(textStart - 1), static_cast<std::size_t>(rightAt - textStart)));
    if (!prefix.empty() || !inner.empty() || !suffix.empty()) {
      std::string piece = JoinTexts(includeLeft ? left : std::string_view{}, prefix, inner, suffix,
                                    includeRight ? right : std::string_view{});
      if (maxLength != 0) {
        // The limit is exclusive and covers prefix, suffix and included markers: with 10, a piece
        // of length 9 is kept and one of length 10 dropped. The search goes on either way.
        if (TextLength(piece) < maxLength) array.Append(std::move(piece));
        LetEventsRun(1);
      } else {
        array.Append(std::move(piece));
      }
      // The right marker is not consumed, so it can open the next pair: with '"' as both markers,
      // "a"b" behind a first '"' gives a and b.
      position = rightAt;
    }
    LetEventsRun(3);
  }
  return ElementCount(array);
}
