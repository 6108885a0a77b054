#pragma once

#include <cmath>
#include <cstdint>

namespace panelcommon {

// A shown value times the configuration's factor, cut toward zero, as the
// low 32 bits that the boards' fields are taken from: what an int
// conversion gives for every product an int holds. A factor from the
// configuration file can push the product past the int range; the low bits
// of the whole number are still exact then, and a product that is no number
// gives 0.
inline std::uint32_t BoardUnits(double product)
{
    if (!std::isfinite(product))
        return 0;
    const double low = std::fmod(std::trunc(product), 4294967296.0);
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(low));
}

} // namespace panelcommon
