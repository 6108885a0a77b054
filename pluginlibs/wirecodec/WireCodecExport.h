#pragma once

// wirecodec is built with hidden symbols; the command core and the command
// classes that the panel plug-ins (and the main program) use carry this mark.
#define WIRECODEC_EXPORT __attribute__((visibility("default")))
