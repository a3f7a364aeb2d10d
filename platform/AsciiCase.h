#pragma once

// The case family lives in text/AsciiCase.h, where every layer may include it.
#include "text/AsciiCase.h"
