#pragma once

namespace beatgrid
{
// Logarithms of whole spectra at once, on glibc's vector maths library (libmvec): four values
// per call instead of one. libmvec keeps within a few units in the last place of the scalar
// functions, far below what any later threshold can tell apart.

// out[i] = log1p (in[i]) for i < count.
void log1pOf (const float* in, float* out, int count);

// out[i] = log (1 + in[i]), in double precision, for i < count.
void logOfOnePlus (const float* in, double* out, int count);

// values[i] = log10 (values[i]) for i < count.
void log10InPlace (double* values, int count);

// The sum of count floats in double precision, with four running sums side by side: the
// rounding differs from a plain loop's only far below float precision.
double sumOf (const float* values, int count);
} // namespace beatgrid
