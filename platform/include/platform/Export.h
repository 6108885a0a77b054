#pragma once

// Shared libraries of the system are built with hidden visibility; these mark
// what a library hands to its callers: entry points looked up by name with
// EK_EXPORT_C, exported classes and interface classes checked by type across
// the boundary with EK_EXPORT.
#define EK_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define EK_EXPORT_C extern "C" EK_EXPORT
#else
#define EK_EXPORT_C EK_EXPORT
#endif
