#pragma once
// Included beside its source: no reach.
