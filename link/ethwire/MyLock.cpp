/*
 * Gives MyLock's virtual destructor its single definition outside the header.
 */
#include "ethwire/MyLock.h"

MyLock::~MyLock() = default;
