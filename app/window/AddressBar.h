#pragma once

#include <string>
#include <string_view>

// Shows a message on the status line, framed as "状态：" message ";"; true
// when the status bar took it.
bool SetStatus(std::string_view message);

// The whole status line a message makes: "状态：" message ";" (GBK).
std::string StatusLineText(std::string_view message);

// Opens the address box's text, unchanged, in the browser.
void NavigateToAddress();

// The address box's key-down handler: Enter opens the address and moves the
// user on to picking an album. Never suppresses a key: returns 0.
int OnAddressKeyDown(int keyCode, int modifierFlags);
