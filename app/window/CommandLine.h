#pragma once

#include <optional>
#include <string>

// Reads the command line with GLib's option parser: `--help` and `--version`
// print their text on stdout and yield 0; an unknown option, or more than one
// address, prints the error and the help's short form on stderr and yields 2;
// otherwise yields nothing and the run goes on, on the address given if any,
// with the album root decided: the folder --album-folder names, relative to
// the current folder, or the one AlbumRoot() chooses.
// Example: {"vantoro", "--album-folder", "albums", "http://127.0.0.1:8080/10001/profile"}
// yields nothing, and this run's albums go into ./albums.
std::optional<int> ReadCommandLine(int argc, char** argv);

// The address the address box starts with, GBK: the command line's, else the
// default profile address.
std::string StartAddress();
