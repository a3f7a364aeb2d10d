#pragma once

#include <string_view>

// The one box that tells album jobs' ends: a later end joins the box that is
// open (its text below the earlier ones, the error icon when any end had
// it) instead of opening a second box. Closing it changes nothing else: the
// status line keeps what it shows. Main loop only.

// Shows `message` (GBK) with style 16 (error) or 64 (information).
void ShowJobEndBox(std::string_view message, int style);

// True while the box is open.
bool JobEndBoxOpen();

// Closes the box without a click, as when the window closes.
void CloseJobEndBox();
