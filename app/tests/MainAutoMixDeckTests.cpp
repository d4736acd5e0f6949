// AutoMix in the main window beside the deck panels it mixes on: stems for the incoming deck
// whatever moment its panel sees the new track, a transition whose incoming deck is emptied,
// stopped or given a broken file by hand, the playing deck emptied or stopped by hand between
// mixes, and tracks the DJ loads over either deck or throws out.

#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "audio/AudioEngine.h"
#include "automix/AutoMixEngine.h"
#include "core/LoadedTrack.h"
#include "library/LibraryService.h"
#include "settings/Settings.h"
#include "stems/StemEngine.h"
#include "testing/ClickDetector.h"
#include "ui/deck/DeckPanel.h"
#include "ui/library/LibraryPanel.h"
#include "ui/waveform/StemDeckView.h"

#include <gtest/gtest.h>

#include <numeric>

using apptest::childOf;
using apptest::SettingsFolder;

namespace
{
constexpr int waitMs = 60000;
constexpr double trackSeconds = 16.0;
constexpr double longTrackSeconds = 120.0;

bool waitFor (const std::function<bool()>& predicate, int timeoutMs = waitMs)
{
    return kelvotest::runMessageLoopUntil (predicate, timeoutMs);
}

// The log, and a hook that runs on the message thread right after a line containing `cue`.
class HookedLog : public apptest::LogLines
{
public:
    juce::String cue;
    std::function<void()> afterCue;

protected:
    void logMessage (const juce::String& message) override
    {
        apptest::LogLines::logMessage (message);
        if (cue.isNotEmpty() && message.contains (cue) && afterCue)
            juce::MessageManager::callAsync (afterCue);
    }
};

struct BlendModeSetting
{
    explicit BlendModeSetting (int value) { settings::automixBlendMode = value; }
    ~BlendModeSetting()
    {
        settings::automixBlendMode = settings::builtin::automixBlendMode;
        settings::automixAlgorithm = settings::builtin::automixAlgorithm;
    }
};

// The hand-driven device at a period of the test's choice.
class PeriodDevice : public apptest::HandDrivenDevice
{
public:
    int period = blockSize;
    juce::Array<int> getAvailableBufferSizes() override { return { period }; }
    int getDefaultBufferSize() override { return period; }
    int getCurrentBufferSizeSamples() override { return period; }
};

// Held chords, as a pad plays them: the signal moves smoothly from sample to sample, so a step
// at the output is the program's, not the music's.
juce::File writeChords (const juce::File& file, double seconds, double sampleRate = 44100.0)
{
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    const int numSamples = (int)(seconds * sampleRate);
    juce::AudioBuffer<float> buffer (2, numSamples);
    // A minor and F major, two seconds each, each voice fading over into the next chord's.
    const double chords[2][3] = { { 220.0, 261.63, 329.63 }, { 174.61, 220.0, 261.63 } };
    const double chordSeconds = 2.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const double phase = std::fmod (t, 2.0 * chordSeconds) / chordSeconds; // 0..2
        const double toSecond = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * phase);
        double v = 0.0;
        for (int k = 0; k < 3; ++k)
        {
            const double w = 2.0 * juce::MathConstants<double>::pi * t;
            v += 0.18 * ((1.0 - toSecond) * std::sin (w * chords[0][k] + k) +
                         toSecond * std::sin (w * chords[1][k] + k));
        }
        buffer.setSample (0, i, (float)v);
        buffer.setSample (1, i, (float)(0.9 * v));
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    }
    return file;
}

// The main window with library tracks (two unless asked for more): the first plays on deck 1,
// the second is AutoMix's only choice for deck 2 when there are two. The deck panels' refresh and
// AutoMix are stepped by hand.
struct AutoMixWindow
{
    enum class Material
    {
        tonesAndPulses, // apptest::writeWav
        chords
    };

    explicit AutoMixWindow (const juce::String& name, bool cached, int inLibrary = 2,
                            double seconds = trackSeconds, int period = apptest::HandDrivenDevice::blockSize,
                            Material material = Material::tonesAndPulses)
        : settings ("automix-" + name)
    {
        MainComponent::Options options;
        options.analyser = &apptest::barAnalysis;
        main = std::make_unique<MainComponent> (settings.get(), std::move (options));
        EXPECT_TRUE (waitFor ([&] { return main->isLibraryReady(); }));
        main->setSize (1442, 932);
        device.period = period;
        engine().audioDeviceAboutToStart (&device);
        autoMix().outcomeFile = settings.folderPath().getChildFile ("outcomes.json");

        for (int i = 0; i < std::max (3, inLibrary); ++i)
        {
            const auto file = settings.folderPath().getChildFile ("mix" + juce::String (i) + ".wav");
            files.push_back (material == Material::chords ? writeChords (file, seconds)
                                                          : apptest::writeWav (file, seconds));
            if (cached)
                writeExactStems (files.back());
        }
        // The tracks into the library (with their analysis), then deck 2 is emptied again.
        for (int i = 0; i < inLibrary; ++i)
            load (std::min (i, 1), files[(size_t)i]);
        engine().getDeck (1).eject();
        render (2);
        for (int d = 0; d < 2; ++d)
        {
            panel (d).stopTimer();
            panel (d).timerCallback();
        }
    }

    ~AutoMixWindow()
    {
        if (main != nullptr)
            autoMix().setEnabled (false);
        engine().audioDeviceStopped();
        if (::testing::Test::HasFailure())
            for (const auto& line : log.lines())
                if (line.contains ("[AutoMix]"))
                    std::printf ("log: %s\n", line.toRawUTF8());
    }

    // A stem cache whose first stem is the track and the others silence: the stems add up.
    static void writeExactStems (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> track (2, (int)reader->lengthInSamples);
        reader->read (&track, 0, track.getNumSamples(), 0, true, true);
        juce::AudioBuffer<float> stems (StemEngine::numStemChannels, track.getNumSamples());
        stems.clear();
        stems.copyFrom (0, 0, track, 0, 0, track.getNumSamples());
        stems.copyFrom (1, 0, track, 1, 0, track.getNumSamples());
        ASSERT_TRUE (StemEngine::writeStemCache (
            StemEngine::cacheFileFor (file, reader->sampleRate, reader->lengthInSamples), stems,
            reader->sampleRate));
    }

    AudioEngine& engine() { return *main->getAudioEngine(); }
    AutoMixEngine& autoMix() { return *main->getAutoMixEngine(); }
    DeckPanel& panel (int d) { return *main->getDeckPanel (d); }
    Deck& deck (int d) { return engine().getDeck (d); }
    void render (int blocks)
    {
        juce::AudioBuffer<float> out (apptest::HandDrivenDevice::numOutputs, device.period);
        for (int b = 0; b < blocks; ++b)
        {
            out.clear();
            engine().audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(),
                                                       out.getNumChannels(), out.getNumSamples(), {});
            if (heard != nullptr)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    heard->push_back (std::abs (out.getSample (0, i)) + std::abs (out.getSample (1, i)));
            if (heardLeft != nullptr)
                heardLeft->insert (heardLeft->end(), out.getReadPointer (0),
                                   out.getReadPointer (0) + out.getNumSamples());
        }
    }

    void load (int d, const juce::File& file)
    {
        const auto before = deck (d).getLoadGeneration();
        main->getLibraryService()->loadIntoDeck (d, file, 0);
        ASSERT_TRUE (waitFor (
            [&]
            {
                render (1);
                return deck (d).getLoadGeneration() != before && AutoMixEngine::isDeckMixable (deck (d));
            }));
    }

    // Deck 1 plays from `from` (40 %) with AutoMix on over it (its own timer stopped).
    void startAutoMix (double from = 0.4)
    {
        auto& a = deck (0);
        a.seekNormalised (from);
        a.togglePlay();
        render (4);
        ASSERT_EQ (a.getState(), Deck::State::Playing);
        autoMix().setEnabled (true);
        autoMix().stopTimer();
        ASSERT_EQ (autoMix().getState(), AutoMixEngine::running);
    }

    // One AutoMix tick after 33 ms of audio and the messages that came meanwhile; the panels'
    // refresh too when asked.
    void step (bool refreshPanels)
    {
        if (audioRuns)
            render ((int)std::ceil (AutoMixEngine::tickIntervalMs * apptest::HandDrivenDevice::sampleRate /
                                    1000.0 / device.period));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (AutoMixEngine::tickIntervalMs);
        if (onStep)
            onStep();
        if (refreshPanels)
            for (int d = 0; d < 2; ++d)
                panel (d).timerCallback();
        autoMix().timerCallback();
    }

    bool stepUntil (const std::function<bool()>& predicate, bool refreshPanels, int timeoutMs = waitMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
        while (!predicate())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return predicate();
            step (refreshPanels);
        }
        return true;
    }

    // AutoMix on a clock of the test's own: every step moves it on by a tick, and a test may
    // move it on further.
    void useTestClock()
    {
        autoMix().clock = [this] { return clockMs; };
        onStep = [this] { clockMs += AutoMixEngine::tickIntervalMs; };
    }

    // The row menu's "Track in Deck N laden" for that file's library row, answered with Yes when
    // the deck plays and asks first; false when the question stays open (answer later).
    void loadByHand (int d, const juce::File& file, bool answerNow = true)
    {
        auto& library = *main->getLibraryPanel();
        int row = -1;
        ASSERT_TRUE (waitFor (
            [&]
            {
                const auto& rows = library.getRows();
                for (size_t i = 0; i < rows.size(); ++i)
                    if (rows[i].filePath == file.getFullPathName())
                        row = (int)i;
                if (row < 0)
                    library.refresh (false, false);
                return row >= 0;
            }));
        library.handleRowMenuResult (library.rowMenuContext (row), LibraryPanel::loadDeckItem + d);
        if (answerNow && question() != nullptr)
            answerQuestion ("Ja");
    }

    static juce::AlertWindow* question()
    {
        return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    }

    static void answerQuestion (const juce::String& text)
    {
        auto* window = question();
        ASSERT_NE (window, nullptr);
        auto* button = apptest::findButton (*window, text);
        ASSERT_NE (button, nullptr);
        button->triggerClick();
        ASSERT_TRUE (waitFor ([] { return question() == nullptr; }));
    }

    std::int64_t trackIdOn (int d)
    {
        const auto t = deck (d).getCurrentTrack();
        return t != nullptr ? t->trackId : 0;
    }

    // Off: the decks stand still, so that a slow separation does not meet the mix AutoMix starts
    // on its own at the end of the outgoing track.
    bool audioRuns = true;
    double clockMs = 1.0e6;
    std::function<void()> onStep;
    // Master output of every rendered block while set: both channels' magnitudes, and the left
    // channel as it is.
    std::vector<float>* heard = nullptr;
    std::vector<float>* heardLeft = nullptr;
    HookedLog log;
    SettingsFolder settings;
    std::unique_ptr<MainComponent> main;
    PeriodDevice device;
    std::vector<juce::File> files;
};
} // namespace

TEST (MainAutoMixDeck, TheIncomingDeckGetsItsStemsWheneverItsPanelSeesTheTrack)
{
    // When the panel of deck 2 takes in the new track: on every refresh (before AutoMix asks),
    // right after AutoMix asked (before the stem engine answered), or only once AutoMix is done.
    enum class Refresh
    {
        everyTick,
        rightAfterTheRequest,
        afterwards
    };
    struct Case
    {
        const char* name;
        bool cached;
        int deckMode; // the panel's view: 0 deck, 2 stems (the view then asks for the stems too)
        Refresh refresh;
    };
    const Case cases[] = {
        { "cache, deck view, every tick", true, 0, Refresh::everyTick },
        { "cache, deck view, right after the request", true, 0, Refresh::rightAfterTheRequest },
        { "cache, stem view, every tick", true, 2, Refresh::everyTick },
        { "cache, stem view, right after the request", true, 2, Refresh::rightAfterTheRequest },
        { "cache, deck view, afterwards", true, 0, Refresh::afterwards },
        { "separation, deck view, right after the request", false, 0, Refresh::rightAfterTheRequest },
        { "separation, stem view, every tick", false, 2, Refresh::everyTick },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BlendModeSetting autoBlend (0);
        settings::automixAlgorithm = 0;
        AutoMixWindow w (juce::String ("stems-") + (c.cached ? "cache" : "dsp") + juce::String (c.deckMode) +
                             juce::String ((int)c.refresh),
                         c.cached);
        w.panel (1).setDeckMode (c.deckMode, false);
        auto& view = childOf<StemDeckView> (w.panel (1), "stemDeck");
        if (c.refresh == Refresh::rightAfterTheRequest)
        {
            w.log.cue = "[AutoMix] STEM-REQUEST Deck 2";
            w.log.afterCue = [&w] { w.panel (1).timerCallback(); };
        }
        w.startAutoMix();

        const bool everyTick = c.refresh == Refresh::everyTick;
        ASSERT_TRUE (w.stepUntil ([&] { return w.autoMix().isNextReady(); }, everyTick));
        w.audioRuns = false;
        EXPECT_TRUE (w.stepUntil ([&] { return w.autoMix().areStemsReady (1) && w.deck (1).areStemsReady(); },
                                  everyTick));
        if (c.refresh == Refresh::afterwards)
            w.panel (1).timerCallback();
        EXPECT_GE (w.log.count ("[AutoMix] STEM-QUALITAET Deck 2"), 1);

        // The view shows the stems the deck holds once it is shown.
        w.panel (1).setDeckMode (2, false);
        EXPECT_TRUE (w.stepUntil ([&] { return view.hasStems(); }, true));

        w.engine().peakLoad.store (0.0);
        w.autoMix().startTransition (16);
        EXPECT_EQ (w.log.count ("| B bpm=120.0 down=0.00 stem=1"), 1) << "the mix starts with B's stems";
        w.log.afterCue = nullptr;
    }
}

TEST (MainAutoMixDeck, AnIncomingDeckEmptiedStoppedOrLoadedWithABrokenFileAbortsTheTransition)
{
    // Another track loaded there is the DJ's choice, which the mix goes into (below).
    enum class Hand
    {
        ejectButton,
        playButton,
        loadABrokenFile
    };
    const std::pair<Hand, const char*> cases[] = { { Hand::ejectButton, "eject button" },
                                                   { Hand::playButton, "play button (stop)" },
                                                   { Hand::loadABrokenFile, "a broken file loaded" } };
    for (const auto& [hand, name] : cases)
    {
        SCOPED_TRACE (name);
        BlendModeSetting equaliser (1);
        settings::automixAlgorithm = 0;
        AutoMixWindow w ("abort-" + juce::String ((int)hand), false);
        w.startAutoMix();
        ASSERT_TRUE (w.stepUntil ([&] { return w.autoMix().isNextReady(); }, true));
        w.autoMix().startTransition (16);
        ASSERT_EQ (w.autoMix().getState(), AutoMixEngine::transitionRunning);
        for (int i = 0; i < 10; ++i)
            w.step (true);
        ASSERT_EQ (w.deck (1).getState(), Deck::State::Playing);
        ASSERT_EQ (w.autoMix().getState(), AutoMixEngine::transitionRunning);

        auto& b = w.panel (1);
        switch (hand)
        {
        case Hand::ejectButton:
            childOf<juce::Button> (b, "eject").triggerClick();
            break;
        case Hand::playButton:
            childOf<juce::Button> (b, "play").triggerClick();
            break;
        case Hand::loadABrokenFile:
        {
            const auto broken = w.settings.folderPath().getChildFile ("broken.wav");
            broken.replaceWithText ("not audio");
            w.main->getLibraryService()->loadIntoDeck (1, broken, 0);
            break;
        }
        }
        ASSERT_TRUE (
            w.stepUntil ([&] { return w.autoMix().getState() != AutoMixEngine::transitionRunning; }, true));

        EXPECT_EQ (w.autoMix().getState(), AutoMixEngine::running);
        EXPECT_EQ (w.autoMix().getCurrentDeck(), 0) << "no hand-over";
        EXPECT_EQ (w.deck (0).getState(), Deck::State::Playing) << "the outgoing track plays on";
        auto& stripA = w.engine().getChannelStrip (0);
        for (auto* v : { &stripA.volume, &stripA.eqLow, &stripA.eqMid, &stripA.eqHigh })
            EXPECT_EQ (v->load(), 1.0f);
        EXPECT_EQ (w.log.count ("[AutoMix] Watchdog NOTFALL: eingehendes Deck tot"), 1);
        EXPECT_EQ (w.log.count ("[AutoMix] OUTCOME ABBRUCH"), 1);
        EXPECT_EQ (w.log.count ("[AutoMix] OUTCOME OK"), 0);
        const auto& stats = w.autoMix().getOutcomeStats();
        EXPECT_EQ (std::accumulate (stats.ok.begin(), stats.ok.end(), 0), 0) << "no success recorded";

        // AutoMix goes on: a next track is cued on deck 2 again and its mix can start.
        EXPECT_TRUE (w.stepUntil (
            [&]
            {
                const auto t = w.deck (1).getCurrentTrack();
                return w.autoMix().isNextReady() && t != nullptr && t->trackId > 0;
            },
            true));
        w.autoMix().startTransition (16);
        EXPECT_EQ (w.autoMix().getState(), AutoMixEngine::transitionRunning);
    }
}

TEST (MainAutoMixDeck, ThePlayingDeckEmptiedOrStoppedByHandIsNotLeftInSilence)
{
    enum class Hand
    {
        ejectButton,
        playButton
    };
    struct Case
    {
        const char* name;
        int algorithm;
        Hand hand;
        bool nextCued; // else the user stops before AutoMix prepared anything
    };
    const Case cases[] = {
        { "1.0, eject, next cued", 0, Hand::ejectButton, true },
        { "1.0, stop, next cued", 0, Hand::playButton, true },
        { "1.0, eject, nothing prepared", 0, Hand::ejectButton, false },
        { "1.0, stop, nothing prepared", 0, Hand::playButton, false },
        { "2.0, eject, nothing prepared", 1, Hand::ejectButton, false },
        { "2.0, stop, nothing prepared", 1, Hand::playButton, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BlendModeSetting equaliser (1);
        settings::automixAlgorithm = c.algorithm;
        AutoMixWindow w ("master-" + juce::String (c.algorithm) + juce::String ((int)c.hand) +
                             juce::String ((int)c.nextCued),
                         false);
        // Early in the track nothing is prepared yet; from 40 % the next track is cued at once.
        w.startAutoMix (c.nextCued ? 0.4 : 0.02);
        w.step (true);
        if (c.nextCued)
            ASSERT_TRUE (w.stepUntil ([&] { return w.autoMix().isNextReady(); }, true));
        else
            ASSERT_FALSE (w.autoMix().isPreparingNext());
        ASSERT_EQ (w.autoMix().getState(), AutoMixEngine::running);
        const auto trackA = w.deck (0).getCurrentTrack();
        ASSERT_NE (trackA, nullptr);

        const bool eject = c.hand == Hand::ejectButton;
        childOf<juce::Button> (w.panel (0), eject ? "eject" : "play").triggerClick();
        const juce::String why = eject ? "ausgeworfen" : "gestoppt";

        if (c.algorithm == 1)
        {
            // Engine 2.0 mixes only what it planned: it hands the decks back and says why.
            ASSERT_TRUE (w.stepUntil ([&] { return !w.autoMix().isEnabled(); }, true));
            const auto reason = "AutoMix-Engine 2.0: Das laufende Deck wurde " + why;
            EXPECT_EQ (w.autoMix().getStopReason(), reason);
            EXPECT_EQ (w.log.count ("[AutoMix] Laufendes Deck 1 " + why + " -> AutoMix aus"), 1);
            EXPECT_EQ (w.log.count ("[AutoMix] AUS: " + reason), 1);
            continue;
        }

        // The classic engine starts the next track on deck 2 at full level, as no mix.
        ASSERT_TRUE (w.stepUntil (
            [&]
            {
                return w.autoMix().getState() == AutoMixEngine::running &&
                       w.autoMix().getCurrentDeck() == 1 && w.deck (1).getState() == Deck::State::Playing;
            },
            true));
        EXPECT_TRUE (w.autoMix().isEnabled());
        EXPECT_EQ (
            w.log.count ("[AutoMix] Laufendes Deck 1 " + why + juce::String::fromUTF8 (" -> nächster Track")),
            1);
        const auto trackB = w.deck (1).getCurrentTrack();
        ASSERT_NE (trackB, nullptr);
        EXPECT_GT (trackB->trackId, 0);
        EXPECT_NE (trackB->trackId, trackA->trackId);
        auto& stripB = w.engine().getChannelStrip (1);
        for (auto* v : { &stripB.volume, &stripB.eqLow, &stripB.eqMid, &stripB.eqHigh })
            EXPECT_EQ (v->load(), 1.0f);
        for (int i = 0; i < 10; ++i)
            w.step (true);
        EXPECT_EQ (w.deck (1).getState(), Deck::State::Playing) << "deck 2 plays on";
        EXPECT_EQ (w.autoMix().getCurrentDeck(), 1);
        EXPECT_EQ (w.log.count ("[AutoMix] OUTCOME"), 0) << "no outcome recorded";
        const auto& stats = w.autoMix().getOutcomeStats();
        EXPECT_EQ (std::accumulate (stats.total.begin(), stats.total.end(), 0), 0);
    }
}

TEST (MainAutoMixDeck, ATrackTheDjLoadsOverAnAutoMixDeckPlaysOnAndTheNextMixStartsFromIt)
{
    enum class Where
    {
        playingDeck,         // between mixes, over the playing deck
        playingDeckCuedNext, // the same, with the track AutoMix has cued on the other deck
        incomingDeck,        // mid-mix, over the incoming deck
        outgoingDeck,        // mid-mix, over the outgoing deck
        questionOverTheEnd   // mid-mix on the incoming deck, answered after the mix's end
    };
    struct Case
    {
        const char* name;
        int algorithm;
        Where where;
    };
    const Case cases[] = {
        { "1.0, playing deck", 0, Where::playingDeck },
        { "2.0, playing deck", 1, Where::playingDeck },
        { "1.0, playing deck, the cued track", 0, Where::playingDeckCuedNext },
        { "1.0, incoming deck mid-mix", 0, Where::incomingDeck },
        { "1.0, outgoing deck mid-mix", 0, Where::outgoingDeck },
        { "1.0, question open over the end of the mix", 0, Where::questionOverTheEnd },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BlendModeSetting equaliser (1);
        settings::automixAlgorithm = c.algorithm;
        // Tracks long enough that the next mix is not due at once when one starts from its top.
        AutoMixWindow w ("hand-load-" + juce::String ((int)c.where) + juce::String (c.algorithm), false, 4,
                         longTrackSeconds);
        const bool midMix = c.where == Where::incomingDeck || c.where == Where::outgoingDeck ||
                            c.where == Where::questionOverTheEnd;
        w.useTestClock();
        // Mid-mix the outgoing track is near its end, so the mix runs on the clock (loop assist).
        w.startAutoMix (midMix ? 0.9 : 0.4);
        ASSERT_TRUE (w.stepUntil ([&] { return w.autoMix().isNextReady(); }, true));
        ASSERT_GT (w.trackIdOn (1), 0);

        const int target = c.where == Where::outgoingDeck || !midMix ? 0 : 1;
        if (midMix)
        {
            w.autoMix().startTransition (16);
            ASSERT_EQ (w.autoMix().getState(), AutoMixEngine::transitionRunning);
            for (int i = 0; i < 10; ++i)
                w.step (true);
            ASSERT_EQ (w.deck (1).getState(), Deck::State::Playing);
        }
        else
        {
            // A pitch left from syncing another track, which the DJ's track must not keep.
            w.deck (0).setTempoRatio (0.892);
        }
        // The DJ's track: one on no deck, or the one AutoMix has cued.
        juce::File mine;
        for (const auto& f : w.files)
            if (f != w.deck (0).getCurrentTrack()->file && f != w.deck (1).getCurrentTrack()->file)
                mine = f;
        if (c.where == Where::playingDeckCuedNext)
            mine = w.deck (1).getCurrentTrack()->file;

        if (c.where == Where::questionOverTheEnd)
        {
            w.loadByHand (1, mine, false);
            ASSERT_NE (AutoMixWindow::question(), nullptr) << "deck 2 plays, so the menu asks first";
            // The mix runs to its end (the clock runs past its 16 bars) under the open question.
            for (int i = 0; i < 40; ++i)
            {
                w.clockMs += 1000.0;
                w.step (true);
            }
            EXPECT_EQ (w.autoMix().getCurrentDeck(), 0) << "no hand-over under the open question";
            AutoMixWindow::answerQuestion ("Ja");
        }
        else
        {
            w.loadByHand (target, mine);
        }

        // The DJ's track plays on its deck at the master tempo with key lock, as the master.
        ASSERT_TRUE (w.stepUntil (
            [&]
            {
                const auto t = w.deck (target).getCurrentTrack();
                // The mix runs to its end on the clock once both decks play.
                if (midMix && w.autoMix().getState() == AutoMixEngine::transitionRunning &&
                    w.deck (0).getState() == Deck::State::Playing &&
                    w.deck (1).getState() == Deck::State::Playing)
                    w.clockMs += 1000.0;
                return t != nullptr && t->file == mine &&
                       w.deck (target).getState() == Deck::State::Playing &&
                       w.deck (target).published.position.load() > 0.1 &&
                       w.autoMix().getState() == AutoMixEngine::running &&
                       w.autoMix().getCurrentDeck() == target;
            },
            true));
        const auto mineId = w.trackIdOn (target);
        const int generation = w.deck (target).getLoadGeneration();
        EXPECT_NEAR (w.deck (target).controls.tempoRatioInput.load(), AutoMixEngine::defaultMasterBpm / 120.0,
                     1e-6);
        EXPECT_TRUE (w.deck (target).controls.keyLock.load());
        // Two seconds on: AutoMix loads nothing over it, plays it nowhere else, and the master
        // never falls silent.
        std::vector<float> heard;
        w.heard = &heard;
        for (int i = 0; i < 60; ++i)
        {
            w.step (true);
            ASSERT_EQ (w.deck (target).getLoadGeneration(), generation) << "a load over the DJ's track";
            EXPECT_NE (w.trackIdOn (1 - target), mineId) << "the DJ's track on both decks";
        }
        size_t run = 0, longestSilence = 0;
        for (auto v : heard)
        {
            run = v == 0.0f ? run + 1 : 0;
            longestSilence = std::max (longestSilence, run);
        }
        EXPECT_LT (longestSilence, 44u) << "samples of digital silence in a row";
        EXPECT_TRUE (w.autoMix().isEnabled());
        EXPECT_EQ (w.deck (target).getState(), Deck::State::Playing);
        EXPECT_EQ (w.log.count ("Laufendes Deck " + juce::String (target + 1) + " gestoppt"), 0);

        // The next mix starts from the DJ's track, into another one.
        w.heard = nullptr;
        ASSERT_TRUE (w.stepUntil ([&] { return w.autoMix().isNextReady(); }, true));
        EXPECT_NE (w.trackIdOn (1 - target), mineId);
        w.autoMix().startTransition (16);
        EXPECT_EQ (w.autoMix().getState(), AutoMixEngine::transitionRunning);
        EXPECT_EQ (w.autoMix().getCurrentDeck(), target);
        EXPECT_EQ (w.trackIdOn (target), mineId);
    }
}

TEST (MainAutoMixDeck, ALoadOverThePlayingDeckPlaysTheOldTrackUntilTheNewOneFadesInWithoutSilence)
{
    struct Case
    {
        bool autoMix;
        bool keyLock;
        int period;
    };
    std::vector<Case> cases;
    for (const bool autoMix : { false, true })
        for (const bool keyLock : { false, true })
            for (const int period : { 256, 2048 })
                cases.push_back ({ autoMix, keyLock, period });

    const auto fadeSamples =
        (size_t)std::lround (DeckOutputGate::gateSeconds * apptest::HandDrivenDevice::sampleRate);
    for (const auto& c : cases)
    {
        const auto name = juce::String (c.autoMix ? "automix" : "by-hand") + (c.keyLock ? "-keylock" : "") +
                          "-" + juce::String (c.period);
        SCOPED_TRACE (name.toStdString());
        BlendModeSetting equaliser (1);
        settings::automixAlgorithm = 0;
        AutoMixWindow w ("swap-" + name, false, 3, longTrackSeconds, c.period,
                         AutoMixWindow::Material::chords);
        w.useTestClock();
        auto& a = w.deck (0);
        if (c.autoMix)
        {
            w.startAutoMix (0.2);
        }
        else
        {
            a.seekNormalised (0.2);
            a.togglePlay();
            w.render (4);
            ASSERT_EQ (a.getState(), Deck::State::Playing);
        }
        // Off the track's own tempo, so that key lock runs the stretcher.
        a.controls.keyLock = c.keyLock;
        a.setTempoRatio (1.04);
        for (int i = 0; i < 10; ++i)
            w.step (true);
        ASSERT_EQ (a.isStretching(), c.keyLock);

        const auto mine = w.files[2];
        ASSERT_NE (a.getCurrentTrack()->file, mine);
        std::vector<float> heard, left;
        w.heard = &heard;
        w.heardLeft = &left;
        w.loadByHand (0, mine);
        ASSERT_TRUE (w.stepUntil (
            [&]
            {
                const auto t = a.getCurrentTrack();
                return t != nullptr && t->file == mine && a.getState() == Deck::State::Playing &&
                       a.published.position.load() > 1.0;
            },
            true));
        for (int i = 0; i < 10; ++i)
            w.step (true);
        w.heard = w.heardLeft = nullptr;
        EXPECT_EQ (a.getState(), Deck::State::Playing);
        EXPECT_EQ (w.autoMix().isEnabled(), c.autoMix);

        size_t run = 0, longestSilence = 0;
        for (const auto v : heard)
        {
            run = v == 0.0f ? run + 1 : 0;
            longestSilence = std::max (longestSilence, run);
        }
        EXPECT_LE (longestSilence, fadeSamples) << "samples of digital silence in a row";

        // The chords move at most 0.03 from one sample to the next; a cut steps by up to 0.6.
        kelvotest::ClickDetector detector (apptest::HandDrivenDevice::sampleRate, 0.05f, 3.0f);
        detector.feed (left.data(), (int)left.size());
        for (const auto& click : detector.clicks())
            ADD_FAILURE() << "click of " << click.step << " after steps of at most " << click.preceding
                          << " at " << click.sample / apptest::HandDrivenDevice::sampleRate << " s";
    }
}

TEST (MainAutoMixDeck, AnIncomingTrackTheDjThrowsOutIsNotChosenAgainWhileOthersAreLeft)
{
    for (const bool eject : { true, false })
    {
        SCOPED_TRACE (eject ? "eject button" : "play button (stop)");
        BlendModeSetting equaliser (1);
        settings::automixAlgorithm = 0;
        // Deck 1's track and three never played.
        AutoMixWindow w (juce::String ("thrown-out-") + (eject ? "e" : "s"), false, 4);
        w.useTestClock();
        w.startAutoMix (0.3);
        std::vector<std::int64_t> thrownOut;
        for (int round = 0; round < 4; ++round)
        {
            SCOPED_TRACE (round);
            // The clock runs ahead, so that the next choice does not wait its interval.
            ASSERT_TRUE (w.stepUntil (
                [&]
                {
                    w.clockMs += 500.0;
                    return w.autoMix().isNextReady() && w.trackIdOn (1) > 0;
                },
                true));
            const auto incoming = w.trackIdOn (1);
            if (round < 3)
                EXPECT_EQ (std::count (thrownOut.begin(), thrownOut.end(), incoming), 0)
                    << "a thrown-out track came back while another was left";
            else
                EXPECT_EQ (std::count (thrownOut.begin(), thrownOut.end(), incoming), 1)
                    << "with nothing else left a thrown-out one comes again";
            if (round == 3)
                break;
            w.autoMix().startTransition (16);
            for (int i = 0; i < 10; ++i)
                w.step (true);
            ASSERT_EQ (w.deck (1).getState(), Deck::State::Playing);
            childOf<juce::Button> (w.panel (1), eject ? "eject" : "play").triggerClick();
            thrownOut.push_back (incoming);
            ASSERT_TRUE (w.stepUntil (
                [&] { return w.autoMix().getState() != AutoMixEngine::transitionRunning; }, true));
            ASSERT_EQ (w.autoMix().getCurrentDeck(), 0);
        }
    }
}

TEST (MainAutoMixDeck, AStemBlendHandsTheIncomingVocalsOverWithoutAStepAtItsEnd)
{
    // Stems whose vocal stem is the whole track (the separator's lot with chords and no voice):
    // the outgoing vocals leave in the first half, the incoming ones must be up by the end of
    // the blend, not jump there when the hand-over switches the stem mix off.
    BlendModeSetting autoBlend (0);
    settings::automixAlgorithm = 0;
    AutoMixWindow w ("stem-vocals", true);
    w.useTestClock();
    w.startAutoMix();
    ASSERT_TRUE (w.stepUntil (
        [&] {
            return w.autoMix().isNextReady() && w.autoMix().areStemsReady (0) &&
                   w.autoMix().areStemsReady (1);
        },
        true));
    w.engine().peakLoad.store (0.0);
    w.autoMix().startTransition (16);
    ASSERT_TRUE (w.autoMix().isStemTransition());
    ASSERT_TRUE (w.autoMix().isLoopAssistActive() || w.autoMix().getTransitionPlan().loopAssist)
        << "the blend runs on the clock";

    // What deck 2 sounds with, step by step: its vocal stem while the stem mix runs, the whole
    // track (1) once it is off.
    auto incomingVocals = [&]
    {
        auto& b = w.deck (1);
        return b.stemControls.mixOn.load() ? b.stemControls.gains[0].load() : 1.0f;
    };
    float last = incomingVocals(), largestStep = 0.0f;
    const double barMs = 240000.0 / 120.0 / (AutoMixEngine::defaultMasterBpm / 120.0);
    while (w.autoMix().getState() == AutoMixEngine::transitionRunning)
    {
        w.clockMs += barMs / 8.0;
        w.step (false);
        const float now = incomingVocals();
        largestStep = std::max (largestStep, std::abs (now - last));
        last = now;
    }
    EXPECT_EQ (last, 1.0f);
    EXPECT_LT (largestStep, 0.25f) << "deck 2's vocals jumped";
}
