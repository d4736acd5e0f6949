#pragma once

#include <array>
#include <cstddef>
#include <vector>

// One short crossfade from what a deck was playing into what it plays now. When the playhead
// jumps (a loop wraps, a hot cue, a beat jump, a seek, a slip return), the old position plays on
// under the new one for a few milliseconds and fades out while the new one fades in from the
// jump's own sample: the output never steps, and the new position is heard exactly from there.
// A switch of the source at the same position (the track and its stems) fades the same way;
// where the old signal can no longer be read, the last sample heard stands in for it.
//
// The caller reads the old signal: blend() asks a reader for each fading voice's sample at its
// position, and advance() moves the voices on with the playhead. A jump during a fade starts a
// further voice for what was playing with the share it had, so the shares always add up to one;
// with every voice busy, the quietest one goes on as a held sample (its last one) that fades out
// from the weight it had, joined with any held before, so no share ever drops at once.
//
// Threads: prepare() runs while no callback runs and sizes the fade curve; everything else runs
// on the audio thread and allocates nothing.
class JumpCrossfade
{
public:
    static constexpr double fadeSeconds = 0.005;
    static constexpr int maxVoices = 2;
    // A voice that holds one sample instead of reading a source.
    static constexpr int heldSource = -1;

    void prepare (double sampleRate);
    int getFadeLength() const noexcept { return (int)curve.size(); }

    // Audio thread. The old signal, read from source at fromPosition, fades out from the next
    // blended sample on. Returns the voice that plays it, or -1 when there is nothing to fade.
    int begin (double fromPosition, int source) noexcept;
    // The old signal is gone: the given sample, or the last one blended, fades out instead.
    int beginHeld (float left, float right) noexcept;
    int beginHeld() noexcept { return beginHeld (lastLeft, lastRight); }
    void cancel() noexcept;
    bool isRunning() const noexcept { return numActive > 0; }

    // Mixes the fading voices into one sample of the new signal. read (voice, position, source,
    // left, right) gives a voice's old signal.
    template <typename Read>
    void blend (float& left, float& right, Read&& read) noexcept
    {
        if (numActive > 0)
            mixVoices (left, right, read);
        lastLeft = left;
        lastRight = right;
    }

    // After each blended sample: the old positions move on as the playhead does.
    void advance (double move, double low, double high) noexcept
    {
        if (numActive > 0)
            moveVoices (move, low, high);
    }

private:
    struct Voice
    {
        double position = 0.0;
        int source = 0;
        float share = 0.0f;      // of the output when the voice started
        float lastWeight = 0.0f; // in the last blended sample
        int done = 0;            // samples blended
        float heldLeft = 0.0f, heldRight = 0.0f;
        float lastLeft = 0.0f, lastRight = 0.0f; // its signal in the last blended sample
        bool active = false;
    };

    // A share of the output this small is not worth a voice.
    static constexpr float silentShare = 1e-6f;

    int startVoice (double position, int source) noexcept;
    // Every voice busy: the quietest one joins the held remainder and its slot is free.
    int freeQuietestVoice() noexcept;
    void moveVoices (double move, double low, double high) noexcept;

    template <typename Read>
    void mixVoices (float& left, float& right, Read& read) noexcept
    {
        const int length = (int)curve.size();
        float weights = 0.0f, oldLeft = 0.0f, oldRight = 0.0f;
        for (int i = 0; i <= maxVoices; ++i)
        {
            auto& v = voices[(size_t)i];
            if (!v.active)
                continue;
            float l = v.heldLeft, r = v.heldRight;
            if (v.source != heldSource)
                read (i, v.position, v.source, l, r);
            v.lastLeft = l;
            v.lastRight = r;
            const float w = v.share * curve[(size_t)v.done];
            v.lastWeight = w;
            weights += w;
            oldLeft += w * l;
            oldRight += w * r;
            if (++v.done >= length)
            {
                v.active = false;
                --numActive;
            }
        }
        left = (1.0f - weights) * left + oldLeft;
        right = (1.0f - weights) * right + oldRight;
    }

    // The voices that read, then the held remainder of voices that gave way.
    static constexpr int remainder = maxVoices;
    std::array<Voice, maxVoices + 1> voices{};
    int numActive = 0;
    std::vector<float> curve{ 0.5f }; // the old signal's weight, falling from 1 towards 0
    float lastLeft = 0.0f, lastRight = 0.0f;
};
