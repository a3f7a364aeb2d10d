#pragma once

// The two marker-based extractors that cut values out of page markup.

#include <string>
#include <string_view>

#include "app/Text.h"

// The text between the first `left` at or after `start` and the first `right`
// after it; empty when either is missing. "#引号" in a marker stands for '"'.
std::string TextBetween(std::string_view source, std::string_view left, std::string_view right,
                        int start = 0, bool ignoreCase = false);

// Replaces the contents of `array` with every space-trimmed text between `left`
// and `right`, read left to right, and returns their number. Pending events
// run after every pair of markers found.
// Lets events run: any handler, a nested pass or the window's close included, may run before it returns.
int AllTextsBetween(std::string_view source, std::string_view left, std::string_view right,
                    TextArray& array, bool matchCase = false, int maxLength = 0,
                    std::string_view prefix = {}, std::string_view suffix = {},
                    bool includeLeft = false, bool includeRight = false, int start = 0);
