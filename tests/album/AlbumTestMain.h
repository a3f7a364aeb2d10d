#pragma once

#include "tests/folder/FileManagerFixture.h"

// The stand-in file manager on the tests' session bus, accepting every call.
const FakeFileManager& TheFileManager();
