#pragma once

#include <string>

#include "tests/support/FileManagerFixture.h"

// The stand-in file manager on the tests' session bus, accepting every call.
const FakeFileManager& TheFileManager();

// This test program's album root (UTF-8): a fresh temporary folder, given to
// the program as a person gives it, with --album-folder, and removed at the
// end, so that test programs run side by side and no run sees another's
// albums.
const std::string& TestAlbumRoot();
