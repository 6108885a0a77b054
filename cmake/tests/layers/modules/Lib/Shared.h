#pragma once
// The library's own header of the same name as one in the program.
