#pragma once
// Soft templates: dither masks whose ink density ramps over a number of rows
// at the edges of a pass or where two heads overlap, so that the seam between
// passes (or heads) is shared out instead of printed as a hard line.
//
// A template is a block of rows, bytesPerRow bytes a row; each byte holds
// four 2-bit pixels, the first pixel in the two most significant bits, and a
// pixel is 3 (print) or 0 (leave out). Row r starts at byte r × bytesPerRow.
//
// The dither is an error diffusion with a little noise drawn from the
// process-wide std::rand() generator, which the command sender seeds for each
// print session, so the templates differ from job to job.
#include <cstdint>

// Fills `first` and `second` (rows × bytesPerRow bytes each) with a ramp from
// `from` to `to` percent; `curve` selects the normal-curve ramp instead of
// the straight one. The second template prints exactly where the first does
// not. Nothing is written when rows or bytesPerRow is not above 0.
void MakeSoftenTemplatePair(int rows, int bytesPerRow, uint8_t* first, uint8_t* second, double from, double to,
                            bool curve);

// Fills `out` (coverRows × bytesPerRow bytes) with a template whose first and
// last softRows rows are soft. The rows from coverRows - softRows on are
// matched with the rows a whole period (coverRows - softRows) above them: in
// every column exactly one row of each such group prints, so passes that
// overlap by the soft rows lay each dot once. `power` is the exponent of the
// ramp. softRows is held to 0 .. coverRows; nothing is written when coverRows
// or bytesPerRow is not above 0.
void MakeSoftenTemplate(int softRows, int bytesPerRow, int coverRows, uint8_t* out, double power);
