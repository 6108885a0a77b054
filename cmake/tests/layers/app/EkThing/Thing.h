#pragma once
// Only the program has this header: a library including it reaches up.
