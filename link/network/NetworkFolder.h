#pragma once

#include <string>

namespace netfacade {

// The folder network was loaded from, without a trailing slash, as recorded
// when the library came into the process.
const std::string& networkFolder();

} // namespace netfacade
