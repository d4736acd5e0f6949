#pragma once

// Texts and colours that the Set Creator's inspector, charts and preview card draw, kept apart
// from the painting so that they can be checked without pixels. Message thread (translations
// and theme colours).

#include "core/StoredDeckState.h"
#include "ui/setcreator/SetMetrics.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace setcreator
{
inline constexpr int veryGoodScore = 85;
inline constexpr int goodScore = 70;

// "+2.0 BPM (+1.6%)": the change from the current to the next tempo; the percentage is 0 when
// the current tempo is not above 0.
juce::String tempoChangeText (double currentBpm, double nextBpm);

// A row's tempo: rounded to two decimals, without trailing zeros (124, 127.5, 123.46). An analysed
// 122.0012 reads 122 like the whole tempos beside it, not 122.001.
juce::String rowTempoText (double bpm);

// "Sehr gut" from 85, "Gut" from 70, else "Prüfen", translated.
juce::String scoreVerdict (int score);

// Green from 85, the warning colour from 70, else the danger colour.
juce::Colour scoreColour (int score);

// The musical name of a wheel segment 0..23 (0..11 the minor ring 1A..12A, 12..23 the major
// ring 1B..12B); empty outside.
juce::String musicalKeyName (int segment);

// The cue and loop counts of a track's stored state (nullptr: not loaded for this track).
struct CueSummary
{
    int cues = 0;
    int loops = 0;
    juce::String text;
    bool any() const noexcept { return cues > 0 || loops > 0; }
};
CueSummary cueSummary (const StoredDeckState* state);

// "LOOP 2/3 · 0:12 – 0:20 · 16.0 Beats · 4× spielen · Beat-Snap"; tempo 0 leaves out the beats.
juce::String loopLineText (int loopIndex, int loopCount, const StoredDeckState::SavedLoop& loop, double tempo,
                           bool snap);

// The energy chart's time axis: 0, 1/4, 1/2, 3/4 and all of the set's length.
std::array<juce::String, 5> chartTimeLabels (double totalSeconds);

// One line of the set check's list: label, value text and whether it passes.
struct SetCheckItem
{
    juce::String label, value;
    bool ok = false;
};
// Duplicates, key clashes, harmony and variety, in that order.
std::array<SetCheckItem, 4> setCheckItems (const SetMetrics& metrics);

// The preview card's time text: the duration, or while this track is in the pre-listen player
// the play or pause sign with position and length.
juce::String previewTimeText (double durationSeconds, bool inPlayer, bool playing, double position,
                              double length);
} // namespace setcreator
