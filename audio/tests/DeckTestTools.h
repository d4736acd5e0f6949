#pragma once

// A deck rendered offline in fixed blocks, and a "ramp" track whose every sample holds its own
// index, so that the rendered output tells where the playhead was at each output sample.

#include "audio/Deck.h"

#include <cmath>
#include <memory>
#include <vector>

namespace kelvotest
{
// Sample i holds i × rampScale: exact in single precision for every index of a track below
// 2^22 samples, and a linear ramp is reproduced exactly by the cubic interpolation.
constexpr double rampScale = 1.0 / 4194304.0;

inline std::shared_ptr<LoadedTrack> makeRampTrack (double seconds, double bpm = 0.0, double firstBeat = 0.0,
                                                   double firstDownbeat = -1.0, double sampleRate = 44100.0)
{
    auto track = std::make_shared<LoadedTrack>();
    const int length = (int)(seconds * sampleRate);
    track->audio.setSize (2, length);
    for (int i = 0; i < length; ++i)
    {
        track->audio.setSample (0, i, (float)(i * rampScale));
        track->audio.setSample (1, i, (float)(i * rampScale));
    }
    track->sampleRate = sampleRate;
    track->numSamples = length;
    track->durationSeconds = length / sampleRate;
    track->bpm = bpm;
    track->firstBeat = firstBeat;
    track->firstDownbeat = firstDownbeat;
    return track;
}

// The playhead (in track samples) that a ramp-track output sample was read at.
inline double rampPosition (float sample)
{
    return sample / rampScale;
}

inline void postCommand (Deck& deck, DeckCommand::Type type, double a = 0.0, std::uint8_t flag = 0)
{
    DeckCommand command;
    command.type = type;
    command.a = a;
    command.flag = flag;
    deck.postCommand (command);
}

struct OfflineDeck
{
    static constexpr int block = 256;
    static constexpr double rate = 44100.0;

    explicit OfflineDeck (int index = 0) : deck (index) { deck.prepare (rate, block); }

    bool render()
    {
        ThreadRole::mark (ThreadRole::audio);
        return deck.render (left.data(), right.data(), block);
    }

    // Renders at least the given number of samples and returns the left channel.
    std::vector<float> renderSamples (int samples)
    {
        std::vector<float> out;
        for (int done = 0; done < samples; done += block)
        {
            render();
            out.insert (out.end(), left.begin(), left.end());
        }
        return out;
    }

    void post (DeckCommand::Type type, double a = 0.0, double b = 0.0, double c = 0.0)
    {
        DeckCommand command;
        command.type = type;
        command.a = a;
        command.b = b;
        command.c = c;
        deck.postCommand (command);
    }

    // Installs the track and starts it at full speed; after the first block the output gain is 1.
    void loadAndPlay (std::shared_ptr<LoadedTrack> track)
    {
        deck.installTrack (std::move (track));
        render();
        post (DeckCommand::Type::Play, 1.0);
        render();
    }

    double positionSamples() const { return deck.published.position.load() * rate; }

    // A jump cross-fades: for this many samples from the jump on, the output blends the old
    // position, playing on, with the new one, which alone is heard from then on.
    static int jumpFadeLength()
    {
        JumpCrossfade fade;
        fade.prepare (rate);
        return fade.getFadeLength();
    }

    Deck deck;
    std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);
};
} // namespace kelvotest
