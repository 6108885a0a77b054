#pragma once

#include <string>

namespace plat {

// Turns a path as the system writes it into a Linux path. Backslashes are
// separators and repeated separators fold into one. A Windows drive root
// "X:" becomes the folder of that drive, $VANTREL_DRIVES/x (default
// ~/.local/share/vantrel/drives/x), so "c://ekconfig" lands in .../drives/c/ekconfig.
// A path without a drive stays relative or absolute as it was.
std::string mapDrivePath(const std::string& path);

} // namespace plat
