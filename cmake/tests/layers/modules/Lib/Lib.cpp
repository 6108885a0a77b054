// Two reaches into the program: one by a name only the program has, one by
// a relative path; the third include is the library's own header.
#include "Thing.h"
#include "../../app/EkThing/Shared.h"
#include "Shared.h"
