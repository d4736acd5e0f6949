// Decode speed per format (multiple of real time for a five-minute file) through the loader, and
// for MP3, FLAC and Ogg Vorbis also through JUCE's readers, which the loader used before FFmpeg;
// the cost of four decks playing with key lock, of four of them starting in one block, of four
// decks wrapping short loops and of four
// decks playing their stems, as a share of one core; the same of the stretchers alone; and the
// time to prepare the stretchers of four decks.

#include "audio/Deck.h"
#include "audio/TimeStretcher.h"
#include "audio/TrackLoader.h"
#include "audio/tests/AudioFixtures.h"
#include "core/MusicTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
constexpr double fileSeconds = 300.0;
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;
constexpr int numDecks = deckCount;

juce::File benchFolder()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kelvo-deck-bench");
        f.createDirectory();
        return f;
    }();
    return folder;
}

juce::File fixture (const juce::String& name, const juce::StringArray& ffmpegArguments)
{
    const auto reference = benchFolder().getChildFile ("reference.wav");
    if (!reference.existsAsFile())
        kelvotest::writeTone (reference, fileSeconds, 440.0, sampleRate, 2);
    if (ffmpegArguments.isEmpty() && name == "reference.wav")
        return reference;
    const auto file = benchFolder().getChildFile (name);
    if (!file.existsAsFile())
    {
        if (ffmpegArguments.isEmpty())
            kelvotest::writeTone (file, fileSeconds, 440.0, sampleRate, 2);
        else
            kelvotest::ffmpegEncode (reference, file, ffmpegArguments);
    }
    return file;
}

void decodeFormat (benchmark::State& state, const juce::String& name, const juce::StringArray& args)
{
    const auto file = fixture (name, args);
    TrackLoader loader;
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto result = loader.decode (file);
        seconds += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        if (result.track == nullptr)
            state.SkipWithError (result.error.toRawUTF8());
        benchmark::DoNotOptimize (result);
    }
    state.counters["xRealtime"] = fileSeconds * (double)state.iterations() / seconds;
}

// The loader's decode as it was with JUCE's own readers (MP3, FLAC, Ogg Vorbis): a stereo buffer
// of the file's length, filled in the loader's slices. The figure to compare the FFmpeg path with.
void decodeWithJuce (benchmark::State& state, const juce::String& name, const juce::StringArray& args)
{
    const auto file = fixture (name, args);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    constexpr int slice = 1 << 18;
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
        {
            state.SkipWithError ("no JUCE reader");
            break;
        }
        const auto length = (int)reader->lengthInSamples;
        juce::AudioBuffer<float> audio (2, length);
        for (int done = 0; done < length; done += slice)
        {
            float* const channels[] = { audio.getWritePointer (0) + done, audio.getWritePointer (1) + done };
            reader->read (channels, 2, done, std::min (slice, length - done));
        }
        seconds += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        benchmark::DoNotOptimize (audio.getReadPointer (0));
    }
    state.counters["xRealtime"] = fileSeconds * (double)state.iterations() / seconds;
}

std::shared_ptr<LoadedTrack> makeTone (double frequency)
{
    auto track = std::make_shared<LoadedTrack>();
    const int length = (int)(60.0 * sampleRate);
    track->audio.setSize (2, length);
    for (int i = 0; i < length; ++i)
    {
        const float v =
            0.3f * (float)std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
        track->audio.setSample (0, i, v);
        track->audio.setSample (1, i, v);
    }
    track->numSamples = length;
    track->durationSeconds = length / sampleRate;
    return track;
}

// Renders the decks block by block; the share of one core that rendering takes.
void renderDecks (benchmark::State& state, std::vector<std::unique_ptr<Deck>>& decks)
{
    std::vector<float> l (blockSize), r (blockSize);
    for (auto& deck : decks)
        deck->render (l.data(), r.data(), blockSize);

    // However many blocks the benchmark asks for, the decks keep playing: near the end of
    // its track, a deck goes back to the start.
    DeckCommand back;
    back.type = DeckCommand::Type::Seek;
    long blocks = 0;
    for (auto _ : state)
    {
        if ((++blocks & 1023) == 0)
            for (auto& deck : decks)
                if (deck->getAudiblePosition() > 0.8 * deck->getPlayableLength())
                    deck->postCommand (back);
        for (auto& deck : decks)
        {
            deck->render (l.data(), r.data(), blockSize);
            benchmark::DoNotOptimize (l.data());
        }
    }
    state.counters["coreShare"] =
        benchmark::Counter ((double)state.iterations() * blockSize / sampleRate,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Four decks with key lock, two at each tempo.
void fourDecksWithKeyLock (benchmark::State& state)
{
    std::vector<std::unique_ptr<Deck>> decks;
    for (int d = 0; d < numDecks; ++d)
    {
        auto deck = std::make_unique<Deck> (d);
        deck->prepare (sampleRate, blockSize);
        deck->installTrack (makeTone (220.0 * (d + 1)));
        deck->controls.keyLock = true;
        deck->setTempoRatio (d % 2 == 0 ? 0.94 : 1.06);
        deck->togglePlay();
        decks.push_back (std::move (deck));
    }
    renderDecks (state, decks);
}

// Four key-locked decks started from a pause in the same block: the block of the start, in
// which each deck runs its stretcher's latency ahead, as a share of the block's duration, beside
// the block after it.
void fourKeyLockedDecksStartTogether (benchmark::State& state)
{
    std::vector<std::unique_ptr<Deck>> decks;
    for (int d = 0; d < numDecks; ++d)
    {
        auto deck = std::make_unique<Deck> (d);
        deck->prepare (sampleRate, blockSize);
        deck->installTrack (makeTone (220.0 * (d + 1)));
        deck->controls.keyLock = true;
        deck->controls.keyShift = d - 1;
        deck->setTempoRatio (d % 2 == 0 ? 0.94 : 1.06);
        decks.push_back (std::move (deck));
    }
    std::vector<float> l (blockSize), r (blockSize);
    DeckCommand play, pause, back;
    play.type = DeckCommand::Type::Play;
    pause.type = DeckCommand::Type::Pause;
    back.type = DeckCommand::Type::Seek;
    const auto renderAll = [&]
    {
        for (auto& deck : decks)
        {
            deck->render (l.data(), r.data(), blockSize);
            benchmark::DoNotOptimize (l.data());
        }
    };
    double startSeconds = 0.0, nextSeconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& deck : decks)
        {
            deck->postCommand (pause);
            deck->postCommand (back);
        }
        // Until every deck has fallen silent and dropped its stretcher's state.
        for (int b = 0; b < 64; ++b)
            renderAll();
        for (auto& deck : decks)
            deck->postCommand (play);
        state.ResumeTiming();
        auto t0 = juce::Time::getMillisecondCounterHiRes();
        renderAll();
        auto t1 = juce::Time::getMillisecondCounterHiRes();
        renderAll();
        auto t2 = juce::Time::getMillisecondCounterHiRes();
        startSeconds += (t1 - t0) / 1000.0;
        nextSeconds += (t2 - t1) / 1000.0;
    }
    const double blockSeconds = blockSize / sampleRate;
    state.counters["startBlockShare"] = startSeconds / (double)state.iterations() / blockSeconds;
    state.counters["nextBlockShare"] = nextSeconds / (double)state.iterations() / blockSeconds;
}

// Four decks in loops of a quarter beat at 124.8 BPM (a wrap every 0.12 s on each), with key lock
// off and on: what the wraps cost on top of playing.
void fourDecksInShortLoops (benchmark::State& state)
{
    const bool keyLock = state.range (0) != 0;
    std::vector<std::unique_ptr<Deck>> decks;
    for (int d = 0; d < numDecks; ++d)
    {
        auto deck = std::make_unique<Deck> (d);
        deck->prepare (sampleRate, blockSize);
        auto track = makeTone (220.0 * (d + 1));
        track->bpm = 124.8;
        deck->installTrack (track);
        deck->controls.keyLock = keyLock;
        deck->setTempoRatio (d % 2 == 0 ? 0.94 : 1.06);
        deck->togglePlay();
        deck->autoLoop (0.25);
        decks.push_back (std::move (deck));
    }
    renderDecks (state, decks);
}

// Four decks playing their stems in place of the track (one stem turned down, one panned, one
// low-passed), key lock off: what the stem mix costs on top of playing the track.
void fourDecksPlayingStems (benchmark::State& state)
{
    std::vector<std::unique_ptr<Deck>> decks;
    for (int d = 0; d < numDecks; ++d)
    {
        auto deck = std::make_unique<Deck> (d);
        deck->prepare (sampleRate, blockSize);
        auto track = makeTone (220.0 * (d + 1));
        const int length = track->audio.getNumSamples();
        auto stems = std::make_shared<juce::AudioBuffer<float>> (Deck::minStemChannels, length);
        for (int ch = 0; ch < Deck::minStemChannels; ++ch)
            stems->copyFrom (ch, 0, track->audio, ch % 2, 0, length);
        deck->installTrack (track);
        deck->setStemBuffer (stems);
        deck->stemControls.gains[1] = 0.5f;
        deck->stemControls.balances[2] = -0.3f;
        deck->stemControls.filteredStem = 3;
        deck->stemControls.mixOn = true;
        deck->setTempoRatio (d % 2 == 0 ? 0.94 : 1.06);
        deck->togglePlay();
        decks.push_back (std::move (deck));
    }
    renderDecks (state, decks);
}

// The stretchers alone, four of them at 0.94 and 1.06.
void fourStretchers (benchmark::State& state)
{
    std::vector<std::unique_ptr<TimeStretcher>> stretchers;
    for (int d = 0; d < numDecks; ++d)
    {
        auto s = std::make_unique<TimeStretcher>();
        s->prepare (sampleRate, blockSize);
        s->setPitchFactor (d % 2 == 0 ? 1.0 / 0.94 : 1.0 / 1.06);
        stretchers.push_back (std::move (s));
    }
    juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
    double phase = 0.0;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i, phase += 0.06)
            in.setSample (0, i, 0.3f * (float)std::sin (phase)), in.setSample (1, i, in.getSample (0, i));
        for (auto& s : stretchers)
            s->process (in.getReadPointer (0), in.getReadPointer (1), out.getWritePointer (0),
                        out.getWritePointer (1), blockSize);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    state.counters["coreShare"] =
        benchmark::Counter ((double)state.iterations() * blockSize / sampleRate,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Preparing the stretchers of four decks, as the start of the audio device does.
void fourStretcherPrepares (benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<TimeStretcher>> stretchers;
        for (int d = 0; d < numDecks; ++d)
        {
            stretchers.push_back (std::make_unique<TimeStretcher>());
            stretchers.back()->prepare (sampleRate, blockSize);
        }
        benchmark::DoNotOptimize (stretchers.back()->getLatency());
    }
}
} // namespace

BENCHMARK_CAPTURE (decodeFormat, WAV, juce::String ("reference.wav"), juce::StringArray())
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeFormat, AIFF, juce::String ("tone.aiff"), juce::StringArray())
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeFormat, FLAC, juce::String ("tone.flac"), juce::StringArray())
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeFormat, OggVorbis, juce::String ("tone.ogg"), juce::StringArray())
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeFormat, MP3, juce::String ("tone.mp3"),
                   juce::StringArray ({ "-c:a", "libmp3lame", "-b:a", "320k" }))
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeWithJuce, FLAC, juce::String ("tone.flac"), juce::StringArray())
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeWithJuce, OggVorbis, juce::String ("tone.ogg"), juce::StringArray())
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeWithJuce, MP3, juce::String ("tone.mp3"),
                   juce::StringArray ({ "-c:a", "libmp3lame", "-b:a", "320k" }))
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeFormat, AAC, juce::String ("tone-aac.m4a"),
                   juce::StringArray ({ "-c:a", "aac", "-b:a", "256k" }))
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeFormat, ALAC, juce::String ("tone-alac.m4a"), juce::StringArray ({ "-c:a", "alac" }))
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeFormat, Opus, juce::String ("tone.opus"),
                   juce::StringArray ({ "-c:a", "libopus", "-b:a", "160k" }))
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeFormat, WMA, juce::String ("tone.wma"),
                   juce::StringArray ({ "-c:a", "wmav2", "-b:a", "192k" }))
    ->Unit (benchmark::kMillisecond);
BENCHMARK (fourDecksWithKeyLock);
BENCHMARK (fourKeyLockedDecksStartTogether)->Unit (benchmark::kMillisecond);
BENCHMARK (fourDecksInShortLoops)->Arg (0)->Arg (1);
BENCHMARK (fourDecksPlayingStems);
BENCHMARK (fourStretchers);
BENCHMARK (fourStretcherPrepares)->Unit (benchmark::kMillisecond);
