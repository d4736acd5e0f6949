#pragma once

// Places the bar origin: the start of the first bar at the beginning of audible content,
// preferring a bar whose downbeat and one more beat carry a kick. Reads only the immutable
// waveform, so the analysis thread and the deck load on the message thread may both call it.

class WaveformData;

// Seconds, or -1 for unusable grid input. durationSec <= 0 takes the length from the waveform.
double findFirstBarStart (const WaveformData* waveform, double bpm, double firstBeat, double firstDownbeat,
                          double durationSec);
