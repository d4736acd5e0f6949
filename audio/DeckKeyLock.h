#pragma once

#include "audio/JumpCrossfade.h"
#include "audio/LinearRamp.h"
#include "audio/TimeStretcher.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>

// A deck's key lock and key shift: the block the deck renders goes through a stretcher, and the
// plain output is lined up with the stretcher's latency.
//
// Once the stretcher has run, the deck plays with its latency, also on the plain path: the
// rendered block goes through the kit's latency ring, so switching between the plain and the
// stretched output is a short cross-fade at the same track position. The latency goes at the
// next silence, or at once (the playhead going back to what is heard) for jog, reverse and
// search: then what was heard fades out at the output, the delayed output from the ring or the
// stretched output's last sample.
//
// A start from silence is not late: the playhead runs the latency ahead through the stretcher
// before the first sample is heard, so what is heard starts at the cue. The delayed output is
// faded by the gain its input was read with, so nothing of the stretcher's frames is heard
// after a stop has faded out.
//
// Threads: prepare() and the kit's hand-over in setKit() and releaseKit() run while no callback
// runs or, for a kit that arrives later, at a block start; everything else runs on the audio
// thread and allocates nothing.
class DeckKeyLock
{
public:
    // The stretcher with the delay line sized for its latency.
    struct Kit
    {
        Kit (double sampleRate, int blockSize);
        bool fits (double sampleRate, int blockSize) const noexcept;
        const double sampleRate;
        const int blockSize;
        TimeStretcher stretcher;
        juce::AudioBuffer<float> latencyRing; // a power of two; left, right and gain
    };

    // Sizes the block the deck renders into while latent and resets the stage; returns the
    // stretcher's block size for the kit.
    int prepare (double sampleRate, int blockSize);
    Kit* getKit() const noexcept { return kit.get(); }
    void setKit (std::unique_ptr<Kit> newKit) noexcept;
    std::unique_ptr<Kit> releaseKit() noexcept { return std::move (kit); }

    bool isStretching() const noexcept { return stretching; }
    // The output is delayed behind the playhead: the deck renders into the stage's own block.
    bool isLatent() const noexcept { return plainDelay > 0 || stretching; }
    // Samples of the output still to play after the input fell silent.
    bool hasTail() const noexcept { return latencyTail > 0; }
    // Samples the output lags the playhead.
    int outputLatency() const noexcept;
    // Until the kit is built the deck plays on without key lock or key shift.
    bool canStretch (int numSamples) const noexcept
    {
        return kit != nullptr && numSamples <= input.getNumSamples();
    }
    float* inputLeft() noexcept { return input.getWritePointer (0); }
    float* inputRight() noexcept { return input.getWritePointer (1); }
    // The gain the deck read each sample of the block with: the stretched output is heard only
    // as far as its input was, so nothing of it rings on after a fade-out nor comes before a
    // fade-in.
    float* inputGains() noexcept { return input.getWritePointer (gainChannel); }

    // Before the block is rendered: starts the stretcher when it is wanted and not running.
    // Returns true when the latency has to be rendered ahead first (see prime()).
    bool begin (bool wantStretch, double pitch, int numSamples) noexcept;

    // What the plain path would have played next is heard from the ring, so the track goes on
    // at the same position while the playhead moves ahead by the latency. After a silence the
    // stretcher takes the same samples, its output dropped, so that it is heard from the first
    // sample on at the playhead's position. render (left, right, gains, n) renders the next n
    // samples.
    template <typename Render>
    void prime (Render&& render) noexcept
    {
        float* l = inputLeft();
        float* r = inputRight();
        float* g = inputGains();
        for (int done = 0; done < plainDelay;)
        {
            const int n = std::min (plainDelay - done, input.getNumSamples());
            render (l, r, g, n);
            writeRing (l, r, g, n);
            if (primeStretcher)
                kit->stretcher.process (l, r, dropped.getWritePointer (0), dropped.getWritePointer (1), n);
            done += n;
        }
        primeStretcher = false;
    }

    // After the block is rendered (into the stage's block when latent was true at begin(), into
    // left and right otherwise): left and right get what is heard. heard: the deck still plays or
    // its gate is open, so the delayed output goes on.
    void finish (bool latent, float* left, float* right, int numSamples, bool wantStretch, double pitch,
                 bool heard) noexcept;

    // The playhead goes back by the latency: what was heard fades out, and the output follows
    // the playhead from the next sample.
    void dropLatency (int latency) noexcept;
    // A new track, none, or a silence: no stretcher running, no latency, nothing left to play.
    void clear() noexcept;
    // As clear(), for a track that takes over from a heard one at once: a stretcher started for
    // it renders its latency ahead, as while heard, instead of starting with that much silence.
    void clearForTrackHeardNext() noexcept
    {
        clear();
        resetPending = false;
    }
    void forgetLastOutput() noexcept { lastOutput = {}; }

private:
    static constexpr int fromRing = 0;
    static constexpr int gainChannel = 2; // of the input block and the ring

    void writeRing (const float* fromLeft, const float* fromRight, const float* gains, int n) noexcept;
    void stretchBlock (float* left, float* right, int numSamples, bool wantStretch, double pitch) noexcept;
    void mixWithPlain (float* left, float* right, int numSamples) noexcept;
    void playDropFade (float* left, float* right, int numSamples) noexcept;

    std::unique_ptr<Kit> kit;         // only prepare() lets one go
    juce::AudioBuffer<float> input;   // sized in prepare() only
    juce::AudioBuffer<float> dropped; // the stretcher's output while it is primed; as input
    bool stretching = false;
    bool resetPending = true;
    bool primeStretcher = false; // prime() feeds the stretcher too
    int ringWrite = 0;
    int plainDelay = 0;    // samples; 0 = the plain path plays at the playhead
    int latencyTail = 0;   // delayed samples still to play after the input fell silent
    int silentTail = 0;    // samples of digital silence the output has ended on since then
    LinearRamp<float> mix; // 0 the delayed plain output, 1 the stretched one
    int settleLength = 0;  // samples
    int settleLeft = 0;    // samples the stretched output plays unheard before it fades in
    JumpCrossfade dropFade;
    std::array<float, 2> lastOutput{}; // the last sample of the last block
};
