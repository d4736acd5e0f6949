// The AutoMix page and the behaviour page's first five groups: what the low-resource mode dims,
// the untranslated frame-rate and quality choices, the warning slider, and the revision and hooks
// each change reaches.

#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "ui/settings/tests/SettingsTestTools.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace settingstest;

namespace
{
// Checks what the rows of the AutoMix and behaviour pages write to the process-wide settings and
// which hooks they fire. A test builds a bare panel for one page and finds rows through pageRows
// and rowAs, matching the caption that captionOf reads from a row. Where it changes something, it
// drives the row's own control with a synchronous notification and can read the settings and
// counters right after. Settings, hooks and language outlive a test, so values read at its start
// are stored back at its end, and hooks that capture its local variables are cleared.
juce::String captionOf (juce::Component* c)
{
    if (auto* r = dynamic_cast<SettingsPanel::ToggleRow*> (c))
        return r->caption;
    if (auto* r = dynamic_cast<SettingsPanel::ChoiceRow*> (c))
        return r->caption;
    if (auto* r = dynamic_cast<SettingsPanel::SliderRow*> (c))
        return r->caption;
    // The prefix keeps a header apart from a row with the same words: "Sync" as a row would not
    // match "# Sync" in the dimming table.
    if (auto* h = dynamic_cast<SettingsPanel::GroupHeader*> (c))
        return "# " + h->getCaption();
    // A component that is none of these four kinds gives an empty string, so it cannot be looked
    // up by its caption.
    return {};
}

// Keeps the order of getRows, which the dimming test relies on when it compares by position. The
// pointers are borrowed from the panel and hold only as long as it lives.
std::vector<juce::Component*> pageRows (const SettingsPanel& panel, int page)
{
    std::vector<juce::Component*> found;
    for (const auto& entry : panel.getRows())
        if (entry.page == page)
            found.push_back (entry.component);
    return found;
}

// Returns the first row whose caption and type both match, so a component with the right words but
// another type is passed over. The caption is decoded as UTF-8 because the umlauts take more than
// one byte. A missing row throws, which ends the test with the caption in the message.
template <typename Row>
Row& rowAs (const SettingsPanel& panel, int page, const char* caption)
{
    for (auto* c : pageRows (panel, page))
        if (captionOf (c) == juce::String::fromUTF8 (caption))
            if (auto* r = dynamic_cast<Row*> (c))
                return *r;
    throw std::runtime_error (std::string ("no row ") + caption);
}

// Counts hook calls by name. The lambdas capture this, so the object has to stay where it is until
// its destructor clears them. A name enters the map when its hook fires or when a test reads it
// with [], so comparing the whole map also shows that no other counted hook ran.
struct Hooks
{
    std::map<std::string, int> calls;
    Hooks()
    {
        settings::onAutomixChanged = [this] { ++calls["automix"]; };
        settings::onDeckWarnSecondsChanged = [this] { ++calls["warn"]; };
        settings::onLibraryOverlayChanged = [this] { ++calls["overlay"]; };
        settings::onSyncOffBehaviourChanged = [this] { ++calls["sync"]; };
        settings::onRenderChanged = [this] { ++calls["render"]; };
        settings::onZoomChanged = [this] { ++calls["zoom"]; };
    }
    // Sets the hooks to nullptr whatever they hold by then, so a test that puts its own callback
    // into one of these six after creating Hooks has that one cleared too.
    ~Hooks()
    {
        for (auto* hook : { &settings::onAutomixChanged, &settings::onDeckWarnSecondsChanged,
                            &settings::onLibraryOverlayChanged, &settings::onSyncOffBehaviourChanged,
                            &settings::onRenderChanged, &settings::onZoomChanged })
            *hook = nullptr;
    }
};
} // namespace

// Compares caption and state by position. A row has to be enabled unless the mode is on and its
// table entry is true: "VFX-Bildrate" is off in the first pass and on in the second, "# Sync" is
// on in both.
TEST (SettingsBehaviourPages, LowResourceModeDimsTheLibraryAndPerformanceGroupsOnly)
{
    ProcessValues restore;
    auto panel = barePanel (SettingsPanel::behaviourPage);
    const std::pair<const char*, bool> rows[]{
        // caption, dimmed in the low-resource mode
        { "# Restzeit-Warnung", false },
        { "Warnung ab", false },
        { "# Bibliothek", true },
        { "Beim Hochziehen halbtransparent über die Decks", true },
        { "# Sync", false },
        { "Beim Sync-Aus", false },
        { "# Leistung", true },
        { "OpenGL-Renderer (optional)", true },
        { "VFX-Bildrate", true },
        { "VFX-Renderqualität", true },
        { "Feedback-/Multi-Pass-Shader deckeln", true },
        { "# Waveform-Zoom", false },
        { "Deck-Zoom stufenlos", false },
        { "Beatmatch-Zoom stufenlos", false },
    };
    const auto page = pageRows (*panel, SettingsPanel::behaviourPage);
    // Stops the test before page[i] could run past the end. The page may hold more rows than the
    // table, which lists its beginning.
    ASSERT_GE (page.size(), std::size (rows));
    const bool overlay = settings::libraryOverlayTransparent.load();
    // Low first, then normal, so the second pass shows that the dimmed rows come back.
    for (bool low : { true, false })
    {
        settings::daZoLowResMode.store (low);
        // The flag was stored directly and not through a control, so the panel has to be told to
        // work out its rows again.
        panel->updateRowStates();
        for (size_t i = 0; i < std::size (rows); ++i)
        {
            EXPECT_EQ (captionOf (page[i]), juce::String::fromUTF8 (rows[i].first)) << i;
            EXPECT_EQ (page[i]->isEnabled(), !(low && rows[i].second)) << rows[i].first << " low " << low;
        }
    }
    // Dimming a row must not change the setting behind it.
    EXPECT_EQ (settings::libraryOverlayTransparent.load(), overlay);
}

// The language is set before the panel is built, so the boxes are filled in it. The two choices
// are found by the setting they are bound to, not by caption, which keeps the search independent
// of the language.
TEST (SettingsBehaviourPages, FrameRateAndQualityChoicesStayUntranslated)
{
    auto& localisation = Localisation::instance();
    const int before = localisation.getLanguage();
    for (int language : { Localisation::germanId, 1 })
    {
        localisation.setLanguage (language);
        auto panel = barePanel (SettingsPanel::behaviourPage);
        const auto rows = pageRows (*panel, SettingsPanel::behaviourPage);
        juce::StringArray fps, quality;
        for (auto* c : rows)
            if (auto* choice = dynamic_cast<SettingsPanel::ChoiceRow*> (c))
            {
                if (choice->value == &settings::vfxFpsIdx)
                    for (int i = 0; i < choice->box.getNumItems(); ++i)
                        fps.add (choice->box.getItemText (i));
                if (choice->value == &settings::vfxScaleIdx)
                    for (int i = 0; i < choice->box.getNumItems(); ++i)
                        quality.add (choice->box.getItemText (i));
            }
        EXPECT_EQ (fps, juce::StringArray ({ "30 fps", "45 fps", "60 fps" })) << language;
        // The quality's words are translated (English "100 % (sharp)"), the figures not.
        juce::StringArray expected;
        expected.add (tr ("100 % (scharf)"));
        expected.add ("75 %");
        expected.add (tr ("50 % (sparsam)"));
        EXPECT_EQ (quality, expected) << language;
        // The expected words come from tr as well, so a missing translation would look the same on
        // both sides. This check catches that for the language that is not German.
        if (language != Localisation::germanId)
            EXPECT_NE (quality[0], "100 % (scharf)");
    }
    localisation.setLanguage (before);
}

TEST (SettingsBehaviourPages, WarningSliderMovesInWholeSecondsFrom5To120)
{
    ProcessValues restore;
    const double before = settings::deckWarnSeconds.load();
    Hooks hooks;
    auto panel = barePanel (SettingsPanel::behaviourPage);
    auto& slider = rowAs<SettingsPanel::SliderRow> (*panel, 11, "Warnung ab").slider;
    EXPECT_DOUBLE_EQ (slider.getMinimum(), 5.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 120.0);
    // The new value has to land on another whole second than the stored one, or the slider sends
    // no change. From 45 it takes 60.4, which snaps to 60; from anything else it takes 45.4, which
    // snaps to 45.
    slider.setValue (settings::deckWarnSeconds.load() == 45.0 ? 60.4 : 45.4, juce::sendNotificationSync);
    EXPECT_EQ (std::fmod (settings::deckWarnSeconds.load(), 1.0), 0.0);
    EXPECT_NEAR (settings::deckWarnSeconds.load(), slider.getValue(), 0.0);
    EXPECT_EQ (slider.getTextFromValue (30.0), "30 s");
    // Past the end of the range, so the slider clips it to 120. This is the second change, hence
    // the two hook calls expected below.
    slider.setValue (500.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (settings::deckWarnSeconds.load(), 120.0);
    EXPECT_EQ (hooks.calls["warn"], 2);
    settings::deckWarnSeconds.store (before);
}

// Drives two AutoMix rows first and three behaviour rows after them, so the revision reached by
// the first two can be shown to stand still during the others.
TEST (SettingsBehaviourPages, AutoMixBumpsItsRevisionBeforeItsHookAndOtherRowsCallTheirHooksOnly)
{
    ProcessValues restore;
    const int automixStart = settings::automixRevision.load();
    Hooks hooks;
    std::vector<int> revisionSeen;
    // Takes the place of the counter set by Hooks and notes the revision at the moment of the
    // call. If the hook ran before the bump, the first entry would be automixStart and not
    // automixStart + 1.
    settings::onAutomixChanged = [&revisionSeen]
    { revisionSeen.push_back (settings::automixRevision.load()); };
    auto panel = barePanel (SettingsPanel::autoMixPage);
    ASSERT_EQ (pageRows (*panel, SettingsPanel::autoMixPage).size(), 5u);
    const int algorithm = settings::automixAlgorithm.load();
    const bool loop = settings::automixLoopAssist.load();
    // Item ids start at 1, so the other algorithm has the id (1 - algorithm) + 1: a stored 0 picks
    // id 2 and stores 1, a stored 1 picks id 1 and stores 0.
    rowAs<SettingsPanel::ChoiceRow> (*panel, 10, "Algorithmus")
        .box.setSelectedId (2 - algorithm, juce::sendNotificationSync);
    rowAs<SettingsPanel::ToggleRow> (*panel, 10, "Loop-gestützte Übergänge (A verlängern)")
        .toggle.setToggleState (!loop, juce::sendNotificationSync);
    EXPECT_EQ (revisionSeen, std::vector<int> ({ automixStart + 1, automixStart + 2 }));
    EXPECT_EQ (settings::automixAlgorithm.load(), 1 - algorithm);

    const bool zoom = settings::zoomDeckStepless.load();
    const bool gpu = settings::gpuAcceleration.load();
    const int sync = settings::syncOffBehaviour.load();
    rowAs<SettingsPanel::ToggleRow> (*panel, 11, "Deck-Zoom stufenlos")
        .toggle.setToggleState (!zoom, juce::sendNotificationSync);
    rowAs<SettingsPanel::ToggleRow> (*panel, 11, "OpenGL-Renderer (optional)")
        .toggle.setToggleState (!gpu, juce::sendNotificationSync);
    rowAs<SettingsPanel::ChoiceRow> (*panel, 11, "Beim Sync-Aus")
        .box.setSelectedId (2 - sync, juce::sendNotificationSync);
    // An extra "warn" or "overlay" call would fail this too. The AutoMix hook was replaced above
    // and cannot show up in the map, so the unchanged revision below speaks for it.
    EXPECT_EQ (hooks.calls, (std::map<std::string, int>{ { "zoom", 1 }, { "render", 1 }, { "sync", 1 } }));
    EXPECT_EQ (settings::automixRevision.load(), automixStart + 2);

    settings::automixAlgorithm.store (algorithm);
    settings::automixLoopAssist.store (loop);
    settings::zoomDeckStepless.store (zoom);
    settings::gpuAcceleration.store (gpu);
    settings::syncOffBehaviour.store (sync);
}

// The method and the always-generate switch depend on the mode alone, while quality and
// acceleration also need backend 1. With the mode off and backend 0 the first two are live and the
// other two dimmed. Start and stop time ignore both.
TEST (SettingsBehaviourPages, StemRowsFollowTheBackendAndTheLowResourceMode)
{
    ProcessValues restore;
    const int backend = settings::stemSeparationBackend.load();
    const int model = settings::stemNeuralModel.load();
    int stemHooks = 0;
    settings::onStemsChanged = [&stemHooks] { ++stemHooks; };
    auto panel = barePanel (SettingsPanel::behaviourPage);
    auto& method = rowAs<SettingsPanel::ChoiceRow> (*panel, 11, "Trennverfahren");
    auto& quality = rowAs<SettingsPanel::ChoiceRow> (*panel, 11, "Qualität");
    auto& accel = rowAs<SettingsPanel::ChoiceRow> (*panel, 11, "Hardware-Beschleunigung");
    auto& always = rowAs<SettingsPanel::ToggleRow> (*panel, 11, "Beim Laden immer Stems generieren");
    auto& start = rowAs<SettingsPanel::ChoiceRow> (*panel, 11, "Start");
    auto& stopTime = rowAs<SettingsPanel::SliderRow> (*panel, 11, "Stopzeit");
    struct Case
    {
        bool low;
        int backend;
        bool method, neural;
    };
    const Case cases[]{ { false, 1, true, true },
                        { false, 0, true, false },
                        { true, 1, false, false },
                        { false, 1, true, true } };
    for (const auto& c : cases)
    {
        settings::daZoLowResMode.store (c.low);
        panel->updateRowStates();
        // Runs after updateRowStates, so the choice itself has to bring the rows up to date when
        // it changes the backend. In the third case the row is already dimmed, but setting its box
        // from code still goes through.
        method.box.setSelectedId (c.backend + 1, juce::sendNotificationSync);
        EXPECT_EQ (settings::stemSeparationBackend.load(), c.backend);
        EXPECT_EQ (method.isEnabled(), c.method) << c.low << c.backend;
        EXPECT_EQ (always.isEnabled(), c.method) << c.low << c.backend;
        EXPECT_EQ (quality.isEnabled(), c.neural) << c.low << c.backend;
        EXPECT_EQ (accel.isEnabled(), c.neural) << c.low << c.backend;
        EXPECT_TRUE (start.isEnabled());
        EXPECT_TRUE (stopTime.isEnabled());
    }
    EXPECT_EQ (settings::stemNeuralModel.load(), model);
    // The cases choose backend 1, 0, 1 and 1 again. Starting from 0 that makes three changes, as
    // the last case picks what is already selected.
    EXPECT_GE (stemHooks, 3);
    settings::onStemsChanged = nullptr;
    settings::stemSeparationBackend.store (backend);
}

TEST (SettingsBehaviourPages, TransportTimesKeepTheirRangesAndReachTheTransportHook)
{
    const double startTime = settings::transportStartTime.load(),
                 stopTime = settings::transportStopTime.load();
    int transportHooks = 0;
    settings::onTransportChanged = [&transportHooks] { ++transportHooks; };
    auto panel = barePanel (SettingsPanel::behaviourPage);
    const std::tuple<const char*, std::atomic<double>*, double> cases[]{
        { "Anlaufzeit", &settings::transportStartTime, 3.0 },
        { "Stopzeit", &settings::transportStopTime, 5.0 }
    };
    for (const auto& [caption, value, maximum] : cases)
    {
        auto& slider = rowAs<SettingsPanel::SliderRow> (*panel, 11, caption).slider;
        EXPECT_DOUBLE_EQ (slider.getMinimum(), 0.1) << caption;
        EXPECT_DOUBLE_EQ (slider.getMaximum(), maximum) << caption;
        EXPECT_DOUBLE_EQ (slider.getInterval(), 0.05) << caption;
        // 8.0 lies above both ranges, so the sliders clip to 3.0 and 5.0, and the setting has to
        // receive the clipped value. Each slider changes once, which gives the two hook calls
        // counted after the loop.
        slider.setValue (8.0, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (value->load(), maximum) << caption;
    }
    EXPECT_EQ (transportHooks, 2);
    settings::onTransportChanged = nullptr;
    settings::transportStartTime.store (startTime);
    settings::transportStopTime.store (stopTime);
}

TEST (SettingsBehaviourPages, RecordingFolderShowsTheStandardSuffixUntilAFolderIsChosen)
{
    const auto before = settings::recordDir;
    // Emptied before the panel is built, so the row starts without a chosen folder and shows the
    // one recordingFolder falls back to.
    settings::recordDir = {};
    int recordingHooks = 0;
    settings::onRecordingChanged = [&recordingHooks] { ++recordingHooks; };
    auto panel = barePanel (SettingsPanel::behaviourPage);
    SettingsPanel::FolderRow* row = nullptr;
    // Looked up by type, as captionOf does not know this kind of row. The caption check below
    // confirms that it is the expected one.
    for (auto* c : pageRows (*panel, SettingsPanel::behaviourPage))
        if (auto* f = dynamic_cast<SettingsPanel::FolderRow*> (c))
            row = f;
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->caption, "Zielordner");
    EXPECT_EQ (row->shownText(), settings::recordingFolder().getFullPathName() + "  (Standard)");

    const auto chosen = kelvotest::freshFolder ("record-target");
    // Hands the folder to the row directly, so no file dialog is needed. The path is stored, the
    // suffix disappears and the hook fires once.
    row->takeChosen (chosen);
    EXPECT_EQ (settings::recordDir, chosen.getFullPathName());
    EXPECT_EQ (row->shownText(), chosen.getFullPathName());
    EXPECT_EQ (recordingHooks, 1);
    settings::onRecordingChanged = nullptr;
    settings::recordDir = before;
}
