#pragma once
// A name that the library folder has too: by name alone it is no reach.
