#pragma once

// Key detection: matches a track's chroma vector against the Krumhansl-Kessler major and minor
// profiles. Pure function; the analysis pass accumulates the chroma while decoding.

#include <juce_core/juce_core.h>

#include <array>

using Chroma = std::array<double, 12>; // index 0 = C, 11 = B

// "C", "Dbm", ... (flats only); empty when the chroma holds no tonal energy.
juce::String keyFromChroma (const Chroma& chroma);
