#pragma once

#include "tests/folder/DesktopFixture.h"

// The stand-in file manager on the tests' session bus, accepting every call.
const FakeFileManager& TheFileManager();
