/*
 * Scores a chroma vector against a major and a minor profile on each of the twelve tonics by
 * Pearson correlation and names the best of the 24 fits. Correlation ignores overall level and
 * scale, so the chroma needs no normalising first.
 */
#include "analysis/KeyDetection.h"

#include <cmath>

namespace
{
constexpr std::array<double, 12> majorProfile{ 6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                               2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
constexpr std::array<double, 12> minorProfile{ 6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                               2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };
constexpr const char* tonicNames[12]{ "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };

constexpr double silentChroma = 1e-9;
constexpr double degenerateSpread = 1e-12;
constexpr double worseThanAnyCorrelation = -2.0;

// Rotates the chroma so that the profile's first entry meets the tonic: for tonic 9, k = 3 reads
// index 0. A spread near zero, or NaN, gives 0 instead of a division by zero.
double correlation (const std::array<double, 12>& profile, const Chroma& chroma, int tonic)
{
    double sp = 0.0, sx = 0.0, spx = 0.0, spp = 0.0, sxx = 0.0;
    for (int k = 0; k < 12; ++k)
    {
        const double p = profile[(size_t)k];
        const double x = chroma[(size_t)((tonic + k) % 12)];
        sp += p;
        sx += x;
        spx += p * x;
        spp += p * p;
        sxx += x * x;
    }
    const double root = std::sqrt ((12.0 * spp - sp * sp) * (12.0 * sxx - sx * sx));
    if (!(root > degenerateSpread))
        return 0.0;
    return (12.0 * spx - sp * sx) / root;
}
} // namespace

juce::String keyFromChroma (const Chroma& chroma)
{
    double sum = 0.0;
    for (double v : chroma)
        sum += v;
    if (!(sum > silentChroma))
        return {};

    double best = worseThanAnyCorrelation;
    int bestTonic = 0;
    bool bestMinor = false;
    for (int tonic = 0; tonic < 12; ++tonic)
    {
        for (bool minor : { false, true })
        {
            const double r = correlation (minor ? minorProfile : majorProfile, chroma, tonic);
            // The strict comparison leaves a tie with the earlier candidate, lower tonic first and
            // major before minor.
            if (r > best)
            {
                best = r;
                bestTonic = tonic;
                bestMinor = minor;
            }
        }
    }
    return juce::String (tonicNames[bestTonic]) + (bestMinor ? "m" : "");
}
