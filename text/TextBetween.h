#pragma once

// The two marker-based extractors that cut values out of page markup. Both
// are pure: they read their arguments and nothing else, so a big page may be
// cut on any thread.

#include <string>
#include <string_view>

#include "text/Text.h"

// Whether ASCII letters in the markers match letters of the other case.
enum class LetterCase { Match, Ignore };

// How TextBetween searches.
struct CutOptions {
  LetterCase letterCase = LetterCase::Match;
  int start = 0;  // the position to search from; below 1 means 1
};

// How AllTextsBetween searches and what it makes of each piece found.
struct PieceOptions {
  LetterCase letterCase = LetterCase::Match;
  int start = 0;      // the position to search from; below 1 means 1
  int maxLength = 0;  // 0: any length; else pieces of maxLength bytes or more are dropped
  std::string_view prefix = {};  // added before each piece
  std::string_view suffix = {};  // added after each piece
  bool keepLeft = false;         // the left marker, as given, begins each piece
  bool keepRight = false;        // the right marker, as given, ends each piece
};

// The text between the first `left` and the first `right` after it; empty
// when either is missing. "#引号" in a marker stands for '"'.
// Example: TextBetween("<B>x</B>", "<b>", "</b>", {.letterCase = LetterCase::Ignore}) is "x".
[[nodiscard]] std::string TextBetween(std::string_view source, std::string_view left,
                                      std::string_view right, CutOptions options = {});

// Every space-trimmed text between `left` and `right`, read left to right;
// a piece that is empty after trimming, with no prefix or suffix, is left out.
// Example: AllTextsBetween("[a][ ][b]", "[", "]").Count() is 2.
[[nodiscard]] TextArray AllTextsBetween(std::string_view source, std::string_view left,
                                        std::string_view right, const PieceOptions& options = {});
