#pragma once

#include <string>

namespace plat {

// Creates every missing folder of `path` (a system path, drive paths
// included). As on Windows, the part after the last separator is a file
// name and is not created: pass "db\\params\\" to create db/params.
// True when all those folders exist afterwards.
bool makeDirectoryPath(const std::string& path);

} // namespace plat
