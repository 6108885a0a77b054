#pragma once
// The module core of the build's program folder for module tests: linked
// (its exports and value classes), initialised once per test program from a
// temporary working folder, with the dictionary and event modules loaded.
// The test program is a module client of its own: it defines EkmDict::Create
// over the factory (ModuleTestCore.cpp).
#include "EkModule/EkModuleFactoryInterface.h"

#include <string>

namespace modtest {

// The initialised factory; null when the module core could not start.
EkModuleFactoryInterface* Core();
// The working folder of the test program (the module log writes there).
const std::string& WorkFolder();

} // namespace modtest
