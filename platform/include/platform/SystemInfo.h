#pragma once

#include <cstddef>
#include <string>

namespace plat {

// The computer's name as the system reports it (the host name), cut to
// `maxLength` bytes; empty when it cannot be read.
std::string computerName(std::size_t maxLength = 127);

// The installed font file that plays the role of a Windows font file
// ("msyh.ttc", "arial.ttf"): a CJK sans or serif of fonts-noto-cjk, a Latin
// sans or mono of fonts-dejavu-core. Empty for a name without a stand-in.
std::string fontFileFor(const std::string& windowsFontFile);

// How many processors this process may run on (its affinity, which a
// container or a CPU set narrows), at least 1.
unsigned usableProcessors();

} // namespace plat
