/*
 * Looks the maker name up in the environment anew at each call.
 */
#include "ethwire/GvcpSettings.h"

#include <cstdlib>

namespace ethwire {

std::string gvcpMakerName()
{
    const char* value = std::getenv(kGvcpMakerEnv);
    if (value == nullptr || *value == '\0')
        return kDefaultGvcpMaker;
    return value;
}

} // namespace ethwire
