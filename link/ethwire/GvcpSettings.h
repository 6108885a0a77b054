#pragma once

// Settings of the GVCP exchange that belong to the product line, not to the
// protocol. Read at run time so a site can match its boards without a rebuild.

#include <string>

namespace ethwire {

constexpr const char* kGvcpMakerEnv = "VANTREL_GVCP_MAKER";
constexpr const char* kDefaultGvcpMaker = "Vantrel";

// The manufacturer name a board's discovery answer must carry: the value of
// VANTREL_GVCP_MAKER when set and not empty, else kDefaultGvcpMaker.
std::string gvcpMakerName();

} // namespace ethwire
