// Includes only its own header and a system one: no reach.
#include "Ok.h"
#include <vector>
