/*
 * Turns one AnalysisEngine result into a text file. dumpResult opens the target, sets the number
 * format, writes the scalar fields and the beat anchors in a fixed order, and then passes each
 * waveform array to dumpValues on the same stream. The fixed order is what lets two dumps be
 * matched line by line, so a moved or renamed field makes older dumps differ.
 */
#pragma once

// Writes an analysis result as one "name value..." line per field, numbers at full precision, so
// that two runs can be compared value for value (the analysis benchmarks' dumps).

#include "analysis/AnalysisEngine.h"

#include <juce_core/juce_core.h>

#include <fstream>

namespace analysisdump
{
template <typename Values>
inline void dumpValues (std::ofstream& out, const char* name, const Values& values)
{
    // The count comes first, so an empty array still leaves a line, such as "kickTimes 0".
    out << name << " " << values.size();
    // The unary plus promotes a byte to int: 65 is written as "65", where a plain std::uint8_t
    // would come out as the character "A".
    for (const auto v : values)
        out << " " << +v;
    out << "\n";
}

inline void dumpResult (const juce::File& target, const AnalysisEngine::Result& r)
{
    std::ofstream out (target.getFullPathName().toStdString());
    // Seventeen significant digits keep any two different doubles apart in the text. The setting
    // stays on the stream, so it has to come before the first number and also covers dumpValues.
    out.precision (17);
    out << "ok " << r.ok << "\nerror " << r.error.toStdString() << "\nkey " << r.key.toStdString() << "\n";
    out << "bpm " << r.bpm << "\nfirstBeat " << r.firstBeat << "\nconfidence " << r.confidence << "\n";
    out << "firstDownbeat " << r.firstDownbeat << "\ndownbeatConfidence " << r.downbeatConfidence << "\n";
    out << "barOrigin " << r.barOrigin << "\ntempoClass " << r.tempoClass << "\n";
    out << "anchorCoverage " << r.anchorCoverage << "\ntempoDrift " << r.tempoDrift << "\n";
    out << "tempoVariability " << r.tempoVariability << "\n";
    // The number counts anchors, not values: each one adds five, so "anchors 2" is followed by
    // ten.
    out << "anchors " << r.beatAnchors.size();
    for (const auto& a : r.beatAnchors)
        out << " " << a.time << " " << a.beatIndex << " " << a.confidence << " " << a.isDownbeat << " "
            << a.isOrigin;
    out << "\n";
    // Without a waveform these lines are left out altogether.
    if (const auto* w = r.waveform.get())
    {
        out << "overviewRate " << w->overviewRate << "\noverviewOffset " << w->overviewOffset << "\n";
        out << "detailRate " << w->detailRate << "\n";
        dumpValues (out, "overviewPeak", w->overviewPeak);
        dumpValues (out, "overviewLow", w->overviewLow);
        dumpValues (out, "overviewMid", w->overviewMid);
        dumpValues (out, "overviewHigh", w->overviewHigh);
        dumpValues (out, "detailPeak", w->detailPeak);
        dumpValues (out, "detailLow", w->detailLow);
        dumpValues (out, "detailMid", w->detailMid);
        dumpValues (out, "detailHigh", w->detailHigh);
        dumpValues (out, "kickTimes", w->kickTimes);
    }
}
} // namespace analysisdump
