// The AutoMix source dialog on a real main component under Xvfb: what it offers, what Start
// stores and starts, and a cancelled folder choice.

#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "app/tests/PaintedTexts.h"
#include "audio/AudioEngine.h"
#include "automix/AutoMixEngine.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "testing/PeerEvents.h"
#include "testing/TestAudioDevice.h"
#include "ui/waveform/StatusBar.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>

using apptest::SettingsFolder;

namespace
{
// Upper limit in milliseconds, 20 seconds, for waits that give no limit of their own. A wait ends
// as soon as its condition holds, so a passing run rarely comes near it.
constexpr int waitMs = 20000;

// Keeps the message loop running while it waits, because answers from the component and its
// library arrive there; a plain sleep would block the very callbacks being waited for. False means
// the time ran out, so callers check the result.
bool waitFor (const std::function<bool()>& predicate, int timeoutMs = waitMs)
{
    return kelvotest::runMessageLoopUntil (predicate, timeoutMs);
}

using apptest::quickAnalysis;

// Holds one main component from a loaded library to a finished shutdown. It keeps only a reference
// to the settings folder, so each test declares that folder before its Main and thereby destroys
// it afterwards.
struct Main
{
    explicit Main (SettingsFolder& s) : settings (s)
    {
        MainComponent::Options options;
        options.analyser = &quickAnalysis;
        options.commandLine = juce::String();
        main = std::make_unique<MainComponent> (settings.get(), std::move (options));
        // EXPECT and not ASSERT, since a constructor cannot return early through gtest's fatal
        // checks. After a timeout the test goes on with a library that is not ready, and the
        // failure is already recorded.
        EXPECT_TRUE (waitFor ([&] { return main->isLibraryReady(); }));
    }

    ~Main()
    {
        // The shutdown reports back through a callback, so the component may be destroyed only
        // after the wait. The callback writes to this local by reference, which is another reason
        // to wait here.
        bool done = false;
        main->requestShutdown ([&] { done = true; });
        EXPECT_TRUE (waitFor ([&] { return done; }));
        main.reset();
    }

    // Three DJ sets of one track each; their ids in order.
    std::vector<juce::int64> makePlaylists()
    {
        // Loading the file into deck 2 is how the helper obtains a track id: the id is read from
        // the deck's current track once the load has arrived.
        const auto file =
            apptest::writeWav (kelvotest::freshFolder ("automix-dialog").getChildFile ("t.wav"), 4.0);
        main->getLibraryService()->loadIntoDeck (2, file, 0);
        auto& deck = main->getAudioEngine()->getDeck (2);
        EXPECT_TRUE (waitFor ([&] { return deck.getCurrentTrack() != nullptr; }));
        // The deck can still be empty if the wait above timed out. An id of 0 then avoids a null
        // access, and the recorded failure tells the story.
        const auto trackId = deck.getCurrentTrack() != nullptr ? deck.getCurrentTrack()->trackId : 0;
        std::vector<juce::int64> ids;
        for (const char* name : { "Eins", "Zwei", "Drei" })
        {
            // 0 means that the library has not answered yet. Waiting inside the loop keeps this
            // local alive for the callback and puts the ids in the order of the names, so ids[1]
            // belongs to "Zwei".
            juce::int64 id = 0;
            main->getLibraryService()->createPlaylistWithTracks (name, { trackId },
                                                                 [&] (juce::int64 v) { id = v; });
            EXPECT_TRUE (waitFor ([&] { return id != 0; }));
            ids.push_back (id);
        }
        return ids;
    }

    // Opens the dialog without a click on the button, which is why the button is switched on by
    // hand first: the later checks that it is off again would otherwise prove nothing. Returns
    // null if no dialog appears in time, so callers assert on the result.
    juce::AlertWindow* openDialog()
    {
        main->getStatusBar()->setAutoMixOn (true);
        main->promptAutoMixSource();
        EXPECT_TRUE (waitFor ([&] { return main->getAutoMixDialog() != nullptr; }));
        return main->getAutoMixDialog();
    }

    SettingsFolder& settings;
    std::unique_ptr<MainComponent> main;
};

// Selects by zero-based position and without a notification. Change listeners do not run, so the
// test relies on the dialog reading its boxes when it closes. The named box must exist; the
// pointer is used unchecked.
void select (juce::AlertWindow& dialog, const char* combo, int index)
{
    dialog.getComboBoxComponent (combo)->setSelectedItemIndex (index, juce::dontSendNotification);
}

// These settings are globals that outlive a test, so a choice made in one would leak into the
// next. Doing the reset in a destructor covers an ASSERT that leaves the test early. Declared
// before Main, it runs after the component has shut down.
struct AutomixSettingsReset
{
    ~AutomixSettingsReset()
    {
        settings::automixAlgorithm = settings::builtin::automixAlgorithm;
        settings::automixPlanDramaturgy = settings::builtin::automixPlanDramaturgy;
        settings::automixPlanVariant = settings::builtin::automixPlanVariant;
        settings::automixPlanBpmMin = settings::builtin::automixPlanBpmMin;
        settings::automixPlanBpmMax = settings::builtin::automixPlanBpmMax;
    }
};
} // namespace

TEST (AutoMixDialog, AThirdPlaylistStartsAutoMixWithItsIdAndStoresTheChoices)
{
    AutomixSettingsReset reset;
    SettingsFolder settings ("automix-dialog-start");
    // The sets' one track has no trusted downbeat, so PhraseMix finds nothing to play and
    // AutoMix hands the decks back right after its start: the start is taken from the engine's
    // change report, since polling may miss it.
    std::optional<juce::int64> startedWith;
    // Declared after startedWith on purpose: the handler installed below writes to that variable
    // by reference and may still be called while Main shuts the component down.
    Main m (settings);
    auto* am = m.main->getAutoMixEngine();
    // Wraps the handler that is already installed. The capture copies the old one into report
    // before the assignment replaces it, and calling it at the end keeps the component informed.
    // Only the first report with AutoMix enabled is recorded, so later changes cannot overwrite
    // the id.
    am->onChange = [am, &startedWith, report = am->onChange]
    {
        if (am->isEnabled() && !startedWith.has_value())
            startedWith = am->getSourcePlaylistId();
        report();
    };
    const auto ids = m.makePlaylists();
    // Stored values outside their ranges show clamped.
    settings::automixPlanVariant = 7;
    settings::automixPlanDramaturgy = 9;
    settings::automixPlanBpmMax = 0.0;
    auto* dialog = m.openDialog();
    ASSERT_NE (dialog, nullptr);

    auto* src = dialog->getComboBoxComponent ("src");
    // Five entries: the whole library at 0, the three playlists at 1 to 3 and the folder choice at
    // 4.
    ASSERT_EQ (src->getNumItems(), 5);
    EXPECT_EQ (src->getItemText (0), "Gesamte Bibliothek");
    // The library's list order: the third entry names the playlist that must be used.
    const auto third = src->getItemText (3);
    ASSERT_TRUE (third.startsWith ("Playlist: ")) << third;
    const juce::StringArray names{ "Eins", "Zwei", "Drei" };
    // The list need not follow the order of creation, so the id is looked up by name. If the entry
    // reads "Playlist: Zwei", the part after ": " is "Zwei", thirdIndex is 1 and ids[1] is the id
    // AutoMix must receive.
    const int thirdIndex = names.indexOf (third.fromFirstOccurrenceOf (": ", false, false));
    ASSERT_GE (thirdIndex, 0);
    EXPECT_EQ (src->getItemText (4), juce::String::fromUTF8 ("Ordner wählen…"));
    EXPECT_EQ (src->getSelectedItemIndex(), 0);
    EXPECT_EQ (dialog->getComboBoxComponent ("variant")->getText(), "Kreativ");
    EXPECT_EQ (dialog->getComboBoxComponent ("dram")->getText(), "Harmonische Reise");
    // A stored upper limit of 0.0 shows as an empty field. The next test checks the way back,
    // where an empty field is stored as 0.0.
    EXPECT_TRUE (dialog->getTextEditor ("bpmMax")->getText().isEmpty());
    EXPECT_TRUE (dialog->isOnDesktop());
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_TRUE (area.contains (dialog->getScreenBounds()));

    select (*dialog, "src", 3);
    select (*dialog, "algorithm", 1);
    // The stored dramaturgy is one less than the position in the box: position 5 is expected as 4
    // below, and position 0 as -1 in the next test. The variant is stored as its position, so 1
    // stays 1.
    select (*dialog, "dram", 5);
    select (*dialog, "variant", 1);
    // A negative limit must come out as 0.0, while the upper one is taken as typed, fraction
    // included.
    dialog->getTextEditor ("bpmMin")->setText ("-20");
    dialog->getTextEditor ("bpmMax")->setText ("128.5");
    // Result 1 stands for Start, 0 for cancelling. The dialog pointer is not used after this, as
    // the window is on its way out.
    dialog->exitModalState (1);

    // Waits for the start and for the stop that follows it. Checking the button after the start
    // alone could still find it on.
    ASSERT_TRUE (waitFor ([&] { return startedWith.has_value() && !am->isEnabled(); }));
    EXPECT_EQ (*startedWith, ids[(size_t)thirdIndex]);
    EXPECT_FALSE (m.main->getStatusBar()->isAutoMixOn());
    // The source, algorithm and plan options stay readable after AutoMix has switched itself off,
    // which is what lets these checks run so late.
    EXPECT_EQ (am->getSourcePlaylistId(), ids[(size_t)thirdIndex]);
    EXPECT_TRUE (am->getSourceFolder().isEmpty());
    EXPECT_EQ (am->getAlgorithm(), 1);
    EXPECT_TRUE (am->planOptions.enabled);
    EXPECT_EQ (am->planOptions.curveShape, 4);
    EXPECT_EQ (am->planOptions.character, 1);
    EXPECT_EQ (am->planOptions.bpmMin, 0.0);
    EXPECT_EQ (am->planOptions.bpmMax, 128.5);
    // The test touches no control for these two; they are the values a start from the dialog
    // leaves in the plan.
    EXPECT_EQ (am->planOptions.startEndBpm, 0.0);
    EXPECT_EQ (am->planOptions.minutes, 180.0);
    auto& user = settings.user();
    // The fallback -9 is a value that no choice here produces, so a key that was never written
    // fails the check. -1 would not do, since it is a valid stored dramaturgy.
    EXPECT_EQ (user.getIntValue ("automixAlgorithm", -9), 1);
    EXPECT_EQ (user.getIntValue ("automixPlanDramaturgy", -9), 4);
    EXPECT_EQ (user.getIntValue ("automixPlanVariant", -9), 1);
    EXPECT_EQ (user.getDoubleValue ("automixPlanBpmMin", -9.0), 0.0);
    EXPECT_EQ (user.getDoubleValue ("automixPlanBpmMax", -9.0), 128.5);
    am->setEnabled (false);
}

// Three rounds on the same component: Start with the folder choice cancelled, Start with a folder
// chosen, and the dialog itself cancelled.
TEST (AutoMixDialog, ACancelledFolderChoiceLeavesAutoMixAndTheButtonOffButKeepsTheValues)
{
    AutomixSettingsReset reset;
    SettingsFolder settings ("automix-dialog-folder");
    Main m (settings);
    bool asked = false;
    // Stands in for the folder chooser and answers within the call. An empty File means that the
    // user chose nothing; asked proves that the dialog got as far as asking.
    m.main->chooseAutoMixFolder = [&] (std::function<void (const juce::File&)> answer)
    {
        asked = true;
        answer (juce::File());
    };
    auto* dialog = m.openDialog();
    ASSERT_NE (dialog, nullptr);
    auto* src = dialog->getComboBoxComponent ("src");
    ASSERT_EQ (src->getNumItems(), 2); // no playlists: the library and the folder
    select (*dialog, "src", 1);
    select (*dialog, "dram", 0);
    select (*dialog, "variant", 2);
    dialog->getTextEditor ("bpmMax")->setText ("");
    dialog->exitModalState (1);

    ASSERT_TRUE (waitFor ([&] { return asked; }));
    EXPECT_FALSE (m.main->getAutoMixEngine()->isEnabled());
    EXPECT_FALSE (m.main->getStatusBar()->isAutoMixOn());
    EXPECT_FALSE (m.main->getAutoMixEngine()->planOptions.enabled);
    // The choices are stored although AutoMix did not start, so the next dialog can offer them
    // again.
    EXPECT_EQ (settings.user().getIntValue ("automixPlanDramaturgy", -9), -1);
    EXPECT_EQ (settings.user().getIntValue ("automixPlanVariant", -9), 2);
    EXPECT_EQ (settings.user().getDoubleValue ("automixPlanBpmMax", -9.0), 0.0);

    // A chosen folder starts AutoMix from it; cancelling the dialog only turns the button off.
    const auto folder = kelvotest::freshFolder ("automix-folder");
    m.main->chooseAutoMixFolder = [&] (std::function<void (const juce::File&)> answer) { answer (folder); };
    dialog = m.openDialog();
    ASSERT_NE (dialog, nullptr);
    select (*dialog, "src", 1);
    dialog->exitModalState (1);
    // The folder is empty, and a source without audio files switches AutoMix off again, as a case
    // of the next test shows. Waiting for the source avoids depending on a short enabled phase.
    ASSERT_TRUE (waitFor ([&] { return m.main->getAutoMixEngine()->getSourceFolder().isNotEmpty(); }));
    EXPECT_EQ (m.main->getAutoMixEngine()->getSourceFolder(), folder.getFullPathName());
    // 0 means no playlist: a folder source and a playlist source exclude each other, the reverse
    // of the check in the first test.
    EXPECT_EQ (m.main->getAutoMixEngine()->getSourcePlaylistId(), 0);
    m.main->getAutoMixEngine()->setEnabled (false);

    dialog = m.openDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->exitModalState (0);
    ASSERT_TRUE (waitFor ([&] { return !m.main->getStatusBar()->isAutoMixOn(); }));
    EXPECT_FALSE (m.main->getAutoMixEngine()->isEnabled());
}

// Root reads every file whatever its mode: while this lives, the threads started from here on
// do not override the read permission (the calling thread drops the two capabilities).
struct ScopedReadPermissions
{
    ScopedReadPermissions()
    {
        // Without root there is nothing to drop, and without the saved state there would be
        // nothing to restore. In both cases active stays false and the destructor does nothing.
        if (::geteuid() != 0 || ::syscall (SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
        // Clears only the effective bits. The permitted set stays as it was, which is what allows
        // the destructor to raise the capabilities again. They are numbers 1 and 2, so the mask is
        // 2 | 4 = 6 and lies in the first of the two words.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active = ::syscall (SYS_capset, &header, reduced) == 0;
    }
    ~ScopedReadPermissions()
    {
        // The call acts on the calling thread, so the object must be destroyed on the thread that
        // created it.
        if (active)
            ::syscall (SYS_capset, &header, saved);
    }
    // A pid of 0 addresses the calling thread.
    __user_cap_header_struct header{ _LINUX_CAPABILITY_VERSION_3, 0 };
    // Version 3 of the interface spreads its 64 capability bits over two structures, so the kernel
    // fills and reads both elements.
    __user_cap_data_struct saved[2]{};
    bool active = false;
};

TEST (AutoMixDialog, AChosenFolderIsImportedAndPlayedOrAutoMixSaysWhyNot)
{
    // One run of the loop below, with a component of its own. An unreadable case also needs
    // withAudio, because the chmod expects "Only Track.wav" to exist.
    struct Case
    {
        const char* name;
        bool withAudio;
        int algorithm;
        const char* reason;      // empty: AutoMix plays the folder's track
        bool unreadable = false; // two WAVs the user may not read
    };
    const Case cases[] = {
        { "a track the library does not hold yet", true, 0, "" },
        { "no audio file", false, 0, "Der gewählte Ordner enthält keine Audiodateien" },
        // The quick analysis finds no downbeat: engine 2.0 has no track it may mix.
        { "engine 2.0 and a track without a sure downbeat", true, 1,
          "AutoMix-Engine 2.0 mischt nur Tracks, deren Takt-Eins die Analyse sicher erkennt "
          "(Downbeat-Konfidenz ab 0,5), und kein Track der Quelle erreicht das. Engine 1.0 mischt sie." },
        // The import's reason, not "format not supported", follows on the screen.
        { "two WAVs the user may not read", true, 0,
          "Die Dateien des Ordners ließen sich nicht in die Bibliothek importieren", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Filled before Main is built, since threads inherit the capabilities at their creation:
        // an import thread started earlier would still read the files. Being declared first, it is
        // also released last, after Main is gone.
        std::optional<ScopedReadPermissions> permissions;
        if (c.unreadable)
            permissions.emplace();
        AutomixSettingsReset reset;
        SettingsFolder settings (juce::String ("automix-folder-source-") + juce::String (c.algorithm) +
                                 (c.withAudio ? "a" : "n"));
        apptest::LogLines log;
        Main m (settings);
        auto& engine = *m.main->getAudioEngine();
        // Audio moves only when the test calls render(). The device is destroyed before Main, so
        // the engine is told that it has stopped at the end of the loop body.
        apptest::HandDrivenDevice device;
        engine.audioDeviceAboutToStart (&device);

        const auto folder = kelvotest::freshFolder (juce::String ("automix-source-") +
                                                    (c.withAudio ? "a" : "n") + juce::String (c.algorithm));
        // Present in every case: the folder without audio is thus not simply empty, and the count
        // of files to import below must leave this one out.
        folder.getChildFile ("notes.txt").replaceWithText ("not music");
        const auto track = folder.getChildFile ("Only Track.wav");
        if (c.withAudio)
            apptest::writeWav (track, 6.0);
        if (c.unreadable)
        {
            apptest::writeWav (folder.getChildFile ("Second Track.wav"), 6.0);
            for (const auto& name : { "Only Track.wav", "Second Track.wav" })
                ASSERT_EQ (::chmod (folder.getChildFile (name).getFullPathName().toRawUTF8(), 0), 0);
            // Proves that the mode really blocks reading in this process. If the open succeeded,
            // the import would too, and the case would test nothing.
            const int fd = ::open (track.getFullPathName().toRawUTF8(), O_RDONLY);
            if (fd >= 0)
                ::close (fd);
            ASSERT_LT (fd, 0) << "the file stays readable here; the case would not be exercised";
        }
        m.main->chooseAutoMixFolder = [&] (std::function<void (const juce::File&)> answer)
        { answer (folder); };
        auto* dialog = m.openDialog();
        ASSERT_NE (dialog, nullptr);
        // The library has no playlists here, so position 1 is the folder choice.
        select (*dialog, "src", 1);
        select (*dialog, "algorithm", c.algorithm);
        dialog->exitModalState (1);
        ASSERT_TRUE (waitFor ([&] { return m.main->getAutoMixEngine()->getSourceFolder().isNotEmpty(); }));

        auto* am = m.main->getAutoMixEngine();
        auto& deck = engine.getDeck (0);
        if (juce::String (c.reason).isEmpty())
        {
            EXPECT_TRUE (waitFor (
                [&]
                {
                    // Nothing else drives the audio, so each poll renders one block. A trackId
                    // above 0 shows that the file was imported, not merely loaded from its path.
                    device.render (engine, 1);
                    const auto t = deck.getCurrentTrack();
                    return t != nullptr && t->file == track && t->trackId > 0 &&
                           deck.getState() == Deck::State::Playing;
                }));
            EXPECT_TRUE (am->isEnabled());
            EXPECT_EQ (log.count ("[AutoMix] Ordner-Quelle: 1 Dateien nicht in der Bibliothek -> Import"), 1);
            EXPECT_TRUE (m.main->getStatusBar()->getNotice().isEmpty());
        }
        else
        {
            const auto reason = juce::String::fromUTF8 (c.reason);
            // The detail is kept apart from the stop reason: getStopReason() must return the bare
            // sentence, while the log line and the notice carry both.
            const juce::String detail = c.unreadable ? ": Lesen verweigert (keine Leseberechtigung)" : "";
            ASSERT_TRUE (waitFor ([&] { return !am->isEnabled(); }));
            EXPECT_EQ (am->getStopReason(), reason);
            EXPECT_EQ (log.count ("[AutoMix] AUS: " + reason + detail), 1);
            EXPECT_EQ (m.main->getStatusBar()->getNotice(), "AutoMix: " + reason + detail);
            if (c.unreadable)
                EXPECT_EQ (log.count ("(Lesen verweigert (keine Leseberechtigung))"), 2)
                    << "both files, in the log";
            EXPECT_FALSE (m.main->getStatusBar()->isAutoMixOn());
        }
        // AutoMix goes off before the deck is stopped, so it no longer controls the decks during
        // the clean-up.
        am->setEnabled (false);
        // A playing deck would make the quit ask first.
        if (deck.getState() == Deck::State::Playing)
            deck.togglePlay();
        // The deck gets no further audio blocks unless the test renders them, so these let the
        // stop take effect before the device goes away.
        device.render (engine, 16);
        engine.audioDeviceStopped();
        // HasFailure() covers the whole test so far, so after one failed case the logs of the
        // following cases are printed too.
        if (::testing::Test::HasFailure())
            for (const auto& line : log.lines())
                std::printf ("log: %s\n", line.toRawUTF8());
    }
}

// The header says why engine 2.0 cannot start; at the small window sizes the sentence is longer
// than its place, and hovering it shows it whole, also after a switch of the language, which
// builds the panels anew.
TEST (AutoMixDialog, TheRefusalOfEngine20ReadsWholeInTheHeaderAtTheSmallWindowSizes)
{
    AutomixSettingsReset reset;
    SettingsFolder settings ("automix-refusal-header");
    Main m (settings);
    m.main->setSize (1440, 900);
    m.main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    m.main->setVisible (true);
    m.main->toFront (true);
    auto& engine = *m.main->getAudioEngine();
    ASSERT_NE (kelvotest::openTestDevice (engine.getDeviceManager(), {}), nullptr);
    // One track whose downbeat the analysis is not sure of.
    const auto file = apptest::writeWav (settings.folderPath().getChildFile ("unsure downbeat.wav"), 4.0);
    m.main->getLibraryService()->loadIntoDeck (2, file, 0);
    ASSERT_TRUE (waitFor ([&] { return engine.getDeck (2).getCurrentTrack() != nullptr; }));
    // The load was only needed to bring the track into the library; AutoMix is to find the deck
    // empty.
    engine.getDeck (2).eject();
    // This test opens no dialog, so the algorithm is chosen through the global, before AutoMix is
    // switched on.
    settings::automixAlgorithm = 1;
    auto* am = m.main->getAutoMixEngine();
    am->setEnabled (true);
    // Being off is not enough, since AutoMix is also off before it starts; the stop reason shows
    // that it was refused.
    ASSERT_TRUE (waitFor ([&] { return !am->isEnabled() && am->getStopReason().isNotEmpty(); }));

    struct Size
    {
        int width, height;
    };
    const Size sizes[] = { { 1440, 900 }, { 1280, 800 } };
    // Searches the direct children of the main component and returns null while no tooltip is
    // visible, so it serves both to wait for one and to wait until it is gone.
    const auto tooltipOf = [&]() -> juce::TooltipWindow*
    {
        for (auto* child : m.main->getChildren())
            if (auto* tip = dynamic_cast<juce::TooltipWindow*> (child); tip != nullptr && tip->isVisible())
                return tip;
        return nullptr;
    };
    kelvotest::PeerMouse mouse;
    // The languages whose sentence is longest in its place, and English.
    for (const char* code : { "en", "ru", "th", "fr" })
    {
        SCOPED_TRACE (code);
        Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
        // The panels are rebuilt in several turns of the message loop; before that ends, the
        // status bar could still be replaced.
        ASSERT_TRUE (waitFor ([&] { return !m.main->isBuildingUiInTurns(); }));
        // Composed after the switch, so tr() answers in the new language. The detail is appended
        // as it stands.
        const auto expected = "AutoMix: " + tr (am->getStopReason()) + am->getStopDetail();
        for (const auto& size : sizes)
        {
            SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height));
            m.main->setSize (size.width, size.height);
            // Fetched anew in each round, because a reference kept across a language switch would
            // point to a destroyed panel.
            auto& bar = *m.main->getStatusBar();
            auto& label = bar.getStatusLabel();
            EXPECT_TRUE (waitFor ([&] { return label.getText() == expected; }, 5000))
                << "the header shows '" << label.getText() << "'";

            // Away from the text, then onto it and held there as a user reads.
            mouse.at (bar, { 1, 1 }, {}, 100);
            // The old tooltip must be gone first; otherwise the wait after the hover would accept
            // the one from the previous size or language.
            ASSERT_TRUE (waitFor ([&] { return tooltipOf() == nullptr; }, 5000));
            mouse.at (label, label.getLocalBounds().getCentre(), {}, 100);
            EXPECT_TRUE (waitFor ([&] { return tooltipOf() != nullptr; }, 5000))
                << "no tooltip on the header text";
            auto* tip = tooltipOf();
            // The missing tooltip is already recorded as a failure; going on lets the remaining
            // sizes and languages still be checked.
            if (tip == nullptr)
                continue;
            EXPECT_EQ (tip->getTipFor (label), expected);
            // The tooltip is a child of the main component, so its bounds are in the same
            // coordinates as the component's local bounds.
            EXPECT_TRUE (m.main->getLocalBounds().contains (tip->getBounds())) << tip->getBounds().toString();
            // Read back glyph by glyph, where the reader knows the script: every word is drawn.
            const auto drawn = apptest::paintedRuns (*tip).joinIntoString ("").removeCharacters (" \n");
            // Spaces and line breaks are removed on both sides, since wrapping moves them. U+FFFD
            // marks a glyph that could not be read back; a single one skips this comparison, and
            // the check of getTipFor() above still covers the text.
            if (!drawn.containsChar (0xfffd))
                EXPECT_EQ (drawn, expected.removeCharacters (" \n"));
        }
    }
    // The language belongs to a shared instance and the other tests compare German texts. Waiting
    // for the rebuild keeps Main from shutting down in the middle of it.
    Localisation::instance().setLanguage (Localisation::germanId);
    ASSERT_TRUE (waitFor ([&] { return !m.main->isBuildingUiInTurns(); }));
}
