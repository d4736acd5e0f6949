/*
 * Exercises a set creator page through its widgets, model and painted pixels: start values,
 * layout, undo history, row editing, generation, captions and translations. The fixture opens a
 * library service and builds a panel on it. A test then gives the panel a set in one of two ways:
 * rows written into the database followed by a run, or a finished result installed directly. Runs
 * pass through the service's threads and a shared planner pool, so tests must run the message loop
 * before they read a result. Expected texts are German, and since the language is process-wide
 * state, a test that switches it puts German back through a scope guard.
 */
#include "library/tests/LibraryServiceTestSupport.h"
#include "setcreator/tests/SyntheticLibrary.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "testing/EveryLanguage.h"
#include "testing/PeerEvents.h"
#include "testing/TestAudioFiles.h"
#include "ui/setcreator/SetCreatorLooks.h"
#include "ui/setcreator/SetCreatorPaintText.h"
#include "ui/setcreator/SetCreatorPanel.h"
#include "ui/setcreator/SetCreatorText.h"
#include "ui/setcreator/SetCreatorWindow.h"
#include "ui/setcreator/tests/RepaintRecorder.h"

#include <gtest/gtest.h>

#include <random>

// Gives the tests a way to panel state through one named type. It stands outside the unnamed
// namespaces below because a friend declaration in the panel's class could not name a type that
// lives in one of them.
struct SetCreatorPanelTestAccess
{
    // A running count, so a test compares the values before and after a run instead of expecting
    // an absolute number.
    static int contributorBatches (const SetCreatorPanel& p) { return p.contributorBatches; }
    // Sets the tab without going through a mouse click. The layout has to run again afterwards so
    // that bounds which depend on the chosen tab match it. The caller takes a snapshot when it
    // needs the new tab painted.
    static void showInspectorTab (SetCreatorPanel& p, int tab)
    {
        p.inspectorTab = tab;
        p.resized();
    }
    // Records the present state as an undo step with no change attached, which lets a test choose
    // the exact moment of the snapshot.
    static void pushUndo (SetCreatorPanel& p) { p.pushUndo(); }
    // Goes through the list box instead of setting an index in the panel, so the panel learns of
    // the selection the way it does from a user.
    static void selectRow (SetCreatorPanel& p, int row) { p.rowsList.selectRow (row); }
    // Minus one means that no row is marked as the drop target.
    static int dropTarget (const SetCreatorPanel& p) { return p.dropTargetRow; }
    // Makes a run under way look outdated: the number it was started with no longer equals the
    // panel's.
    static void bumpRequestId (SetCreatorPanel& p) { ++p.requestId; }
    // The index is not checked here, so it must lie within the panel's array. The caller below
    // loops up to setplan::variantTargetCount for that reason.
    static void setVariantTarget (SetCreatorPanel& p, int index, int value)
    {
        p.variantTargets[(size_t)index] = value;
    }
};

namespace
{
using namespace librarytest;
using Access = SetCreatorPanelTestAccess;

// Decodes expected texts written as byte escapes; juce::String's plain const char* constructor is
// meant for ASCII. Some literals are split in two, as in "R\xc3\xbc" "ckg", because a hex escape
// takes in each hex digit that follows it and would otherwise swallow the "c".
const juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// One row of the tracks table in the order the aggregate initialisers below use. The texts are
// borrowed pointers, so whoever fills a spec must keep the strings alive until addTracks has run.
struct TrackSpec
{
    const char* title;
    const char* artist;
    // Zero stands for a track whose tempo has not been analysed.
    double bpm;
    const char* key;
    double duration;
    // Written to the database as 0 or 1, hence an int and not a bool.
    int missing;
    double power;
};

// Holds one library service and one panel per test. Helpers either write library rows and run the
// planner, or skip both and install a result, which keeps the tests of editing and painting free
// of threads.
class SetCreatorPanelTest : public ::testing::Test
{
protected:
    // The service has to be open before the panel is built, since the panel receives a reference
    // to it. The last constructor argument is the deck count; with 2, the deck chooser starts with
    // two entries.
    void SetUp() override
    {
        lib.open();
        panel = std::make_unique<SetCreatorPanel> (*lib.service, 0, juce::String(), 2);
    }

    // The order matters: first the panel that receives results, then the jobs waiting in the pool,
    // then the threads of the service.
    void TearDown() override
    {
        panel.reset();
        // The pool is reached through a static function and outlives this fixture, so queued jobs
        // of one test would otherwise start during the next. With false and a timeout of 0, a job
        // already running is neither interrupted nor waited for.
        SetCreatorPanel::setPlannerPool().removeAllJobs (false, 0);
        lib.service->stopThreads (waitMs);
    }

    // Writes the rows with plain SQL, past the service. The texts go into the statement unescaped,
    // so titles, artists and keys used here must not contain a single quote. The title also forms
    // the path: "S1" becomes /none/S1.wav, and equal titles share a path.
    void addTracks (const std::vector<TrackSpec>& tracks)
    {
        RawDb raw (lib.databaseFile);
        for (const auto& t : tracks)
            raw.exec (
                juce::String ("INSERT INTO tracks (file_path, title, artist, bpm, key, duration, missing, "
                              "power_score) VALUES ('/none/") +
                t.title + ".wav', '" + t.title + "', '" + t.artist + "', " + juce::String (t.bpm) + ", '" +
                t.key + "', " + juce::String (t.duration) + ", " + juce::String (t.missing) + ", " +
                juce::String (t.power) + ");");
    }

    // Analysed tracks over the default window, plus one unanalysed and one missing.
    void addMixedLibrary (int analysed)
    {
        // With 40 analysed tracks the table ends up with 42 rows. The generation test relies on
        // both figures: 40 candidates in the panel and 42 rows named in the log line.
        std::vector<TrackSpec> tracks;
        static const char* const keys[] = { "Am", "Em", "C", "G", "Dm", "F" };
        // TrackSpec keeps bare pointers, so the generated titles need an owner that stays put
        // until addTracks returns. Being static, the vector still holds the titles of an earlier
        // call and must be cleared first.
        static std::vector<std::string> names;
        names.clear();
        // All names are added before the first c_str() is taken. Growing the vector can move its
        // strings, and a short string stores its characters inside the object, so pointers taken
        // in the same loop could dangle.
        for (int i = 0; i < analysed; ++i)
            names.push_back ("Track" + std::to_string (i));
        // Tempos run from 120 to 129, which stays inside the default window of 120 to 130. Track
        // 7, for example, gets artist Beta, 127 BPM, key Em (7 % 6 = 1) and power 0.7.
        for (int i = 0; i < analysed; ++i)
            tracks.push_back ({ names[(size_t)i].c_str(), i % 2 == 0 ? "Alpha" : "Beta", 120.0 + (i % 10),
                                keys[i % 6], 300.0, 0, 0.1 * (i % 10) });
        tracks.push_back ({ "Unanalysed", "Gamma", 0.0, "", 300.0, 0, 0.0 });
        // Tempo, key and power would all suit a set, so nothing but the missing flag can keep this
        // track out.
        tracks.push_back ({ "Missing", "Delta", 125.0, "Am", 300.0, 1, 0.5 });
        addTracks (tracks);
    }

    // Runs the message loop while waiting. Sleeping would not do, because posted callbacks and
    // triggered clicks are delivered by that loop on this very thread.
    bool waitFor (const std::function<bool()>& condition)
    {
        return kelvotest::runMessageLoopUntil (condition, waitMs);
    }

    // Depends on generate() entering the generating state before it returns; if it did so later,
    // the condition would hold at once and the wait would end before the run began.
    bool generateAndWait()
    {
        panel->generate();
        return waitFor ([this] { return !panel->isGeneratingSet(); });
    }

    // A planned set over synthetic candidates, installed as a run's result would be.
    void installSyntheticSet (int candidateCount, int rows)
    {
        installSyntheticSetOn (*panel, candidateCount, rows);
    }

    // Static and given the page, so tests that build their own panel in another language can use
    // it too. It skips the planner and records no undo step: the random-edit test starts counting
    // history from zero right after it.
    static void installSyntheticSetOn (SetCreatorPanel& page, int candidateCount, int rows)
    {
        auto list = std::make_shared<const std::vector<setplan::Candidate>> (
            setplan::testing::makeSyntheticLibrary (candidateCount, 7));
        setplan::Result planned;
        // Spreads the rows evenly over the candidates: 50 candidates and 10 rows give the indices
        // 0, 5, 10 up to 45. There must be at least as many candidates as rows, otherwise the
        // stride is 0 and each row points at candidate 0. Role names repeat after nine rows.
        for (int i = 0; i < rows; ++i)
            planned.rows.push_back (
                { i * (candidateCount / rows), setcreator::roleNames[(size_t)i % 9], 0.5 });
        // A flat five minutes per row, whatever the candidates' real lengths are. A total worked
        // out from the durations can therefore differ from this one.
        planned.totalMinutes = rows * 5.0;
        page.installResult (SetCandidateList (list), planned);
    }

    // Translates rows into track ids through the candidate list. A test can then compare the order
    // of tracks without caring about the indices behind it.
    std::vector<std::int64_t> rowIds() const
    {
        std::vector<std::int64_t> ids;
        for (const auto& r : panel->getResult().rows)
            ids.push_back (panel->getCandidates()[(size_t)r.candidateIndex].id);
        return ids;
    }

    // Declared before the panel so that it is destroyed after it; the panel was built on this
    // service.
    ServiceFixture lib;
    std::unique_ptr<SetCreatorPanel> panel;
};

// ---- construction -------------------------------------------------------------------------

TEST_F (SetCreatorPanelTest, ComboBoxesStartWithTheirItemsAndSelection)
{
    // The expected state of one box. A selected id of 0 is JUCE's value for no selection, and a
    // probe id of 0 skips the text check. The box is held by reference, so the table looks at the
    // panel's own control.
    struct Case
    {
        const char* name;
        juce::ComboBox& box;
        int items;
        int selected;
        int probeId;
        juce::String probeText;
    };
    // The minutes box uses the minutes themselves as ids, which is why 60 is selected and id 90
    // reads "90 min". The key override has 24 keys behind one leading entry: id 2 is 1A and id 25
    // is 12B. Boxes listed twice are probed at a second entry.
    const Case cases[] = {
        { "source", panel->simpleSourceBox, 1, 1, 1, "Alle Tracks" },
        { "minutes", panel->simpleMinutesBox, 5, 60, 90, "90 min" },
        { "shape", panel->simpleShapeBox, 5, 1, 5, "Harmonische Reise" },
        { "bpm", panel->simpleBpmBox, 5, 3, 2,
          utf8 ("100\xe2\x80\x93"
                "120") },
        { "key mode", panel->keyModeBox, 4, 1, 3, "Freie Tonart" },
        { "character", panel->simpleCharacterBox, 5, 2, 5, utf8 ("Zielwerte bearbeiten\xe2\x80\xa6") },
        { "profi source", panel->sourceBox, 1, 1, 1, "Alle Tracks" },
        { "profi shape", panel->shapeBox, 5, 1, 2, "Energiewellen" },
        { "profi character", panel->characterBox, 5, 2, 4, "Benutzerdefiniert" },
        { "role", panel->roleBox, 9, 0, 5, "Pre-Peak" },
        { "key override", panel->keyOverrideBox, 25, 0, 2, utf8 ("1A  \xc2\xb7  G#m") },
        { "key override major", panel->keyOverrideBox, 25, 0, 25, utf8 ("12B  \xc2\xb7  E") },
        { "deck view", panel->deckViewBox, 2, 1, 2, "Waveform-Ansicht von Deck 2" },
        { "loop length", panel->loopLengthBox, 22, 10, 2, "1/32 Beat" },
        { "loop length free", panel->loopLengthBox, 22, 10, 1, "Frei / unbegrenzt" },
        { "repeat", panel->loopRepeatBox, 12, 0, 4, utf8 ("3\xc3\x97 spielen") },
        { "repeat endless", panel->loopRepeatBox, 12, 0, 1, utf8 ("\xe2\x88\x9e Unendlich") },
        { "saved loops", panel->savedLoopBox, 0, 0, 0, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.box.getNumItems(), c.items);
        EXPECT_EQ (c.box.getSelectedId(), c.selected);
        if (c.probeId > 0)
            EXPECT_EQ (c.box.getItemText (c.box.indexOfItemId (c.probeId)), c.probeText);
    }
    // The ids follow setcreator::limitToItemId: 1 is off, 2 to 7 stand for limits of 1 to 6, and 8
    // is any number.
    for (auto* box : panel->keyMoveLimitBoxes)
        EXPECT_EQ (box->getNumItems(), 8);
    // "0", "+1", "-1" and "A/B" free; the rest off.
    const int expectedIds[] = { 8, 8, 1, 1, 8, 1, 1, 8, 1 };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (panel->keyMoveLimitBoxes[i]->getSelectedId(), expectedIds[i]) << i;
}

// Pins the start values that later tests build on, such as the 120 to 130 tempo window, three
// tracks per artist and a row height of 33.
TEST_F (SetCreatorPanelTest, SlidersTogglesAndButtonsStartAsDescribed)
{
    struct Case
    {
        const char* name;
        juce::Slider& slider;
        double min, max, step, value;
    };
    // The ranges are compared as exact doubles, but the value needs a tolerance: a slider snaps to
    // its minimum plus a whole number of steps, and 35 steps of 0.01 need not equal the literal
    // 0.35.
    const Case cases[] = {
        { "minutes", panel->minutesSlider, 15, 300, 5, 60 },
        { "energy start", panel->energyStartSlider, 0, 1, 0.01, 0.35 },
        { "energy max", panel->energyMaxSlider, 0, 1, 0.01, 0.95 },
        { "energy end", panel->energyEndSlider, 0, 1, 0.01, 0.7 },
        { "peaks", panel->peaksSlider, 1, 4, 1, 2 },
        { "relief", panel->reliefSlider, 0, 0.4, 0.01, 0.15 },
        { "artist distance", panel->artistDistanceSlider, 0, 8, 1, 4 },
        { "per artist", panel->maxPerArtistSlider, 1, 6, 1, 3 },
        { "variety", panel->varietySlider, 0, 1, 0.05, 0.7 },
        { "creativity", panel->creativitySlider, 0, 1, 0.05, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_DOUBLE_EQ (c.slider.getMinimum(), c.min);
        EXPECT_DOUBLE_EQ (c.slider.getMaximum(), c.max);
        EXPECT_DOUBLE_EQ (c.slider.getInterval(), c.step);
        EXPECT_NEAR (c.slider.getValue(), c.value, 1e-9);
    }
    EXPECT_EQ (panel->minutesSlider.getTextFromValue (60.0), "60 min");
    // A two-thumb slider has two pairs of limits: getMinValue and getMaxValue are the chosen
    // window, getMinimum and getMaximum the ends of the track.
    EXPECT_DOUBLE_EQ (panel->bpmRangeSlider.getMinValue(), 120.0);
    EXPECT_DOUBLE_EQ (panel->bpmRangeSlider.getMaxValue(), 130.0);
    EXPECT_DOUBLE_EQ (panel->bpmRangeSlider.getMinimum(), 60.0);
    EXPECT_DOUBLE_EQ (panel->bpmRangeSlider.getMaximum(), 200.0);
    EXPECT_DOUBLE_EQ (panel->preferredBpmSlider.getMaxValue(), 0.0);
    EXPECT_EQ (panel->strictBpmToggle.getButtonText(), "strikt");
    EXPECT_FALSE (panel->strictBpmToggle.getToggleState());
    EXPECT_TRUE (panel->noSameArtistToggle.getToggleState());
    EXPECT_FALSE (panel->allowKeyClashToggle.getToggleState());

    EXPECT_EQ (panel->generateButton.getButtonText(), "Set erzeugen");
    EXPECT_EQ (panel->variationButton.getButtonText(), "Variante erzeugen");
    // With no set yet, generating is possible while saving, undo and redo are not.
    EXPECT_TRUE (panel->generateButton.isEnabled());
    EXPECT_FALSE (panel->saveButton.isEnabled());
    EXPECT_FALSE (panel->headerSaveButton.isEnabled());
    EXPECT_FALSE (panel->undoButton.isEnabled());
    EXPECT_FALSE (panel->redoButton.isEnabled());
    EXPECT_TRUE (panel->profiModeButton.getToggleState());
    EXPECT_FALSE (panel->simpleModeButton.getToggleState());
    EXPECT_TRUE (panel->cueSnapButton.getToggleState());
    EXPECT_TRUE (panel->loopSnapButton.getToggleState());
    EXPECT_EQ (panel->hotCueButtons.size(), 8);
    // No test code has set a size at this point, so these are the bounds the constructor gives the
    // panel.
    EXPECT_EQ (panel->getWidth(), 1920);
    EXPECT_EQ (panel->getHeight(), 1080);
    EXPECT_TRUE (panel->isTimerRunning());
    EXPECT_EQ (panel->getTimerInterval(), SetCreatorPanel::timerIntervalMs);
    EXPECT_EQ (panel->rowsList.getRowHeight(), 33);
    EXPECT_EQ (panel->loopRepeatEditor.getText(), "16");

    // Component ids group controls by look and are not unique: two boxes share "setTopFilter".
    // Looking a control up by that id would not tell them apart.
    const std::pair<juce::Component*, const char*> ids[] = {
        { &panel->generateButton, "setGenerate" }, { &panel->variationButton, "setVariation" },
        { &panel->saveButton, "setSave" },         { &panel->advancedRulesButton, "setAdvanced" },
        { &panel->reportButton, "setReport" },     { &panel->clearCuesButton, "clearCues" },
        { &panel->clearLoopButton, "clearLoop" },  { &panel->simpleBpmBox, "setTopFilter" },
        { &panel->keyModeBox, "setTopFilter" },
    };
    for (const auto& [component, id] : ids)
        EXPECT_EQ (component->getComponentID(), id);

    const std::pair<juce::SettableTooltipClient*, juce::String> tooltips[] = {
        { &panel->undoButton, utf8 ("R\xc3\xbc"
                                    "ckg\xc3\xa4ngig") },
        { &panel->loopRepeatEditor, utf8 ("Benutzerdefinierte Anzahl von 1 bis 9999 Durchl\xc3\xa4ufen.") },
        { &panel->loopSnapButton, "Loop-Grenzen am analysierten Beatgrid ausrichten." },
        { &panel->mainCueButton, utf8 ("Linksklick: Haupt-Cue setzen \xc2\xb7 Rechtsklick: Text und Farbe") },
    };
    for (const auto& [client, text] : tooltips)
        EXPECT_EQ (client->getTooltip(), text);

    // An assertion and not an expectation, because the lines after it index dots 5 and 11.
    ASSERT_EQ (panel->helpDots.size(), 12);
    EXPECT_TRUE (panel->helpDots[5]->helpText.contains ("\"strikt\" = Tracks"));
    EXPECT_TRUE (panel->helpDots[11]->getTooltip().startsWith (utf8 ("Variet\xc3\xa4t =")));
}

// The deck count is held between 2 and 4: a request for 1 gives two entries, one for 7 gives four.
// Entries and stored count are checked together so that they cannot drift apart.
TEST_F (SetCreatorPanelTest, DeckCountIsClampedAndRebuildsTheDeckChooser)
{
    panel->deckViewBox.setSelectedId (2, juce::dontSendNotification);
    struct Case
    {
        int requested, items, selected;
    };
    // 1 gives two decks; 7 four; a repeat changes nothing and keeps the chosen deck.
    for (const auto& c : { Case{ 1, 2, 2 }, Case{ 7, 4, 2 }, Case{ 4, 4, 2 }, Case{ 2, 2, 2 } })
    {
        panel->setDeckCount (c.requested);
        EXPECT_EQ (panel->deckViewBox.getNumItems(), c.items) << c.requested;
        EXPECT_EQ (panel->getDeckCount(), c.items);
    }
    panel->setDeckCount (4);
    panel->deckViewBox.setSelectedId (4, juce::dontSendNotification);
    // Chosen in the box, but not the panel's preview deck until the audition part sets it.
    panel->setDeckCount (4);
    // The count was 4 already, so this call must leave the box alone. Had it refilled the box and
    // selected the panel's own preview deck, id 4 would be lost.
    EXPECT_EQ (panel->deckViewBox.getSelectedId(), 4);
}

// Covers the way from beats to text, from beats to item id and from item id back to beats.
TEST_F (SetCreatorPanelTest, LoopLengthTextsAndIds)
{
    // From one beat upwards the length is rounded to whole beats, so 1.4 reads "1 Beat" and 2.6
    // reads "3 Beats". Below one beat it is written as a fraction: 0.03125 is "1/32 Beat".
    const std::pair<double, const char*> texts[] = { { 1.0, "1 Beat" },    { 1.4, "1 Beat" },
                                                     { 2.6, "3 Beats" },   { 0.03125, "1/32 Beat" },
                                                     { 0.25, "1/4 Beat" }, { 16.0, "16 Beats" } };
    for (const auto& [beats, text] : texts)
        EXPECT_EQ (SetCreatorPanel::beatLengthText (beats), text) << beats;

    // A length matches an entry within a small tolerance: 4.000001 still finds the entry for 4
    // beats, id 10. A length with no entry, such as 4.2, and zero or negative lengths fall back to
    // id 1, the free loop.
    const std::pair<double, int> ids[] = { { 4.0, 10 },     { 4.2, 1 },   { 0.0, 1 },      { -2.0, 1 },
                                           { 1.0 / 32, 2 }, { 16.0, 22 }, { 4.000001, 10 } };
    for (const auto& [beats, id] : ids)
        EXPECT_EQ (SetCreatorPanel::loopLengthItemId (beats), id) << beats;
    // The way back: id 10 is 4 beats, while the free entry and an id past the last one, 23, both
    // give 0.
    EXPECT_DOUBLE_EQ (SetCreatorPanel::loopLengthForItemId (10), 4.0);
    EXPECT_DOUBLE_EQ (SetCreatorPanel::loopLengthForItemId (1), 0.0);
    EXPECT_DOUBLE_EQ (SetCreatorPanel::loopLengthForItemId (23), 0.0);
}

// The controls are changed without notifications, so those edits record no history of their own.
// The single undo further down must then bring back the edited controls and the ten rows together.
TEST_F (SetCreatorPanelTest, ResetRestoresDefaultsAsOneUndoStep)
{
    installSyntheticSet (50, 10);
    panel->keyModeBox.setSelectedId (3, juce::dontSendNotification);
    panel->characterBox.setSelectedId (3, juce::dontSendNotification);
    panel->bpmRangeSlider.setMinAndMaxValues (90.0, 100.0, juce::dontSendNotification);
    panel->minutesSlider.setValue (120.0, juce::dontSendNotification);

    panel->resetSettings();
    EXPECT_EQ (panel->keyModeBox.getText(), "Harmonisch");
    EXPECT_EQ (panel->characterBox.getText(), "Ausgewogen");
    EXPECT_EQ (panel->simpleCharacterBox.getText(), "Ausgewogen");
    EXPECT_DOUBLE_EQ (panel->bpmRangeSlider.getMinValue(), 120.0);
    EXPECT_DOUBLE_EQ (panel->bpmRangeSlider.getMaxValue(), 130.0);
    // Id 3 is the simple box's entry for the 120 to 130 window, so the reset has to reach the
    // simple controls as well as the Profi ones.
    EXPECT_EQ (panel->simpleBpmBox.getSelectedId(), 3);
    EXPECT_TRUE (panel->getResult().rows.empty());
    EXPECT_FALSE (panel->saveButton.isEnabled());
    EXPECT_TRUE (panel->undoButton.isEnabled());

    // One step restores the settings and the set, and with rows present again saving is enabled.
    panel->undo();
    EXPECT_EQ (panel->keyModeBox.getSelectedId(), 3);
    EXPECT_DOUBLE_EQ (panel->minutesSlider.getValue(), 120.0);
    EXPECT_EQ (panel->getResult().rows.size(), 10u);
    EXPECT_TRUE (panel->saveButton.isEnabled());
}

// ---- layout -------------------------------------------------------------------------------

TEST_F (SetCreatorPanelTest, LayoutFollowsTheWidthModeAndOverlay)
{
    // Cells counts the parameter cells that have an area in this mode; rightColumn is the expected
    // width of the key wheel card.
    struct Case
    {
        int width;
        bool profi, overlay;
        int cells, rightColumn;
    };
    // The right column widens with the page but stays within bounds: 330 at 800 px, 414 at 1920
    // and 430 at 3840. The mode changes the number of cells and not the cards.
    const Case cases[] = {
        { 800, true, false, 6, 330 },   { 1920, true, false, 6, 414 }, { 3840, true, false, 6, 430 },
        { 1920, false, false, 3, 414 }, { 800, false, false, 3, 330 }, { 1920, true, true, 6, 414 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + (c.profi ? " profi" : " simple") +
                      (c.overlay ? " overlay" : ""));
        panel->setMode (c.profi);
        panel->setSize (c.width, 1080);
        panel->setAdvancedRulesOpen (c.overlay);
        const auto& a = panel->getAreas();

        // The footer takes the bottom 72 of 1080 pixels, so it starts at y = 1008, and it leaves
        // 14 pixels free at the right.
        EXPECT_EQ (a.footer, juce::Rectangle<int> (0, 1008, c.width - 14, 72));
        // The buttons are placed from the right edge inwards. At 1920 this edge is 1884, so saving
        // starts at 1630, the variation button ends at 1616, and the generate button ends 14
        // pixels before that one.
        const int right = c.width - 14 - 22;
        EXPECT_EQ (panel->saveButton.getBounds(), juce::Rectangle<int> (right - 254, 1021, 254, 46));
        EXPECT_EQ (panel->variationButton.getRight(), right - 254 - 14);
        EXPECT_EQ (panel->generateButton.getRight(), panel->variationButton.getX() - 14);
        // At 800 px the generate button gets what remains of the strip.
        EXPECT_EQ (panel->generateButton.getWidth(), c.width == 800 ? (c.profi ? 23 : 216) : 216);
        EXPECT_EQ (panel->advancedRulesButton.isVisible(), c.profi);
        EXPECT_EQ (panel->advancedRulesButton.getWidth(), c.profi ? 221 : 0);

        // The array of cells has the same length in both modes; a cell that is not shown is an
        // empty rectangle, so counting the non-empty ones gives the visible number.
        int shown = 0;
        for (const auto& cell : a.parameterCells)
            shown += cell.isEmpty() ? 0 : 1;
        EXPECT_EQ (shown, c.cells);
        EXPECT_EQ (panel->simpleCharacterBox.isVisible(), c.cells == 6);
        // The cells fill the row exactly.
        const int Wc = c.width - 38;
        // The page has a margin of 19 on either side. At 1920 the row is 1882 wide and its last
        // cell must end at 1901, with no pixels lost to rounding when the width is divided.
        EXPECT_EQ (a.parameterCells[(size_t)c.cells - 1].getRight(), 19 + Wc);
        EXPECT_EQ (a.parameterCells[0].getX(), 19);
        // The selector starts 51 pixels into its cell, which leaves room for the icon, and ends 8
        // before the cell does: 51 + 8 = 59.
        EXPECT_EQ (panel->simpleSourceBox.getBounds(),
                   juce::Rectangle<int> (19 + 51, 33, a.parameterCells[0].getWidth() - 59, 27));

        EXPECT_EQ (a.previewCard, juce::Rectangle<int> (19, 73, Wc, 194));
        EXPECT_EQ (a.keyWheelCard.getWidth(), c.rightColumn);
        EXPECT_EQ (a.keyWheelCard.getRight(), 19 + Wc);
        // A gap of 24 separates the two columns: at 1920 this is 1882 - 414 - 24 = 1444.
        EXPECT_EQ (a.energyCard.getWidth(), Wc - c.rightColumn - 24);
        EXPECT_EQ (a.trackCard.getBottom(), 1080 - 72 - 28);
        EXPECT_EQ (
            panel->rowsList.getBounds(),
            a.trackCard.withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (35).withTrimmedBottom (7));
        // The deck-view chooser ends the cue row; a card too narrow for the row in one line
        // puts the loop controls on a second row under it.
        const int secondCueRow = c.width < 1920 ? 35 : 0;
        EXPECT_EQ (panel->deckViewBox.getBounds(),
                   juce::Rectangle<int> (a.previewCard.getRight() - 298,
                                         a.previewCard.getBottom() - 35 - secondCueRow, 282, 31));

        // The track card ends at 980 and the footer starts at 1008; the status line has to fit
        // into the 28 pixels between them.
        EXPECT_TRUE (panel->statusLabel.isVisible());
        EXPECT_FALSE (panel->statusLabel.getBounds().isEmpty());
        EXPECT_GE (panel->statusLabel.getY(), a.trackCard.getBottom());
        EXPECT_LE (panel->statusLabel.getBottom(), a.footer.getY());
        // These controls exist and keep their state, as the history tests read undoButton's
        // enabled flag, but the page does not show them.
        EXPECT_FALSE (panel->titleLabel.isVisible());
        EXPECT_FALSE (panel->headerSaveButton.isVisible());
        EXPECT_FALSE (panel->undoButton.isVisible());

        EXPECT_EQ (panel->controlsViewport.isVisible(), c.overlay);
        if (c.overlay)
        {
            // The overlay hangs 8 pixels above the footer: 1008 - 660 - 8 puts its top at 340.
            EXPECT_EQ (a.overlayCard, juce::Rectangle<int> (24, 1008 - 660 - 8, 430, 660));
            EXPECT_EQ (panel->controlsViewport.getBounds(), a.overlayCard.reduced (10));
        }
    }
}

// The status line moves from the opening hint to the result of a run and then to the note about an
// emptied set.
TEST_F (SetCreatorPanelTest, StatusLineShowsTheHintWarningsAndStatus)
{
    EXPECT_EQ (panel->statusLabel.getText(), utf8 ("Parameter w\xc3\xa4hlen und \"Set erzeugen\"."));
    {
        // The hint names the button as the button reads, in every language.
        struct German
        {
            // A destructor does this so that German comes back however the block is left. The
            // inner braces end its scope early, because the checks after them expect German texts
            // again.
            ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
        } german;
        for (const auto& language : Localisation::languages())
        {
            // The language has to be set before the page is built, since a page takes the texts of
            // its controls at construction.
            Localisation::instance().setLanguage (language.id);
            SetCreatorPanel page (*lib.service, 0, juce::String(), 2);
            EXPECT_TRUE (page.statusLabel.getText().contains (page.generateButton.getButtonText()))
                << language.code << ": " << page.statusLabel.getText() << " / "
                << page.generateButton.getButtonText();
            // So does the empty energy chart's hint, but in German, whose own text stands as it is.
            if (language.id != Localisation::germanId)
            {
                // Translations are looked up by the German text. That text names the button "Set
                // generieren" while the German button reads "Set erzeugen", which is why German is
                // left out of this check.
                const auto chartHint =
                    tr (utf8 ("Filter festlegen und \xe2\x80\x9eSet generieren\xe2\x80\x9c w\xc3\xa4hlen."));
                EXPECT_TRUE (chartHint.contains (page.generateButton.getButtonText()))
                    << language.code << ": " << chartHint << " / " << page.generateButton.getButtonText();
            }
        }
    }
    // A set of one row, so that removing row 0 empties it and brings up the note about a set
    // without tracks.
    installSyntheticSet (20, 1);
    EXPECT_TRUE (panel->statusLabel.getText().startsWith ("Set generiert"));
    panel->removeRow (0);
    EXPECT_EQ (panel->statusLabel.getText(), utf8 ("Das Set enth\xc3\xa4lt keine Tracks mehr."));
    EXPECT_FALSE (panel->saveButton.isEnabled());
    EXPECT_EQ (panel->getSelectedRow(), -1);
}

// ---- history ------------------------------------------------------------------------------

TEST_F (SetCreatorPanelTest, ThirtyThreeChangesLeaveThirtyTwoUndoSteps)
{
    // The states recorded before the calls are Profi, simple, Profi and so on, 33 of them. One
    // more than the limit pushes out the first, a Profi state, and leaves a simple one as the
    // oldest.
    for (int i = 0; i < 33; ++i)
        panel->setMode (i % 2 == 1); // starts in Profi: every call switches
    EXPECT_EQ (panel->getUndoDepth(), 32u);
    int undone = 0;
    // Looping on the button's enabled state instead of the depth also proves that the button
    // follows the history.
    while (panel->undoButton.isEnabled())
    {
        panel->undo();
        ++undone;
    }
    EXPECT_EQ (undone, 32);
    // The oldest state (Profi before the first switch) is gone: 32 undos end in simple mode.
    EXPECT_FALSE (panel->isProfiMode());
    EXPECT_EQ (panel->getRedoDepth(), 32u);
    // An undo with nothing left must not add a redo step either, so the redo depth stays at 32.
    panel->undo(); // nothing left
    EXPECT_EQ (panel->getRedoDepth(), 32u);

    // A single redo leaves steps on both sides, which the next check needs: only then does the
    // following reset have redo steps to drop.
    panel->redo();
    EXPECT_TRUE (panel->undoButton.isEnabled());
    EXPECT_TRUE (panel->redoButton.isEnabled());
    panel->resetSettings(); // a new change drops every redo step
    EXPECT_FALSE (panel->redoButton.isEnabled());
    EXPECT_EQ (panel->getRedoDepth(), 0u);
}

// A call with the mode already in force records nothing, so depth counts real switches: 0 after
// the first call, 2 after two switches, 1 after the undo.
TEST_F (SetCreatorPanelTest, ModeSwitchesAreUndoSteps)
{
    panel->setMode (true);
    EXPECT_EQ (panel->getUndoDepth(), 0u);
    panel->setMode (false);
    EXPECT_FALSE (panel->profiModeButton.getToggleState());
    EXPECT_TRUE (panel->simpleModeButton.getToggleState());
    panel->setMode (true);
    EXPECT_EQ (panel->getUndoDepth(), 2u);
    panel->undo();
    EXPECT_FALSE (panel->isProfiMode());
    EXPECT_TRUE (panel->simpleModeButton.getToggleState());
    EXPECT_FALSE (panel->advancedRulesButton.isVisible());
    panel->simpleModeButton.triggerClick(); // already simple: nothing recorded
    // triggerClick posts the click as a message. Running the loop once with no waiting time
    // delivers it; without this the depth would be read before the click had any chance to record
    // a step.
    kelvotest::runMessageLoopUntil ([] { return false; }, 0);
    EXPECT_EQ (panel->getUndoDepth(), 1u);
}

// An undo step can refer to a deck that has since gone away. Applying it must choose a deck that
// exists: the snapshot holds deck 4, the panel has two decks, so deck 2 is selected.
TEST_F (SetCreatorPanelTest, AFourDeckSnapshotAppliedAtTwoDecksSelectsDeckTwo)
{
    panel->setDeckCount (4);
    panel->deckViewBox.setSelectedId (4, juce::dontSendNotification);
    // The silent selection above recorded no history, so the snapshot is taken by hand while deck
    // 4 is still chosen.
    Access::pushUndo (*panel);
    panel->setDeckCount (2);
    panel->undo();
    EXPECT_EQ (panel->deckViewBox.getSelectedId(), 2);
    EXPECT_EQ (panel->deckViewBox.getNumItems(), 2);
}

// Runs 400 random edits against a simple model that keeps whole copies of the visible state. The
// panel may store its steps in any compact form as long as each undo and redo shows the same as
// the copy.
TEST_F (SetCreatorPanelTest, RandomEditsUndoAndRedoMatchDeepCopies)
{
    installSyntheticSet (400, 24);
    // Everything an undo step must bring back here. Minutes are compared exactly, since a restored
    // total has to be the stored number and not a fresh calculation that is merely close.
    struct Shown
    {
        std::vector<std::int64_t> ids;
        std::vector<juce::String> roles;
        double minutes;
        bool profi;
        int selected;
        bool operator== (const Shown& o) const
        {
            return ids == o.ids && roles == o.roles && minutes == o.minutes && profi == o.profi &&
                   selected == o.selected;
        }
    };
    const auto shown = [this]
    {
        Shown s{
            rowIds(), {}, panel->getResult().totalMinutes, panel->isProfiMode(), panel->getSelectedRow()
        };
        for (const auto& r : panel->getResult().rows)
            s.roles.push_back (r.role);
        return s;
    };
    // The reference history: plain copies, newest at the back. While undoing, the present state
    // moves to the other stack, as in the panel.
    std::vector<Shown> undoModel, redoModel;
    // Mirrors the panel's rules for a new change: keep the state from before it, drop the oldest
    // beyond the limit, and forget the redo steps.
    const auto recordChange = [&] (const Shown& before)
    {
        undoModel.push_back (before);
        if (undoModel.size() > (size_t)SetCreatorPanel::maxUndoSteps)
            undoModel.erase (undoModel.begin());
        redoModel.clear();
    };

    // A fixed seed makes each run repeat the same edits. The generator's numbers are defined by
    // the C++ standard, and taking remainders avoids the standard distributions, whose results
    // differ between libraries.
    std::mt19937 random (20261215);
    for (int step = 0; step < 400; ++step)
    {
        const auto before = shown();
        const int n = (int)before.ids.size();
        switch (random() % 5)
        {
        case 0:
        {
            const int from = n > 0 ? (int)(random() % (unsigned)n) : 0;
            const int to = n > 0 ? (int)(random() % (unsigned)n) : 0;
            panel->moveRow (from, to);
            // A move of a row onto itself must not become an undo step, so the model records
            // nothing for it.
            if (n > 0 && from != to)
                recordChange (before);
            break;
        }
        case 1:
            // Removal stops at three rows, which leaves the moves something to work on throughout
            // the run.
            if (n > 3)
            {
                panel->removeRow ((int)(random() % (unsigned)n));
                recordChange (before);
            }
            break;
        case 2:
            panel->setMode (!before.profi);
            recordChange (before);
            break;
        case 3:
            if (!undoModel.empty())
            {
                // The present state must go onto the redo model before the panel changes, because
                // afterwards it can no longer be read from the panel.
                redoModel.push_back (before);
                const auto expected = undoModel.back();
                undoModel.pop_back();
                panel->undo();
                ASSERT_TRUE (shown() == expected) << "undo at step " << step;
            }
            break;
        default:
            if (!redoModel.empty())
            {
                undoModel.push_back (before);
                const auto expected = redoModel.back();
                redoModel.pop_back();
                panel->redo();
                ASSERT_TRUE (shown() == expected) << "redo at step " << step;
            }
            break;
        }
        // Asserted after each step so that the run stops at the first difference and names it;
        // later mismatches would only be its consequences.
        ASSERT_EQ (panel->getUndoDepth(), undoModel.size()) << step;
        ASSERT_EQ (panel->getRedoDepth(), redoModel.size()) << step;
    }
}

// Candidate lists can be long, so a history step must refer to the list and not copy it. Comparing
// addresses shows that it is the same object, and the use count shows how many holders it has.
TEST_F (SetCreatorPanelTest, UndoStepsShareTheCandidateList)
{
    installSyntheticSet (5000, 100);
    const auto* base = panel->getCandidates().shared().get();
    ASSERT_NE (base, nullptr);
    // Each of the 40 moves is a real one: source and target would be equal only if 6i + 3 were a
    // multiple of 100, and that sum is odd. The history is therefore full at its limit of 32.
    for (int i = 0; i < 40; ++i)
        panel->moveRow (i % 100, (i * 7 + 3) % 100);
    // Every step and the current set point at the one list: nothing was copied.
    EXPECT_EQ (panel->getCandidates().shared().get(), base);
    // One reference from the set on show and one from each of the 32 steps kept, 33 in all. The
    // helper's own pointer ended when it returned.
    EXPECT_EQ (panel->getCandidates().shared().use_count(), 1 + SetCreatorPanel::maxUndoSteps);
    while (panel->getUndoDepth() > 0)
        panel->undo();
    EXPECT_EQ (panel->getCandidates().shared().get(), base);
}

// ---- rows ---------------------------------------------------------------------------------

TEST_F (SetCreatorPanelTest, RowsPaintPillsSegmentsAndAMissingKey)
{
    // The pointer is to a non-const vector, unlike in the fixture's helper, because the three
    // candidates are added one at a time.
    auto list = std::make_shared<std::vector<setplan::Candidate>>();
    const auto add = [&] (std::int64_t id, double bpm, const char* key, double power)
    {
        setplan::Candidate c;
        c.id = id;
        c.title = "T" + juce::String (id);
        c.artist = "A";
        c.bpm = bpm;
        c.key = key;
        c.power = power;
        c.durationSeconds = 300.0;
        list->push_back (c);
    };
    add (1, 124.0, "Am", 0.5); // row 0: score 100, green
    add (2, 140.0, "F#", 0.0); // 16 bpm and far key: 0, danger
    add (3, 140.0, "", 1.0);   // no key: "-"
    setplan::Result planned;
    for (int i = 0; i < 3; ++i)
        planned.rows.push_back ({ i, i == 0 ? "Opener" : "Peak", 0.5 });
    panel->installResult (SetCandidateList (list), planned);

    const int w = 1200, h = 33;
    // Paints one row into a fresh transparent image. Whatever the painter leaves alone keeps alpha
    // 0, which is what lets the checks below tell ink from background.
    const auto paintRow = [&] (int row, bool selected)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        panel->paintListBoxItem (row, g, w, h, selected);
        return image;
    };
    // The columns checked here are written as offsets for a row 580 wide; the extra width of a
    // wider row shifts them to the right. At 1200 the shift is 620.
    const int b = w - 580;
    // Energy segments: five of width (105 - 20) / 5 = 17, two pixels apart.
    const auto segmentLit = [&] (const juce::Image& image, int i)
    {
        // Comes to 388 + 620 + 2 + 4 = 1014. With a step of 19 pixels per segment and 8 added to
        // reach its middle, the sampled points are 1022, 1041, 1060, 1079 and 1098.
        const int x0 = 388 + b + 2 + ((105 - 4) - (105 - 12)) / 2;
        const auto c = image.getPixelAt (x0 + i * 19 + 8, h / 2);
        // An unlit segment has the background colour, so another opaque colour counts as lit. The
        // exact colour is left open, as segments need not share one.
        return c != theme::colour (theme::backgroundPrimary) && c.getAlpha() == 255;
    };
    const auto row0 = paintRow (0, false);
    int lit = 0;
    for (int i = 0; i < 5; ++i)
        lit += segmentLit (row0, i) ? 1 : 0;
    EXPECT_EQ (lit, 3); // round (2.5) = 3
    const auto row1 = paintRow (1, false);
    lit = 0;
    for (int i = 0; i < 5; ++i)
        lit += segmentLit (row1, i) ? 1 : 0;
    EXPECT_EQ (lit, 0);

    // Transition pill outlines: green for row 0, the danger colour for row 1.
    const int pillX = 493 + b + 2 + (61 - 40) / 2;
    // The sampled point is x = 493 + 620 + 2 + 10 = 1125 and y = 7 + 9 = 16: the pill's left edge
    // at half its height, where the outline runs straight down and clear of the rounded corners.
    EXPECT_EQ (row0.getPixelAt (pillX, (h - 18) / 2 + 9).getARGB(), setcreator::green.getARGB());
    EXPECT_EQ (row1.getPixelAt (pillX, (h - 18) / 2 + 9).getARGB(),
               theme::colour (theme::accentDanger).getARGB());

    // The key column: "8A" for row 0 ("Am"), "-" for the track without a key (inked, but narrower).
    const auto inkWidth = [&] (const juce::Image& image)
    {
        // Measures from the first to the last inked pixel column between x = 800 and 856. Alpha
        // above 128 ignores the faint edge of smoothed glyphs, and the row's bottom pixel line is
        // left out. With no ink the width is 0.
        int first = -1, last = -1;
        for (int x = 178 + b + 2; x < 178 + b + 58; ++x)
            for (int y = 0; y < h - 1; ++y)
                if (image.getPixelAt (x, y).getAlpha() > 128)
                {
                    first = first < 0 ? x : first;
                    last = x;
                }
        return first < 0 ? 0 : last - first + 1;
    };
    const auto row2 = paintRow (2, false);
    EXPECT_GT (inkWidth (row2), 0);
    EXPECT_LT (inkWidth (row2), inkWidth (row0) / 2);

    // Nothing for a row beyond the set.
    const auto beyond = paintRow (5, true);
    // Row 5 does not exist in a set of three. Even when asked to paint it as selected, the panel
    // must leave the image untouched.
    EXPECT_EQ (beyond.getPixelAt (w / 2, h / 2).getAlpha(), 0);
    // The first row has no predecessor to clash with, so a null previous track scores the full
    // 100.
    EXPECT_EQ (setcreator::transitionScore (nullptr, (*list)[2]), 100);
    EXPECT_EQ (setcreator::transitionScore (&(*list)[0], (*list)[1]), 0);
}

// Plays the drag callbacks directly, without a mouse. A drag description carries the row as text
// after the prefix "kelvo-set-row:", and the drop acts on the target that the last drag move
// stored.
TEST_F (SetCreatorPanelTest, DragsMoveRowsOnlyWhenTheyLandOnAnotherRow)
{
    installSyntheticSet (100, 5); // fewer rows than the list shows
    panel->setSize (1920, 1080);
    const auto ids = rowIds();
    const auto roles = [this]
    {
        std::vector<juce::String> r;
        for (const auto& row : panel->getResult().rows)
            r.push_back (row.role);
        return r;
    };
    const auto rolesBefore = roles();
    juce::Component source;
    const auto details = [&] (const juce::String& description, juce::Point<int> at)
    { return juce::DragAndDropTarget::SourceDetails (description, &source, at); };
    const auto list = panel->rowsList.getBounds();
    // A point 10 pixels below the top of row r, with 33 pixels per row: for row 2 that is 76
    // pixels into the list.
    const auto atRow = [&] (int r)
    { return juce::Point<int> (list.getX() + 100, list.getY() + r * 33 + 10); };

    // Drags from elsewhere in the program have other descriptions and must be turned down.
    EXPECT_FALSE (panel->isInterestedInDragSource (details ("file:abc", atRow (0))));
    EXPECT_TRUE (panel->isInterestedInDragSource (details ("kelvo-set-row:2", atRow (0))));

    // Outside the list: no target, nothing moves.
    panel->itemDragMove (details ("kelvo-set-row:2", { 5, 5 }));
    EXPECT_EQ (Access::dropTarget (*panel), -1);
    // The marker is already -1 from the move before, so the drop has nowhere to go and neither the
    // order nor the history changes.
    panel->itemDropped (details ("kelvo-set-row:2", { 5, 5 }));
    EXPECT_EQ (rowIds(), ids);
    EXPECT_EQ (panel->getUndoDepth(), 0u);

    // Onto itself: nothing.
    panel->itemDragMove (details ("kelvo-set-row:2", atRow (2)));
    EXPECT_EQ (Access::dropTarget (*panel), 2);
    panel->itemDropped (details ("kelvo-set-row:2", atRow (2)));
    EXPECT_EQ (rowIds(), ids);
    // The marker has to be cleared by a drop that moves nothing as well, or it would stay painted.
    EXPECT_EQ (Access::dropTarget (*panel), -1);

    // Below the last row: the end of the set; tracks move, roles stay with their slots.
    panel->itemDragMove (details ("kelvo-set-row:2", { list.getX() + 100, list.getBottom() - 3 }));
    EXPECT_EQ (Access::dropTarget (*panel), 4);
    // The drop is given the empty point, which lies outside the list. That the row still moves
    // shows that the target comes from the preceding itemDragMove and not from the drop's own
    // position.
    panel->itemDropped (details ("kelvo-set-row:2", {}));
    auto expected = ids;
    // With the tracks A B C D E, rotating from the third one gives A B D E C: the dragged track
    // goes to the end and the ones after it each move up by one.
    std::rotate (expected.begin() + 2, expected.begin() + 3, expected.end());
    EXPECT_EQ (rowIds(), expected);
    EXPECT_EQ (roles(), rolesBefore);
    // The selection follows the moved track to its new place, and the whole drag counts as one
    // undo step.
    EXPECT_EQ (panel->getSelectedRow(), 4);
    EXPECT_EQ (panel->getUndoDepth(), 1u);

    // Leaving the list clears the marker.
    panel->itemDragMove (details ("kelvo-set-row:1", atRow (4)));
    panel->itemDragExit (details ("kelvo-set-row:1", atRow (4)));
    EXPECT_EQ (Access::dropTarget (*panel), -1);

    // The description names the first selected row.
    juce::SparseSet<int> rows;
    // An empty value tells the list box that there is nothing to drag.
    EXPECT_TRUE (panel->getDragSourceDescription (rows).isVoid());
    // A JUCE range leaves out its end, so this selects rows 3 and 4, and the description carries
    // the first of them.
    rows.addRange ({ 3, 5 });
    EXPECT_EQ (panel->getDragSourceDescription (rows).toString(), "kelvo-set-row:3");
}

// Roles belong to places in the set and not to tracks. Whatever is removed or moved, the first
// place must stay "Opener" and the last "Closing".
TEST_F (SetCreatorPanelTest, RemovingRowsKeepsOpenerAndClosingAndShowsTheNextTrack)
{
    installSyntheticSet (100, 5);
    const auto ids = rowIds();
    Access::selectRow (*panel, 0);
    EXPECT_EQ (panel->getSelectedRow(), 0);
    EXPECT_EQ (panel->roleBox.getSelectedId(), 1); // "Opener"

    // The second track moves up to row 0 and has to take the role "Opener" there, although it was
    // installed with another one.
    panel->removeRow (0);
    EXPECT_EQ (panel->getResult().rows.front().role, "Opener");
    EXPECT_EQ (panel->getResult().rows.back().role, "Closing");
    EXPECT_EQ (panel->getSelectedRow(), 0);
    // Same index, next track: the role box follows it (it was "Foundation" before the removal).
    EXPECT_EQ (panel->roleBox.getSelectedId(), 1);
    EXPECT_EQ (rowIds().front(), ids[1]);
    // The length of candidate 0 stands in for all four tracks, hence the wide tolerance of 60
    // minutes: the check shows that the total is of the right size, not its exact value.
    EXPECT_NEAR (panel->getResult().totalMinutes, 4 * panel->getCandidates()[0].durationSeconds / 60.0, 60.0);

    panel->removeRow (3); // the last: the new last row is selected
    EXPECT_EQ (panel->getSelectedRow(), 2);
    EXPECT_EQ (panel->getResult().rows.back().role, "Closing");
    // An index past the end is ignored, so callers need not check the row first.
    panel->removeRow (7); // outside: nothing
    EXPECT_EQ (panel->getResult().rows.size(), 3u);

    // Moves keep roles in their slots.
    panel->moveRow (0, 2);
    EXPECT_EQ (panel->getResult().rows.front().role, "Opener");
    EXPECT_EQ (panel->getResult().rows.back().role, "Closing");

    // The role box changes the selected row's role as an undo step.
    Access::selectRow (*panel, 1);
    const auto depth = panel->getUndoDepth();
    // The synchronous notification runs the box's change handler before the next line reads the
    // role. A silent change would leave the row as it was.
    panel->roleBox.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (panel->getResult().rows[1].role, "Peak");
    EXPECT_EQ (panel->getUndoDepth(), depth + 1);
}

// The selected index is 2 before and after the removal, but another track now sits there. A list
// box reports a change of the index, not of what the row holds, so the panel has to refresh the
// details itself.
TEST_F (SetCreatorPanelTest, RemovingTheSelectedRowReselectsWhenTheTrackChanged)
{
    installSyntheticSet (100, 5);
    Access::selectRow (*panel, 2);
    const auto nextId = rowIds()[3];
    panel->removeRow (2);
    EXPECT_EQ (panel->getSelectedRow(), 2);
    EXPECT_EQ (rowIds()[2], nextId);
    // The role box shows the new track's slot role, read by the selection handling.
    EXPECT_EQ (panel->roleBox.getText(), panel->getResult().rows[2].role);
}

// ---- generation ---------------------------------------------------------------------------

TEST_F (SetCreatorPanelTest, GenerationPlansAnalysedTracksOnceAndLogs)
{
    // Follows a run from the click to the log line: one run at a time, analysed and present tracks
    // as candidates, the first row selected and one undo step.
    addMixedLibrary (40);
    // Installed before the run starts, so that none of its lines can be missed.
    LogLines log;
    panel->generate();
    panel->generate(); // refused while the first run is under way
    // Still 1 after two calls: a refused call must not use up a request number, since results are
    // matched to the current one.
    EXPECT_EQ (panel->getRequestId(), 1);
    EXPECT_FALSE (panel->generateButton.isEnabled());
    EXPECT_EQ (panel->generateButton.getButtonText(), utf8 ("Set wird erstellt\xe2\x80\xa6"));
    ASSERT_TRUE (waitFor ([this] { return !panel->isGeneratingSet(); }));

    ASSERT_FALSE (panel->getResult().rows.empty());
    for (const auto& row : panel->getResult().rows)
    {
        const auto& c = panel->getCandidates()[(size_t)row.candidateIndex];
        EXPECT_GT (c.bpm, 0.0);
        EXPECT_NE (c.title, "Missing");
        EXPECT_NE (c.title, "Unanalysed");
    }
    EXPECT_EQ (panel->getCandidates().size(), 40u);
    EXPECT_TRUE (panel->generateButton.isEnabled());
    EXPECT_EQ (panel->generateButton.getButtonText(), "Set erzeugen");
    EXPECT_TRUE (panel->saveButton.isEnabled());
    EXPECT_EQ (panel->getSelectedRow(), 0);
    EXPECT_TRUE (panel->getStatusText().startsWith ("Set generiert"));
    EXPECT_TRUE (panel->getWarningText().isEmpty());
    // The run itself records the step that leads back to the state before it. Installing a result
    // directly, as the helpers do, records none.
    EXPECT_EQ (panel->getUndoDepth(), 1u);
    // The default character needs no energy or danceability data for planning, so no batch was
    // fetched.
    EXPECT_EQ (Access::contributorBatches (*panel), 0);

    // Waits separately for the log, as the line need not have arrived when the generating state
    // ends.
    ASSERT_TRUE (waitFor ([&log] { return log.count ("Set Creator: request 1 planned") == 1; }));
    const auto line = log.lines()[log.lines().indexOf ("Set Creator", true) >= 0 ? 0 : 0];
    bool found = false;
    // The line names the number of rows planned and the 42 rows read, so tracks that were filtered
    // out still count as read.
    for (const auto& l : log.lines())
        if (l.startsWith ("Set Creator: request 1 planned " +
                          juce::String ((int)panel->getResult().rows.size()) + " tracks from 42 rows in ") &&
            l.endsWith (" ms (background)"))
            found = true;
    EXPECT_TRUE (found) << log.lines().joinIntoString ("\n");
    juce::ignoreUnused (line);

    // A variant plans again with a new seed; undo returns to the first set.
    const auto first = rowIds();
    panel->variationButton.triggerClick();
    // The click arrives as a message, so at first nothing is being generated. Waiting for request
    // 2 as well keeps the wait from ending before the second run has begun.
    ASSERT_TRUE (waitFor ([this] { return panel->getRequestId() == 2 && !panel->isGeneratingSet(); }));
    panel->undo();
    EXPECT_EQ (rowIds(), first);
}

// A run without rows must say why, since each cause needs another remedy from the user: choose
// another source, analyse the tracks or loosen the rules.
TEST_F (SetCreatorPanelTest, EmptyResultsNameTheirCause)
{
    // With strictHighWindow set, the case asks strictly for 190 to 199 BPM, a window that none of
    // its tracks reaches.
    struct Case
    {
        const char* name;
        std::vector<TrackSpec> tracks;
        bool strictHighWindow;
        const char* warning;
    };
    // In the second case one track has a key and still counts as not analysed: the tempo decides.
    // In the third, 120 and 122 BPM would be fine for the default window, so the strict one alone
    // causes the empty result.
    const Case cases[] = {
        { "no tracks", {}, false, "Die gew\xc3\xa4hlte Quelle enth\xc3\xa4lt keine Tracks." },
        { "unanalysed",
          { { "U1", "A", 0.0, "", 300, 0, 0 }, { "U2", "B", 0.0, "Am", 300, 0, 0 } },
          false,
          "Kein Track der Quelle ist analysiert (BPM fehlt) - zuerst analysieren." },
        { "too strict",
          { { "S1", "A", 120.0, "Am", 300, 0, 0.5 }, { "S2", "B", 122.0, "Am", 300, 0, 0.5 } },
          true,
          "Kein Set m\xc3\xb6glich - Parameter/Regeln zu streng gew\xc3\xa4hlt." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        {
            // The cases share one database, so the rows of the case before must go first. The
            // inner block ends this connection before addTracks opens its own.
            RawDb raw (lib.databaseFile);
            raw.exec ("DELETE FROM tracks;");
        }
        addTracks (c.tracks);
        // Both the window and the strict switch are set for each case, so that a case does not
        // inherit them from the one before.
        panel->bpmRangeSlider.setMinAndMaxValues (c.strictHighWindow ? 190.0 : 120.0,
                                                  c.strictHighWindow ? 199.0 : 130.0,
                                                  juce::dontSendNotification);
        panel->strictBpmToggle.setToggleState (c.strictHighWindow, juce::dontSendNotification);
        ASSERT_TRUE (generateAndWait());
        EXPECT_TRUE (panel->getResult().rows.empty());
        EXPECT_EQ (panel->getWarningText(), utf8 (c.warning));
        EXPECT_EQ (panel->statusLabel.getText(), utf8 (c.warning));
        EXPECT_FALSE (panel->saveButton.isEnabled());
        EXPECT_EQ (panel->getSelectedRow(), -1);
    }
}

// Checks both ways of entering values: the simple boxes, which pass their choice on to the Profi
// controls, and those controls themselves.
TEST_F (SetCreatorPanelTest, ParamsFollowTheControls)
{
    auto p = panel->buildParams();
    EXPECT_DOUBLE_EQ (p.bpmMin, 120.0);
    EXPECT_DOUBLE_EQ (p.bpmMax, 130.0);
    EXPECT_DOUBLE_EQ (p.harmonicWeight, 0.95);
    EXPECT_EQ (p.character, setplan::characterBalanced);
    EXPECT_EQ (p.peaks, 2);

    // A tempo window of 0 to 0 is how the parameters say that any tempo will do.
    panel->simpleBpmBox.setSelectedId (1, juce::sendNotificationSync); // "Alle BPM"
    // Item ids start at 1 while the planner's curve shapes start at 0, so item 3 becomes shape 2.
    panel->simpleShapeBox.setSelectedId (3, juce::sendNotificationSync);
    panel->simpleMinutesBox.setSelectedId (90, juce::sendNotificationSync);
    // Set silently, so this and the preferred tempo add no history. The depth checked below is
    // then exactly the three simple choices.
    panel->keyModeBox.setSelectedId (2, juce::dontSendNotification);
    panel->preferredBpmSlider.setMinAndMaxValues (0.0, 126.0, juce::dontSendNotification);
    p = panel->buildParams();
    EXPECT_DOUBLE_EQ (p.bpmMin, 0.0);
    EXPECT_DOUBLE_EQ (p.bpmMax, 0.0);
    EXPECT_EQ (p.curveShape, 2);
    EXPECT_DOUBLE_EQ (p.minutes, 90.0);
    EXPECT_DOUBLE_EQ (p.harmonicWeight, 0.7);
    EXPECT_DOUBLE_EQ (p.startBpm, 0.0);
    EXPECT_DOUBLE_EQ (p.endBpm, 126.0);
    EXPECT_EQ (panel->getUndoDepth(), 3u); // one step per simple choice
    // Takes back the last choice alone, the 90 minutes, and must show the old value in both the
    // slider and the simple box.
    panel->undo();
    EXPECT_DOUBLE_EQ (panel->minutesSlider.getValue(), 60.0);
    EXPECT_EQ (panel->simpleMinutesBox.getSelectedId(), 60);
}

// Fetching energy and danceability costs an extra trip to the library, so a run should make it
// only when a custom target asks for one of them.
TEST_F (SetCreatorPanelTest, ContributorsAreFetchedOnlyForCustomEnergyOrDanceTargets)
{
    addMixedLibrary (12);
    struct Case
    {
        int character;
        int target;
        int batches;
    };
    // Custom with the third target only fetches nothing; custom with energy or danceability does.
    const Case cases[] = { { 2, 0, 0 }, { 4, 2, 0 }, { 4, 0, 1 }, { 4, 1, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.character) + "/" + juce::String (c.target));
        const int before = Access::contributorBatches (*panel);
        // Sets exactly one target to 50 and the rest to -1, which means not set. The first case
        // gives an energy target with a character other than the custom one, so the target must be
        // ignored.
        for (int i = 0; i < setplan::variantTargetCount; ++i)
            Access::setVariantTarget (*panel, i, i == c.target ? 50 : -1);
        panel->characterBox.setSelectedId (c.character, juce::dontSendNotification);
        ASSERT_TRUE (generateAndWait());
        // The counter goes on over the four runs of this panel, so the difference is what belongs
        // to this one.
        EXPECT_EQ (Access::contributorBatches (*panel) - before, c.batches);
        EXPECT_FALSE (panel->getResult().rows.empty());
    }
}

// A run outlives the panel that started it. Its result must then be dropped without touching the
// deleted object, and nothing about a finished request may be logged.
TEST_F (SetCreatorPanelTest, APanelDeletedMidRunDropsItsResult)
{
    addMixedLibrary (30);
    LogLines log;
    panel->generate();
    panel.reset();
    // The run passes through stages: reading in the service, planning in the pool, then the
    // answer. Each stage is emptied in turn, and the service once more at the end, because a
    // finished planner job can leave new work behind.
    ASSERT_TRUE (drain (*lib.service));
    ASSERT_TRUE (waitFor ([] { return SetCreatorPanel::setPlannerPool().getNumJobs() == 0; }));
    ASSERT_TRUE (drain (*lib.service));
    EXPECT_EQ (log.count ("Set Creator: request"), 0);
}

// Results carry the request number of their run. One that comes in under an old number must change
// neither the set nor the generating state, which belongs to the newer run.
TEST_F (SetCreatorPanelTest, AStaleRunIsDropped)
{
    addMixedLibrary (30);
    LogLines log;
    panel->generate();
    Access::bumpRequestId (*panel); // as a later run would
    ASSERT_TRUE (drain (*lib.service));
    ASSERT_TRUE (waitFor ([] { return SetCreatorPanel::setPlannerPool().getNumJobs() == 0; }));
    ASSERT_TRUE (drain (*lib.service));
    // Nothing installed; only the current run's result may end the generating state.
    EXPECT_TRUE (panel->getResult().rows.empty());
    EXPECT_TRUE (panel->isGeneratingSet());
    EXPECT_EQ (log.count ("Set Creator: request"), 0);
    EXPECT_FALSE (panel->generateButton.isEnabled());
}

// ---- painting -----------------------------------------------------------------------------

TEST_F (SetCreatorPanelTest, TheWholePagePaintsQuickly)
{
    // A long candidate list with a set of 100 rows, so that painting cost which grows with the
    // number of candidates would show in the time.
    installSyntheticSet (50000, 100);
    panel->setSize (1920, 1080);
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    // Keeps the best of three passes, as the first one may have to fill caches of fonts and
    // images. The time is printed for the reader and no limit is asserted.
    double best = 1e9;
    for (int i = 0; i < 3; ++i)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        {
            // The graphics context ends with this block, so drawing still held back by it is
            // finished before the clock is read.
            juce::Graphics g (image);
            panel->paintEntireComponent (g, true);
        }
        best = juce::jmin (best, juce::Time::getMillisecondCounterHiRes() - start);
    }
    std::cout << "full page paint: " << best << " ms" << std::endl;
    // The footer's summary and the page gradient are drawn.
    EXPECT_EQ (image.getPixelAt (5, 0).getARGB(), juce::Colour (0xff090e12).getARGB());
    EXPECT_EQ (image.getPixelAt (30, 1080 - 2).getARGB(), juce::Colour (0xff0e161b).getARGB());
    // KELVO_PAINT_OUT names a PNG file to look at the page.
    const auto outPath = juce::SystemStats::getEnvironmentVariable ("KELVO_PAINT_OUT", {});
    if (outPath.isNotEmpty())
    {
        const juce::File out (outPath);
        // A JUCE output stream opens an existing file at its end, so an older picture has to be
        // deleted or the new one would be appended to it.
        out.deleteFile();
        if (auto stream = out.createOutputStream())
            juce::PNGImageFormat().writeImageToStream (image, *stream);
    }
}
} // namespace

// ---- nested controls ----------------------------------------------------------------------

namespace
{
// Builds a single, undragged click by hand so that a control's handlers can be called without a
// window. The position is relative to the component, which serves as both the target and the
// origin of the event.
juce::MouseEvent mouseEventFor (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
}

// A right click opens the editing of text and colour, so it must not set the cue as well. The down
// event carries the right button and the up event no button, as a released button no longer shows
// in the modifiers.
TEST (SetCreatorNestedControls, CueButtonsKeepRightClicksFromTheirClickAction)
{
    SetCreatorPanel::CueEditButton button ("CUE");
    button.setSize (60, 30);
    int clicks = 0, rightClicks = 0;
    button.onClick = [&] { ++clicks; };
    button.onRightClick = [&] { ++rightClicks; };
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    button.mouseDown (mouseEventFor (button, { 10, 10 }, right));
    button.mouseUp (mouseEventFor (button, { 10, 10 }, juce::ModifierKeys()));
    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (clicks, 0);
    button.triggerClick();
    // The triggered click comes through the message loop; the right-click counter has to stay at 1
    // meanwhile.
    kelvotest::runMessageLoopUntil ([&] { return clicks == 1; }, waitMs);
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (rightClicks, 1);
}

// The text turns black or white according to the background, with a fainter shadow under black
// (115) than under white (217). A higher last argument makes the font smaller: 16 for 1 and 14 for
// 3.
TEST (SetCreatorNestedControls, CueButtonTextContrastsWithItsBackground)
{
    const auto white = SetCreatorPanel::CueEditButton::textLook (juce::Colours::white, false, false, true, 1);
    EXPECT_EQ (white.text, juce::Colours::black);
    EXPECT_EQ (white.shadow.getAlpha(), 115);
    EXPECT_FLOAT_EQ (white.fontHeight, 16.0f);
    const auto blue =
        SetCreatorPanel::CueEditButton::textLook (juce::Colour (0xff102060), false, false, true, 3);
    EXPECT_EQ (blue.text, juce::Colours::white);
    EXPECT_EQ (blue.shadow.getAlpha(), 217);
    EXPECT_FLOAT_EQ (blue.fontHeight, 14.0f);
    const auto disabled =
        SetCreatorPanel::CueEditButton::textLook (juce::Colour (0xff102060), false, false, false, 2);
    // A disabled button keeps its choice of colour and is faded to 45 percent.
    EXPECT_NEAR (disabled.text.getFloatAlpha(), 0.45f, 0.01f);
    // Pressing lightens the colour the contrast is judged on: a mid grey turns bright.
    const auto grey = juce::Colour (0xff8a8a8a);
    EXPECT_EQ (SetCreatorPanel::CueEditButton::textLook (grey, false, false, true, 1).text,
               juce::Colours::white);
    EXPECT_EQ (SetCreatorPanel::CueEditButton::textLook (grey, false, true, true, 1).text,
               juce::Colours::black);
}

// A beat lasts 60 divided by the tempo, so 120 BPM gives 0.5 seconds. Zero, negative and infinite
// tempos give 0 instead of a useless length.
TEST (SetCreatorNestedControls, BeatSecondsAndLoopEdges)
{
    EXPECT_DOUBLE_EQ (SetCreatorPanel::beatSeconds (0.0), 0.0);
    EXPECT_DOUBLE_EQ (SetCreatorPanel::beatSeconds (std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_DOUBLE_EQ (SetCreatorPanel::beatSeconds (-5.0), 0.0);
    EXPECT_DOUBLE_EQ (SetCreatorPanel::beatSeconds (120.0), 0.5);

    // One call of clampLoopEdge: the edge being moved, whether it is the start, the other edge (-1
    // when not set), the smallest distance between them and the track's length.
    struct Case
    {
        double edge;
        bool in;
        double other, gap, length, expected;
    };
    // A start of 12 with the end at 10 and a gap of 2 is moved back to 8. An end of 99.5 with the
    // start at 99 would need 101, but the track's end at 100 wins over the gap. A start of 0.5
    // with the end at 1 would need -1 and stops at 0.
    const Case cases[] = {
        { 12.0, true, 10.0, 2.0, 100.0, 8.0 },    { 3.0, false, 4.0, 1.0, 100.0, 5.0 },
        { -4.0, true, -1.0, 1.0, 100.0, 0.0 },    { 140.0, false, -1.0, 1.0, 100.0, 100.0 },
        { 99.5, false, 99.0, 2.0, 100.0, 100.0 }, { 0.5, true, 1.0, 2.0, 100.0, 0.0 },
        { 5.0, true, 10.0, -3.0, -1.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (SetCreatorPanel::clampLoopEdge (c.edge, c.in, c.other, c.gap, c.length), c.expected)
            << c.edge << (c.in ? " in" : " out");
}
} // namespace

// A press on a header folds its section and a second one opens it again, while a press between
// headers does nothing.
TEST_F (SetCreatorPanelTest, CanvasHeadersFoldTheirSections)
{
    // The header areas are normally found during layout; here they are set by hand to give the
    // presses known targets.
    panel->canvasSectionHeaders[0] = { 0, 0, 200, 20 };
    panel->canvasSectionHeaders[1] = { 0, 100, 200, 20 };
    auto& canvas = panel->controlsCanvas;
    canvas.setSize (300, 400);
    canvas.mouseDown (mouseEventFor (canvas, { 10.0f, 105.0f }, juce::ModifierKeys()));
    EXPECT_EQ (panel->canvasSectionCollapsed[1], 1);
    canvas.mouseDown (mouseEventFor (canvas, { 10.0f, 50.0f }, juce::ModifierKeys())); // between headers
    EXPECT_EQ (panel->canvasSectionCollapsed[0], 0);
    EXPECT_EQ (panel->canvasSectionCollapsed[1], 1);
    // The top line of a header, y = 100, belongs to it, but x = 200 in the press after this one
    // lies outside: a JUCE rectangle contains its left and top edge and not its right and bottom
    // ones.
    canvas.mouseDown (mouseEventFor (canvas, { 10.0f, 100.0f }, juce::ModifierKeys()));
    EXPECT_EQ (panel->canvasSectionCollapsed[1], 0);
    canvas.mouseDown (mouseEventFor (canvas, { 200.0f, 0.0f }, juce::ModifierKeys())); // right edge excluded
    EXPECT_EQ (panel->canvasSectionCollapsed[0], 0);
}

// With the custom entry chosen, opening the box again should lead to its editor. The silent
// selection makes sure that the one counted call comes from showPopup and not from choosing the
// entry.
TEST_F (SetCreatorPanelTest, CustomKeyModeRunsItsCallbackInsteadOfTheList)
{
    int custom = 0;
    panel->keyModeBox.onCustomRequested = [&] { ++custom; };
    panel->keyModeBox.setSelectedId (4, juce::dontSendNotification);
    panel->keyModeBox.showPopup();
    EXPECT_EQ (custom, 1);
    EXPECT_FALSE (panel->keyModeBox.isPopupActive());
}

// Uses a real file, because a deck can report a track only after loading it. The empty sample
// tracks of the other tests have paths that do not exist.
TEST_F (SetCreatorPanelTest, ADoubleClickedRowLoadsItsFileIntoDeckOne)
{
    const auto file = kelvotest::freshFolder ("setcreator-double-click").getChildFile ("tone.wav");
    // One second of a quiet sine at 44.1 kHz; a step of 0.05 radians per sample makes about 351
    // Hz.
    std::vector<float> samples (44100, 0.0f);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * (float)std::sin (0.05 * (double)i);
    kelvotest::writeWav (file, samples, 44100.0);
    auto list = std::make_shared<std::vector<setplan::Candidate>>();
    setplan::Candidate present, missing;
    present.id = 1;
    present.filePath = file.getFullPathName();
    present.bpm = 120.0;
    missing.id = 2;
    missing.filePath = "/none/missing.wav";
    missing.bpm = 120.0;
    list->push_back (present);
    list->push_back (missing);
    setplan::Result planned;
    // The rows run against the order of the candidates: row 0 points at the missing file and row 1
    // at the real one. A double click that used the row number as a candidate index would load the
    // wrong one.
    planned.rows = { { 1, "Opener", 0.3 }, { 0, "Closing", 0.5 } };
    panel->installResult (SetCandidateList (list), planned);

    const auto event = mouseEventFor (*panel, {}, juce::ModifierKeys());
    panel->listBoxItemDoubleClicked (0, event); // missing file: nothing
    panel->listBoxItemDoubleClicked (5, event); // outside: nothing
    // Lets work that was queued by mistake finish first; without this an empty deck would prove
    // nothing.
    ASSERT_TRUE (drain (*lib.service));
    EXPECT_EQ (lib.engine.getDeck (0).getCurrentTrack(), nullptr);
    panel->listBoxItemDoubleClicked (1, event);
    EXPECT_TRUE (waitFor ([this] { return lib.engine.getDeck (0).getCurrentTrack() != nullptr; }));
    EXPECT_EQ (lib.engine.getDeck (1).getCurrentTrack(), nullptr);
}

// ---- texts, colours and small painters ----------------------------------------------------

TEST (SetCreatorTexts, TimesNamesAndLimits)
{
    // Seconds are rounded before they are split, so 59.5 becomes "1:00" and not "0:60". Hours are
    // not split off: 3599.6 rounds to 3600 and reads "60:00".
    const std::pair<double, const char*> times[] = {
        { 61.4, "1:01" }, { 3599.6, "60:00" }, { 59.5, "1:00" }, { 0.0, "0:00" }
    };
    for (const auto& [seconds, text] : times)
        EXPECT_EQ (setcreator::timeText (seconds), text) << seconds;
    EXPECT_EQ (setcreator::minutesText (1.5), "1:30");
    // Indices 0 to 11 are 1A to 12A and 12 to 23 are 1B to 12B; outside that range the name is
    // empty.
    EXPECT_EQ (setcreator::camelotName (11), "12A");
    EXPECT_EQ (setcreator::camelotName (12), "1B");
    EXPECT_EQ (setcreator::camelotName (24), "");
    EXPECT_EQ (setcreator::camelotName (-1), "");
    EXPECT_EQ (setcreator::limitLabel (0), "Aus");
    EXPECT_EQ (setcreator::limitLabel (-1), "Beliebig");
    EXPECT_EQ (setcreator::limitLabel (3), "3x");
    // A limit above 6 takes the highest numbered entry, so 9 is shown as item 7. On the way back,
    // item 0, which is no selection, reads as -1, any number.
    const std::pair<int, int> toItem[] = { { -1, 8 }, { 0, 1 }, { 1, 2 }, { 6, 7 }, { 9, 7 } };
    for (const auto& [limit, id] : toItem)
        EXPECT_EQ (setcreator::limitToItemId (limit), id) << limit;
    const std::pair<int, int> toLimit[] = { { 1, 0 }, { 2, 1 }, { 7, 6 }, { 8, -1 }, { 0, -1 } };
    for (const auto& [id, limit] : toLimit)
        EXPECT_EQ (setcreator::itemIdToLimit (id), limit) << id;
    EXPECT_EQ (setcreator::keyMoveLabel (0), "Perfekter Match");
    EXPECT_EQ (setcreator::keyMoveLabel (5), juce::String::fromUTF8 ("Energy Drop \xe2\x88\x92\xe2\x88\x92"));
    EXPECT_EQ (setcreator::keyMoveLabel (9), "Nicht freigegeben");
}

// Pins the colours at their limits, where a changed comparison would show first.
TEST (SetCreatorTexts, Colours)
{
    EXPECT_EQ (setcreator::roleColour ("Closing").getARGB(), 0xff7f75ffu);
    EXPECT_EQ (setcreator::roleColour ("Groove").getARGB(), 0xffd4a028u);
    EXPECT_EQ (setcreator::roleColour ("Pre-Peak").getARGB(), 0xffffd33du);
    // The role is matched without regard to upper and lower case.
    EXPECT_EQ (setcreator::roleColour ("opener").getARGB(), 0xff18d4e6u);
    EXPECT_EQ (setcreator::energyColour (1.0).getARGB(), 0xff5cff75u);
    // A power of 0.5 lies halfway between two stops of the colour scale, so the expected colour is
    // an even mix of both. Values below 0 take the colour of the lower end.
    EXPECT_EQ (setcreator::energyColour (0.5).getARGB(),
               juce::Colour (0xff9c4dff).interpolatedWith (juce::Colour (0xffff3db8), 0.5f).getARGB());
    EXPECT_EQ (setcreator::energyColour (-3.0).getARGB(), 0xff16e0ffu);
    // For this kind of value the bands meet at 45 and 70: 44 is still danger, 45 is already
    // warning, and 70 is already green.
    EXPECT_EQ (setcreator::flowColour (2, 44), theme::colour (theme::accentDanger));
    EXPECT_EQ (setcreator::flowColour (2, 45), theme::colour (theme::accentWarning));
    EXPECT_EQ (setcreator::flowColour (2, 70), setcreator::green);
    EXPECT_EQ (setcreator::flowColour (0, 50), setcreator::accent);
    EXPECT_EQ (setcreator::flowColour (1, 100), setcreator::green);
    const auto gradient = setcreator::energyGradient (0.0f, 100.0f, 2.0f);
    EXPECT_EQ (gradient.getNumColours(), 6);
    EXPECT_EQ (gradient.getColour (5).getAlpha(), 255);
}

TEST (SetCreatorTexts, ScrollingTextScrollsOnlyWhenItDoesNotFit)
{
    // Starts transparent, so any alpha above 0 comes from the text.
    juce::Image image (juce::Image::ARGB, 200, 20, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (12.0f);
    // Empty text and an empty area have nothing to scroll, so both report false, just like a text
    // that fits.
    EXPECT_FALSE (setcreator::drawScrollingText (g, "", { 0, 0, 200, 20 }));
    EXPECT_FALSE (setcreator::drawScrollingText (g, "Kurz", {}));
    EXPECT_FALSE (setcreator::drawScrollingText (g, "Kurz", { 0, 0, 200, 20 }));
    // Drawn once, centred: nothing at the left edge.
    bool leftInk = false;
    for (int x = 0; x < 60; ++x)
        for (int y = 0; y < 20; ++y)
            leftInk = leftInk || image.getPixelAt (x, y).getAlpha() > 0;
    EXPECT_FALSE (leftInk);
    EXPECT_TRUE (
        setcreator::drawScrollingText (g, "Ein sehr langer Titel, der nicht passt", { 10, 0, 50, 20 }));
    // Clipped to the area.
    for (int y = 0; y < 20; ++y)
        EXPECT_EQ (image.getPixelAt (150, y).getAlpha(), 0);
}

// Each shown parameter cell carries its line icon in the accent colour at its left, where no
// selector covers it; the cells of the simple mode's empty rectangles draw nothing.
TEST_F (SetCreatorPanelTest, ParameterCellsDrawTheirIconsInTheAccentColour)
{
    // Counts pixels of a strong blue-green with little red. Thresholds instead of an exact colour
    // let the smoothed edges of the thin icon lines count as well.
    const auto accentPixels = [] (const juce::Image& image, juce::Rectangle<int> box)
    {
        int n = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (p.getGreen() > 120 && p.getBlue() > 140 && p.getRed() < 90)
                    ++n;
            }
        return n;
    };
    for (const bool profi : { true, false })
    {
        SCOPED_TRACE (profi ? "profi" : "simple");
        panel->setMode (profi);
        panel->setSize (1920, 1080);
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
        const auto& cells = panel->getAreas().parameterCells;
        for (size_t i = 0; i < cells.size(); ++i)
        {
            SCOPED_TRACE (i);
            const auto& cell = cells[i];
            // In simple mode cells 3 to 5 are empty; in Profi mode none is. An assertion, because
            // the boxes below are worked out from the cell's position.
            ASSERT_EQ (cell.isEmpty(), !profi && i >= 3);
            if (cell.isEmpty())
                continue;
            // The icon lies in the 36 pixels from x + 8 to x + 44, clear of the selector, which
            // starts at x + 51.
            const juce::Rectangle<int> iconBox (cell.getX() + 8, cell.getY() + 8, 36, cell.getHeight() - 16);
            EXPECT_GT (accentPixels (image, iconBox), 15);
            // The title's strip right of the icon holds no accent colour.
            EXPECT_EQ (accentPixels (image, { cell.getX() + 52, cell.getY() + 6, 20, 12 }), 0);
        }
    }
}

// A page opened after a language switch draws its cell captions in the new language.
TEST_F (SetCreatorPanelTest, ParameterCellCaptionsFollowALanguageSwitch)
{
    // Brings the page to the same mode and size before cutting out the caption, so two strips can
    // differ in their text alone.
    const auto captionStrip = [] (SetCreatorPanel& page, size_t i)
    {
        page.setMode (true);
        page.setSize (1920, 1080);
        const auto cell = page.getAreas().parameterCells[i];
        return page.createComponentSnapshot ({ cell.getX() + 52, cell.getY() + 6, cell.getWidth() - 62, 15 });
    };
    // Compares size first and then pixel by pixel; getPixelAt outside an image would return an
    // empty colour and could hide a difference in size.
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    struct Reset
    {
        ~Reset() { Localisation::instance().setLanguage (Localisation::germanId); }
    } reset;
    // Taken while the language is still German, because captions are looked up as they are
    // painted.
    const auto german = captionStrip (*panel, 1);
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    // Confirms the premise: if both languages had the same word here, different strips could not
    // be expected.
    ASSERT_EQ (tr ("Dauer"), "Duration");
    auto english = std::make_unique<SetCreatorPanel> (*lib.service, 0, juce::String(), 2);
    EXPECT_FALSE (same (captionStrip (*english, 1), german));
    // "BPM" is the same word in both: the strips compare equal where the caption does.
    EXPECT_TRUE (same (captionStrip (*english, 3), captionStrip (*panel, 3)));
    english.reset();
}

// The wheel over the rules overlay scrolls it and changes no slider, until the user pressed one.
TEST_F (SetCreatorPanelTest, TheWheelScrollsTheRulesOverlayUntilASliderWasPressed)
{
    panel->setMode (true);
    panel->setBounds (0, 0, 1600, 760);
    // A component needs a window of its own to have a peer, and the peer is where this test feeds
    // in wheel events. It is taken off the desktop again at the end, before the fixture deletes
    // it.
    panel->addToDesktop (0);
    panel->setVisible (true);
    panel->setAdvancedRulesOpen (true);
    auto& viewport = panel->controlsViewport;
    ASSERT_TRUE (viewport.isVisible());
    ASSERT_GT (viewport.getViewedComponent()->getHeight(), viewport.getMaximumVisibleHeight())
        << "the overlay must be taller than its view to scroll";

    kelvotest::PeerMouse mouse;
    auto* peer = panel->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto wheelAt = [&] (juce::Component& c, juce::Point<int> p)
    {
        // Moves the pointer onto the component first, since a wheel event goes to what lies under
        // the mouse.
        mouse.at (c, p, {}, 50);
        juce::MouseWheelDetails wheel{ 0.0f, -0.5f, false, false, false };
        // Each event needs a later time than the one before, so that JUCE takes them as one
        // sequence.
        mouse.eventTime += 50;
        // The peer expects positions relative to its own component, so the point is converted from
        // the slider's coordinates.
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                peer->getComponent().getLocalPoint (&c, p).toFloat(), mouse.eventTime, wheel);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    };
    // The first slider whose middle shows in the overlay's view.
    const auto visibleSlider = [&]() -> juce::Slider*
    {
        // Sliders scrolled out of the overlay's view cannot receive the mouse, so the first one
        // whose middle is inside the view is taken.
        for (auto* s : { &panel->energyMaxSlider, &panel->energyStartSlider, &panel->minutesSlider,
                         &panel->reliefSlider, &panel->varietySlider, &panel->creativitySlider })
            if (s->isShowing() && viewport.getLocalBounds().contains (
                                      viewport.getLocalPoint (s, s->getLocalBounds().getCentre())))
                return s;
        return nullptr;
    };

    viewport.setViewPosition (0, 0);
    auto* slider = visibleSlider();
    ASSERT_NE (slider, nullptr);
    const auto value = slider->getValue();
    wheelAt (*slider, { slider->getWidth() / 4, slider->getHeight() / 2 });
    EXPECT_EQ (slider->getValue(), value);
    EXPECT_GT (viewport.getViewPositionY(), 0) << "the overlay scrolled";

    // The turn before moved the content, so it is scrolled back; otherwise the slider would no
    // longer be where the pointer goes.
    viewport.setViewPosition (0, 0);
    const juce::Point<int> onTrack (slider->getWidth() / 4, slider->getHeight() / 2);
    mouse.click (*slider, onTrack);
    EXPECT_EQ (panel->sliderWheelGate.getArmed(), slider);
    // Read after the click because pressing the track may itself move the thumb; the wheel's
    // effect is measured from here.
    const auto pressed = slider->getValue();
    wheelAt (*slider, onTrack);
    EXPECT_NE (slider->getValue(), pressed) << "a pressed slider takes the wheel";

    // A press elsewhere in the overlay gives the wheel back to the overlay.
    auto& canvas = *viewport.getViewedComponent();
    // Two pixels from the left edge at the slider's height: inside the overlay, but beside the
    // slider.
    mouse.click (canvas, { 2, canvas.getLocalPoint (slider, onTrack).y });
    EXPECT_EQ (panel->sliderWheelGate.getArmed(), nullptr);
    const auto kept = slider->getValue();
    viewport.setViewPosition (0, 0);
    wheelAt (*slider, onTrack);
    EXPECT_EQ (slider->getValue(), kept);
    panel->removeFromDesktop();
}

// Energy and danceability arriving for the set's tracks change its score: the footer's score is
// drawn again with the set check's, so both show the same figure.
TEST_F (SetCreatorPanelTest, ArrivingContributorsRepaintTheFootersScoreWithTheSetCheck)
{
    panel->setMode (true);
    panel->setSize (1920, 1080);
    panel->setVisible (true);
    // Stands in for the panel's cached image, the object JUCE hands each invalidated area to. That
    // makes it possible to check which parts are asked to repaint without painting them.
    auto* recorder = new setcreatortest::RepaintRecorder();
    panel->setCachedComponentImage (recorder); // owned by the panel
    installSyntheticSet (40, 8);
    // Installing the set repaints much of the page. Clearing here leaves just the repaints that
    // arrive later, among them those for the contributors.
    recorder->clear();
    const auto& a = panel->getAreas();
    ASSERT_FALSE (a.footer.isEmpty());
    // The figures are shown either on the overview or on the set check tab; the body of a tab that
    // is not chosen is empty.
    const auto figures = a.overviewBody.isEmpty() ? a.setCheckBody : a.overviewBody;
    ASSERT_FALSE (figures.isEmpty());
    // Other repaints (a waveform arriving) may touch the figures first; the contributors' answer
    // touches both, so wait for the pair.
    EXPECT_TRUE (waitFor ([&] { return recorder->touched (figures) && recorder->touched (a.footer); }))
        << "figures touched: " << recorder->touched (figures);
}

// A generated set that stays below its length says so in the footer and names the rule.
TEST_F (SetCreatorPanelTest, AShortSetSaysWhyInTheFooter)
{
    std::vector<TrackSpec> tracks;
    static const char* const titles[] = { "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9", "S10" };
    // Ten tracks of five minutes would fill the 50 minutes asked for exactly. All are by one
    // artist, though, and the default allows three per artist, so the set has to end early for
    // that reason. The empty key keeps key rules out of it.
    for (const auto* t : titles)
        tracks.push_back ({ t, "Solo", 124.0, "", 300.0, 0, 0.5 });
    addTracks (tracks);
    panel->setMode (true);
    panel->setSize (1920, 1080);
    panel->minutesSlider.setValue (50.0, juce::sendNotificationSync);
    ASSERT_TRUE (generateAndWait());
    ASSERT_FALSE (panel->getResult().rows.empty());
    EXPECT_LT (panel->getResult().rows.size(), 10u);
    EXPECT_EQ (panel->getResult().shortfall, setplan::Shortfall::artistLimit);
    EXPECT_EQ (setcreator::shortfallNote (panel->getResult().shortfall),
               "Set kürzer als gewünscht: Höchstzahl der Tracks pro Artist erreicht");

    const auto warningPixels = [this]
    {
        // Takes a picture of the footer alone, so warning colours elsewhere on the page cannot
        // count.
        const auto footer = panel->getAreas().footer;
        const auto image = panel->createComponentSnapshot (footer);
        const auto warning = theme::colour (theme::accentWarning);
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // Each channel may be off by up to 39, which takes in part of the smoothed edges
                // of the letters.
                n += std::abs (p.getRed() - warning.getRed()) < 40 &&
                     std::abs (p.getGreen() - warning.getGreen()) < 40 &&
                     std::abs (p.getBlue() - warning.getBlue()) < 40;
            }
        return n;
    };
    EXPECT_GT (warningPixels(), 20) << "the note is drawn";

    // A set that reaches its length has no note.
    panel->minutesSlider.setValue (10.0, juce::sendNotificationSync);
    ASSERT_TRUE (generateAndWait());
    EXPECT_EQ (panel->getResult().shortfall, setplan::Shortfall::none);
    EXPECT_EQ (warningPixels(), 0);
}

// Every text the page shows, built from pieces or painted, finds its English translation: the
// English table is complete, so a text it lacks stays German in every language.
TEST_F (SetCreatorPanelTest, EveryTextOfThePageHasItsEnglish)
{
    struct German
    {
        // Restores both pieces of shared state, the recorder and the language, also when the test
        // ends early.
        ~German()
        {
            Localisation::setMissRecorder (nullptr);
            Localisation::instance().setLanguage (Localisation::germanId);
        }
    } german;
    Localisation::MissRecorder misses;
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    // Set after the switch to English and before the page is built, so that texts looked up in the
    // constructor are recorded too.
    Localisation::setMissRecorder (&misses);

    auto page = std::make_unique<SetCreatorPanel> (*lib.service, 0, juce::String(), 2);
    page->setBounds (0, 0, 1920, 1080);
    // Painted texts are looked up while painting, so the page must really be drawn in each state;
    // the picture itself is not used.
    const auto paint = [&] { page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f); };
    for (const bool profi : { false, true })
    {
        page->setMode (profi);
        paint();
    }
    page->setAdvancedRulesOpen (true);
    paint();
    // The overlay's content is taller than its view. Drawing the content by itself also reaches
    // the texts that would be clipped.
    page->controlsViewport.getViewedComponent()->createComponentSnapshot (
        page->controlsViewport.getViewedComponent()->getLocalBounds(), true, 1.0f);
    page->setAdvancedRulesOpen (false);

    auto list = std::make_shared<const std::vector<setplan::Candidate>> (
        setplan::testing::makeSyntheticLibrary (40, 7));
    setplan::Result planned;
    // One row for each role, so that each role name is painted. The candidate indices go in steps
    // of 4 up to 32, inside the 40 candidates.
    for (size_t i = 0; i < setcreator::roleNames.size(); ++i)
        planned.rows.push_back ({ (int)i * 4, setcreator::roleNames[i], 0.1 * (double)i });
    planned.totalMinutes = 45.0;
    planned.shortfall = setplan::Shortfall::keyRules;
    page->installResult (SetCandidateList (list), planned);
    for (int tab = 0; tab < 4; ++tab)
    {
        Access::showInspectorTab (*page, tab);
        paint();
    }
    // The page can show one shortfall at a time, and the result above uses keyRules. The other
    // notes, and the key move labels after them, are called just for the lookups they make.
    for (const auto shortfall : { setplan::Shortfall::tooFewTracks, setplan::Shortfall::artistLimit })
        setcreator::shortfallNote (shortfall);
    for (int kind = -1; kind < setplan::keyMoveTypeCount; ++kind)
        setcreator::keyMoveLabel (kind);

    Localisation::setMissRecorder (nullptr);
    juce::StringArray listed;
    // Line breaks are written out as \n so that each missing text stays on one line of the report.
    for (const auto& text : misses.take())
        listed.add ("\"" + text.replace ("\n", "\\n") + "\"");
    EXPECT_TRUE (listed.isEmpty()) << listed.size() << " texts without English:\n"
                                   << listed.joinIntoString ("\n");
}

// The page in the languages with the longest words and another script: every title, caption and
// button text keeps its whole text in its box, at a readable size, in a full-HD window and in
// the window of a 1280 x 800 screen.
TEST_F (SetCreatorPanelTest, TextsFitTheirBoxesInFrenchRussianAndThai)
{
    struct German
    {
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } german;
    // Font heights in pixels below which a text counts as unreadable, and the space two tab titles
    // need to be seen as separate.
    constexpr float smallestReadable = 9.0f, minTabTitleGap = 10.0f;
    const char* const languages[] = { "de", "en", "fr", "ru", "th" };
    const juce::Rectangle<int> sizes[] = { { 1920, 1054 }, { 1280, 774 } };

    for (const auto* code : languages)
        for (const auto size : sizes)
        {
            SCOPED_TRACE (juce::String (code) + " " + size.toString());
            Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
            auto page = std::make_unique<SetCreatorPanel> (*lib.service, 0, juce::String(), 4);
            page->setMode (true);
            page->setBounds (size);
            installSyntheticSetOn (*page, 40, 8);
            // Painted once before measuring, because some of the areas read below, such as the hit
            // areas, are filled in by the painters.
            page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f);
            // Faults are collected and reported together at the end of each size, so one run shows
            // all texts that do not fit and not just the first.
            juce::StringArray faults;

            const juce::String tabs[] = { tr ("ÜBERSICHT"), tr ("ÜBERGANG"), tr ("SET-CHECK"),
                                          tr ("DETAILS") };
            // Neighbouring tab titles stand clearly apart, at their widest (selected, bold).
            float lastRight = 0.0f;
            // Measures each title as if it were selected, since bold is wider. Titles are centred,
            // so the gap is the left edge of this one minus the right edge of the one before; a
            // title wider than its box counts as the box's width.
            for (int i = 0; i < SetCreatorPanel::inspectorTabCount; ++i)
            {
                const auto tab = page->getTabRects()[(size_t)i];
                const auto box = tab.reduced (SetCreatorPanel::inspectorTabTextInset, 0);
                const auto title = SetCreatorPanel::inspectorTabTitle (tabs[i], true, box.getWidth());
                float width = 0.0f;
                for (const auto& line : title.lines)
                    width = juce::jmax (
                        width, juce::jmin ((float)box.getWidth(), title.font.getStringWidthFloat (line)));
                const float left = (float)tab.getCentreX() - width / 2.0f;
                if (i > 0 && left - lastRight < minTabTitleGap)
                    faults.add ("tabs '" + tabs[i - 1] + "' and '" + tabs[i] + "' " +
                                juce::String (left - lastRight, 1) + " px apart");
                lastRight = (float)tab.getCentreX() + width / 2.0f;
            }
            for (int i = 0; i < SetCreatorPanel::inspectorTabCount; ++i)
            {
                const auto box =
                    page->getTabRects()[(size_t)i].reduced (SetCreatorPanel::inspectorTabTextInset, 0);
                for (const bool selected : { false, true })
                {
                    const auto title = SetCreatorPanel::inspectorTabTitle (tabs[i], selected, box.getWidth());
                    // A title on one line may be squeezed to 92 percent when drawn; titles on two
                    // lines get no such allowance.
                    const float squeeze = title.lines.size() == 1 ? 0.92f : 1.0f;
                    bool fits = title.font.getHeight() >= smallestReadable &&
                                title.font.getHeight() * (float)title.lines.size() <= (float)box.getHeight();
                    for (const auto& line : title.lines)
                        fits = fits && title.font.getStringWidthFloat (line) * squeeze <=
                                           (float)box.getWidth() + 0.5f;
                    if (!fits)
                        faults.add ("tab '" + tabs[i] + "' in " + box.toString());
                }
            }

            const juce::String titles[] = { tr ("Quelle"), tr ("Dauer"), tr ("Dramaturgie"),
                                            "BPM",         tr ("Key"),   tr ("Variante") };
            for (size_t i = 0; i < page->getAreas().parameterCells.size(); ++i)
            {
                const auto box = SetCreatorPanel::parameterTitleBox (page->getAreas().parameterCells[i]);
                const auto font = SetCreatorPanel::parameterTitleFont (titles[i], box.getWidth());
                // Half a pixel of tolerance absorbs rounding in the font's width calculation.
                if (font.getStringWidthFloat (titles[i]) > (float)box.getWidth() + 0.5f ||
                    font.getHeight() < smallestReadable)
                    faults.add ("cell title '" + titles[i] + "' in " + box.toString());
            }

            // A label's or a button's text fits its box; a hidden or empty one is not looked at.
            const auto check = [&] (juce::Component& component)
            {
                auto* const child = &component;
                if (!child->isVisible() || child->getBounds().isEmpty())
                    return;
                if (auto* label = dynamic_cast<juce::Label*> (child);
                    label != nullptr && label->getText().isNotEmpty() && !label->isBeingEdited())
                {
                    const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds());
                    // A minimum scale of 0 on a label means that JUCE's default applies, so that
                    // one is used for the width the text may be squeezed to.
                    const float squeeze = label->getMinimumHorizontalScale() > 0.0f
                                              ? label->getMinimumHorizontalScale()
                                              : juce::Font::getDefaultMinimumHorizontalScaleFactor();
                    if (label->getFont().getStringWidthFloat (label->getText()) * squeeze >
                        (float)area.getWidth() + 0.5f)
                        faults.add ("label '" + label->getText() + "' " + child->getBounds().toString());
                }
                // Limited to buttons drawn by SetChromeLnF, because the width and the font below
                // are that class's own rules.
                if (auto* button = dynamic_cast<juce::TextButton*> (child);
                    button != nullptr && button->getButtonText().isNotEmpty() &&
                    dynamic_cast<SetChromeLnF*> (&button->getLookAndFeel()) != nullptr)
                {
                    auto& looks = dynamic_cast<SetChromeLnF&> (button->getLookAndFeel());
                    const int width = SetChromeLnF::buttonTextWidth (*button);
                    const auto font = looks.buttonTextFont (*button, width);
                    if (font.getStringWidthFloat (button->getButtonText()) * SetChromeLnF::minTextScale >
                            (float)width + 0.5f ||
                        font.getHeight() <
                            juce::jmin (smallestReadable,
                                        looks.getTextButtonFont (*button, button->getHeight()).getHeight()))
                        faults.add ("button '" + button->getButtonText() + "' " +
                                    child->getBounds().toString());
                }
            };
            // A std::function, since a lambda held by auto cannot call itself by name. A hidden
            // child is skipped together with everything inside it.
            std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
            {
                for (auto* child : c.getChildren())
                    if (child->isVisible() && !child->getBounds().isEmpty())
                    {
                        check (*child);
                        walk (*child);
                    }
            };
            // The set list's column titles.
            {
                // The list is inset by 8 pixels on each side of the card, hence 16 less than its
                // width.
                const auto cols = setcreator::rowColumns (page->getAreas().trackCard.getWidth() - 16);
                const std::pair<const setcreator::RowColumns::Column*, juce::String> heads[] = {
                    { &cols.title, tr ("Track") },  { &cols.artist, tr ("Interpret") },
                    { &cols.key, tr ("Key") },      { &cols.role, tr ("Rolle") },
                    { &cols.energy, tr ("Power") },
                };
                for (const auto& [column, text] : heads)
                {
                    const int w = juce::jmax (0, column->width - 4);
                    const auto font = SetCreatorPanel::listHeaderFont (text, w);
                    if (font.getStringWidthFloat (text) > (float)w + 0.5f ||
                        font.getHeight() < smallestReadable)
                        faults.add ("list title '" + text + "' in " + juce::String (w) + " px");
                }
            }

            // The footer's summary, score included, in the room left of the action buttons.
            {
                const auto summary = setcreator::footerSummary (page->computeMetrics());
                const auto box = page->footerTextBox();
                const auto font = SetCreatorPanel::footerSummaryFont (summary, box.getWidth());
                if (font.getStringWidthFloat (summary) > (float)box.getWidth() + 0.5f ||
                    font.getHeight() < smallestReadable)
                    faults.add ("footer '" + summary + "' in " + box.toString());
                // A text that fits its box could still be covered, so the box must also stay clear
                // of the three buttons.
                for (auto* b : { &page->generateButton, &page->variationButton, &page->saveButton })
                    if (b->isVisible() && b->getBounds().intersects (box))
                        faults.add ("footer text under '" + b->getButtonText() + "'");
            }

            // Longer texts are made smaller, then put on two lines where the box has the height,
            // never cut: the shortfall note under the summary and the preview's info line while
            // pre-listening.
            const auto checkLines =
                [&] (const setcreator::BoxTitle& text, juce::Rectangle<int> box, const juce::String& what)
            {
                // Takes a text already broken into lines and checks width and height together,
                // along with the readable size.
                if (!setcreator::linesFit (text, box.getWidth(), box.getHeight()) ||
                    text.font.getHeight() < smallestReadable)
                    faults.add (what + " '" + text.lines.joinIntoString (" | ") + "' in " + box.toString() +
                                " at " + juce::String (text.font.getHeight(), 1) + " px");
            };
            for (const auto shortfall : { setplan::Shortfall::tooFewTracks, setplan::Shortfall::artistLimit,
                                          setplan::Shortfall::keyRules })
            {
                // The summary uses the top 20 pixels of the footer's text box, and the note has
                // what is left under it.
                constexpr int summaryLine = 20;
                const auto box = page->footerTextBox();
                checkLines (SetCreatorPanel::footerNoteLines (setcreator::shortfallNote (shortfall), box),
                            box.withTrimmedTop (summaryLine), "shortfall note");
            }
            // The overview boxes and the role box checked below belong to the selected track, so a
            // row has to be chosen.
            Access::selectRow (*page, 0);
            {
                const auto box = page->previewInfoBox();
                const auto info = SetCreatorPanel::previewInfoText (
                    128.0, setcreator::previewTimeText (0.0, true, true, 164.0, 370.0));
                checkLines (SetCreatorPanel::previewInfoLines (info, box), box, "preview info");
            }

            // The overview's role row stays off the cover and the track's texts, however short
            // the card; a timeline block shows its role only where the role fits whole, and in
            // the full-size window every block shows it.
            {
                const auto boxes = SetCreatorPanel::overviewBoxes (page->getAreas().overviewBody);
                for (const auto& [box, name] : { std::pair{ boxes.caption, "role caption" },
                                                 std::pair{ page->roleBox.getBounds(), "role box" } })
                    if (box.isEmpty() || box.intersects (boxes.cover) || box.intersects (boxes.text) ||
                        box.intersects (boxes.summary) || !page->getAreas().overviewBody.contains (box))
                        faults.add (juce::String (name) + " " + box.toString() + " over the cover " +
                                    boxes.cover.toString() + " or texts " + boxes.text.toString());
                for (int k = 0; k < (int)page->getResult().rows.size(); ++k)
                {
                    const auto role = tr (page->getResult().rows[(size_t)k].role);
                    const auto box = page->timelineRoleBox (k);
                    const auto font = SetCreatorPanel::timelineRoleFont (role, box.getWidth());
                    // Works the fit out independently and compares it with the panel's own
                    // decision, so a role that is left out without need counts as a fault as well
                    // as one that is cut.
                    const bool whole = font.getHeight() <= (float)box.getHeight() &&
                                       font.getStringWidthFloat (role) <= (float)box.getWidth();
                    if (SetCreatorPanel::timelineRoleFits (role, box) != whole ||
                        (size.getWidth() >= 1920 && !whole))
                        faults.add ("timeline role '" + role + "' in " + box.toString());

                    // The tempo is never cut: "120.0 BPM", or at least the whole number.
                    const auto* c =
                        &page->getCandidates()[(size_t)page->getResult().rows[(size_t)k].candidateIndex];
                    const auto tempoBox = page->timelineTempoBox (k);
                    const auto tempo = SetCreatorPanel::timelineTempoText (c->bpm, tempoBox.getWidth());
                    const auto tempoFont = SetCreatorPanel::timelineTempoFont (tempo, tempoBox.getWidth());
                    // The expected start has one decimal, so a tempo of 120 must begin with
                    // "120.0". An empty box means that no tempo is drawn, and there is nothing to
                    // check.
                    if (!tempoBox.isEmpty() &&
                        (!tempo.startsWith (juce::String (c->bpm, 1)) ||
                         tempoFont.getStringWidthFloat (tempo) > (float)tempoBox.getWidth() ||
                         tempoFont.getHeight() < smallestReadable))
                        faults.add ("timeline tempo '" + tempo + "' in " + tempoBox.toString());
                }
            }

            // The cue row: every control visible at its full width inside the card, none over
            // another or the strip; where one row is too narrow the loop controls take a second
            // row from the strip, which keeps at least half its height. The loop-length box
            // shows its longest entry whole.
            {
                // The full height of the strip, against which the half that must remain is
                // measured: at least 52 pixels.
                constexpr int fullStripHeight = 104, cueCaptionHeight = 13; // "KEY", "HOTCUES" over the row
                const auto& card = page->getAreas().previewCard;
                auto& lengths = page->loopLengthBox;
                // Kept as a position counted from 1, so each comparison looks at entry longest -
                // 1.
                int longest = 1;
                const auto comboFont = lengths.getLookAndFeel().getComboBoxFont (lengths);
                for (int i = 0; i < lengths.getNumItems(); ++i)
                    if (comboFont.getStringWidthFloat (lengths.getItemText (i)) >
                        comboFont.getStringWidthFloat (lengths.getItemText (longest - 1)))
                        longest = i + 1;
                // Selects the longest entry and lays the page out again, so the later text check
                // on this box measures its worst case.
                lengths.setSelectedItemIndex (longest - 1, juce::dontSendNotification);
                page->resized();
                // Pairs each control with the smallest width it may have. The numbers are
                // minimums: a wider control passes.
                std::vector<std::pair<juce::Component*, int>> controls{ { &page->keyOverrideBox, 132 },
                                                                        { &page->mainCueButton, 58 } };
                for (auto* b : page->hotCueButtons)
                    controls.push_back ({ b, 31 });
                for (const auto& control :
                     std::initializer_list<std::pair<juce::Component*, int>>{ { &page->clearCuesButton, 124 },
                                                                              { &page->cueSnapButton, 96 },
                                                                              { &page->loopInButton, 68 },
                                                                              { &page->loopOutButton, 72 },
                                                                              { &page->loopLengthBox, 110 },
                                                                              { &page->loopSnapButton, 102 },
                                                                              { &page->savedLoopBox, 94 },
                                                                              { &page->addLoopButton, 58 },
                                                                              { &page->loopRepeatBox, 112 },
                                                                              { &page->clearLoopButton, 104 },
                                                                              { &page->deckViewBox, 282 } })
                    controls.push_back (control);
                for (size_t i = 0; i < controls.size(); ++i)
                {
                    const auto* c = controls[i].first;
                    const auto b = c->getBounds();
                    const auto name = c->getComponentID() + " " + b.toString();
                    if (!c->isVisible() || b.getWidth() < controls[i].second || b.getHeight() <= 0 ||
                        !card.contains (b))
                        faults.add ("cue row control " + name + " not whole in " + card.toString());
                    if (b.intersects (page->previewStrip.getBounds()))
                        faults.add ("cue row control " + name + " over the strip");
                    // Looking only at the controls before this one compares each pair once.
                    for (size_t j = 0; j < i; ++j)
                        if (b.intersects (controls[j].first->getBounds()))
                            faults.add ("cue row control " + name + " over " +
                                        controls[j].first->getBounds().toString());
                    check (*controls[i].first);
                    // A combo box shows its text in a label inside it, so the children have to be
                    // checked too.
                    walk (*controls[i].first);
                }
                if (page->previewStrip.getHeight() * 2 < fullStripHeight)
                    faults.add ("preview strip " + page->previewStrip.getBounds().toString());
                // The info line must fit between the bottom of the strip and the 13 pixels of
                // captions above the cue row.
                const auto info = page->previewInfoBox();
                if (info.getY() < page->previewStrip.getBottom() ||
                    info.getBottom() > page->getAreas().cueRows.getY() - cueCaptionHeight)
                    faults.add ("preview info line " + info.toString() +
                                " off the band between strip and cue row");
            }
            // The general walk over the rest of the page is done at full size only; at the smaller
            // size the parts named above are the ones checked.
            if (size.getWidth() >= 1920)
                walk (*page);
            for (const auto& f : faults)
                ADD_FAILURE() << f.toStdString();
        }
}

// The page in its own window on a 1280 x 800 screen, in the languages with the longest words and
// another script, worked through the window's events: the wheel scrolls the cards above the
// footer until the track list with its Role, Power and Score columns, the timeline's role
// captions and the set check's whole checklist are on the screen; a right click on a row opens
// its menu there; the wheel brings the parameter row back. A full-HD window does not scroll.
TEST_F (SetCreatorPanelTest, EveryPartIsReachableInTheWindowOfA1280x800Screen)
{
    struct German
    {
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } german;
    // Adds up the differences of the three channels and allows less than 60, enough for smoothed
    // edges and too little to confuse green with the danger colour.
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
                   std::abs (a.getBlue() - b.getBlue()) <
               60;
    };

    for (const auto* code : { "en", "fr", "ru", "th" })
    {
        SCOPED_TRACE (code);
        Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
        auto made = std::make_unique<SetCreatorPanel> (*lib.service, 0, juce::String(), 4);
        // The reference stays valid after the move further down: moving a unique_ptr hands over
        // ownership and leaves the object where it is.
        auto& page = *made;
        page.setMode (true);
        installSyntheticSetOn (page, 40, 12);
        // A safe pointer turns null when the window is deleted, which is what the waits below and
        // the closing guard look for.
        juce::Component::SafePointer<SetCreatorWindow> window (
            SetCreatorWindow::open (std::move (made), { 0, 0, 1280, 800 }));
        struct Close
        {
            juce::Component::SafePointer<SetCreatorWindow>& w;
            // Leaving the modal state takes effect through the message loop, so the guard runs it
            // until the window is gone. Declared after the language guard, it runs first, and the
            // window closes before the language changes back.
            ~Close()
            {
                if (w != nullptr)
                    w->exitModalState (0);
                kelvotest::runMessageLoopUntil ([this] { return w == nullptr; }, waitMs);
            }
        } close{ window };
        ASSERT_TRUE (waitFor ([&] { return window != nullptr && window->isShowing(); }));
        auto* peer = window->getPeer();
        ASSERT_NE (peer, nullptr);
        // The whole test depends on the page being taller than the window; without a scroll range
        // there would be nothing to reach.
        ASSERT_GT (page.getPageScrollRange(), 0) << page.getBounds().toString();
        const auto view = page.getContentView();
        // Pictures of the window for review, at the top and scrolled to the end.
        const auto picture = [&window, code] (const char* where)
        {
            const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
            const auto file =
                juce::File (KELVO_BINARY_DIR)
                    .getChildFile (juce::String ("set-creator-1280x800-") + code + "-" + where + ".png");
            // The stream would otherwise add the new picture to the end of the one from an earlier
            // run.
            file.deleteFile();
            juce::FileOutputStream out (file);
            EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        };
        picture ("top");
        EXPECT_FALSE (view.contains (page.getAreas().trackCard)) << "the list starts below the fold";

        // The wheel over the page's margin, as the window system sends it.
        kelvotest::PeerMouse mouse;
        // At x = 8 the pointer is in the page's left margin, as the cards start at 19. No list or
        // slider there can take the wheel for itself.
        const juce::Point<int> margin (8, view.getCentreY());
        mouse.at (page, margin, {}, 100);
        const auto wheel = [&] (float deltaY)
        {
            juce::MouseWheelDetails details{};
            details.deltaY = deltaY;
            mouse.eventTime += 100;
            peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                    peer->getComponent().getLocalPoint (&page, margin).toFloat(),
                                    mouse.eventTime, details);
        };
        // Ends at the bottom or after 60 turns, so a page that does not scroll fails the next
        // assertion instead of hanging the test.
        for (int i = 0; i < 60 && page.getPageScroll() < page.getPageScrollRange(); ++i)
            wheel (-0.25f);
        ASSERT_EQ (page.getPageScroll(), page.getPageScrollRange());
        page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f); // the painters' hit lists
        const auto& a = page.getAreas();
        juce::StringArray faults;

        // The track list with its last columns, and a row's menu through a right click.
        if (!view.contains (a.trackCard) || !page.rowsList.isShowing() ||
            page.rowsList.getHeight() < SetCreatorPanel::minListRows * SetCreatorPanel::rowHeight)
            faults.add ("track list " + a.trackCard.toString() + " in " + view.toString());
        const auto cols = setcreator::rowColumns (a.trackCard.getWidth() - 16);
        // Narrow lists may drop or cut columns, so the last ones have to have a width and end
        // inside the list.
        for (const auto* column : { &cols.role, &cols.energy, &cols.transition })
            if (column->width <= 0 || column->x + column->width > page.rowsList.getWidth())
                faults.add ("list column at " + juce::String (column->x) + " wide " +
                            juce::String (column->width));
        // Row 1 is asked for in its position on the list as shown, and x = 100 keeps the point
        // over the row's text part.
        const auto rowPoint = page.rowsList.getRowPosition (1, true).getCentre().withX (100);
        // Three events make the click: the pointer arrives, the right button goes down, and it is
        // released. Skipping the first could leave the press without a component under the mouse.
        mouse.at (page.rowsList, rowPoint, {}, 200);
        mouse.at (page.rowsList, rowPoint, juce::ModifierKeys::rightButtonModifier, 10);
        mouse.at (page.rowsList, rowPoint, {}, 10);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        // The call does two jobs: it reports whether a menu was open, and it closes it so that the
        // following clicks reach the page again.
        if (!juce::PopupMenu::dismissAllActiveMenus())
            faults.add ("no row menu");
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        // Every timeline block shows its role whole.
        for (int k = 0; k < SetCreatorPanel::maxTimelineBlocks; ++k)
        {
            const auto role = tr (page.getResult().rows[(size_t)k].role);
            const auto box = page.timelineRoleBox (k);
            if (!view.contains (box) || !SetCreatorPanel::timelineRoleFits (role, box))
                faults.add ("timeline role '" + role + "' in " + box.toString());
        }

        // The set check, chosen with the mouse: its four checklist marks are on the screen.
        mouse.click (page, page.getTabRects()[2].getCentre());
        ASSERT_EQ (page.getInspectorTab(), 2);
        picture ("scrolled");
        const auto body = page.getAreas().setCheckBody;
        const auto shot = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
        // The check marks stand in the last 24 pixels of the body inside its inset of 14, so
        // scanning that column finds them without reading any text.
        constexpr int innerInset = 14, markColumn = 24;
        // Starts at -10 so that a mark on the very first pixel line still counts as a new one.
        int marks = 0, lastMarkRow = -10;
        // Stops at the lower edge of the visible area: a mark below the fold is painted but cannot
        // be seen, so it must not count.
        for (int y = body.getY(); y < juce::jmin (body.getBottom(), view.getBottom()); ++y)
            for (int x = body.getRight() - innerInset - markColumn; x < body.getRight() - innerInset; ++x)
            {
                const auto c = shot.getPixelAt (x, y);
                if (near (c, setcreator::green) || near (c, theme::colour (theme::accentDanger)))
                {
                    marks += y - lastMarkRow > 6 ? 1 : 0;
                    lastMarkRow = y;
                    break;
                }
            }
        if (marks != 4)
            faults.add (juce::String (marks) + " checklist marks in " + body.toString());

        for (const auto& f : faults)
            ADD_FAILURE() << f.toStdString();

        for (int i = 0; i < 60 && page.getPageScroll() > 0; ++i)
            wheel (0.25f);
        // Back at the top, the parameter row has to be in its starting place, with the source box
        // inside the visible area.
        EXPECT_EQ (page.getPageScroll(), 0);
        EXPECT_EQ (page.getAreas().parameterRow.getY(), 11);
        EXPECT_TRUE (view.contains (page.simpleSourceBox.getBounds()));
    }

    // The fixture's own panel at the full-size height: everything fits, so there is no range and
    // no scroll bar.
    panel->setSize (1920, 1054);
    EXPECT_EQ (panel->getPageScrollRange(), 0);
    EXPECT_FALSE (panel->pageScrollBar.isVisible());
}

// The chart's captions sit above its plot: the top grid line's label ("1.0") and the top tempo
// ("140") are drawn clear of "Energie" and "BPM", and every point lies in the plot.
TEST_F (SetCreatorPanelTest, EnergyChartCaptionsStayClearOfItsAxisLabels)
{
    installSyntheticSet (40, 8);
    for (const auto size : { juce::Rectangle<int> (1920, 1054), juce::Rectangle<int> (1280, 774) })
    {
        SCOPED_TRACE (size.toString());
        panel->setBounds (size);
        // The chart's points are filled in while it is painted, so a picture is needed before they
        // can be read.
        panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
        const auto card = panel->getAreas().energyCard;
        const auto l = SetCreatorPanel::energyChartLayout (card);
        // Axis labels are centred on their grid lines, so the top one reaches half its height
        // above the plot, towards the caption.
        const int half = SetCreatorPanel::chartAxisLabelHeight / 2;
        const auto energyCaption = l.energyColumn.withHeight (SetCreatorPanel::chartHeadingHeight);
        const auto bpmCaption = l.bpmColumn.withHeight (SetCreatorPanel::chartHeadingHeight);
        const juce::Rectangle<int> topEnergyLabel (l.energyColumn.getX(), l.plot.getY() - half, 36,
                                                   SetCreatorPanel::chartAxisLabelHeight);
        const juce::Rectangle<int> topTempoLabel (l.bpmColumn.getX() + 7, l.plot.getY() - half,
                                                  l.bpmColumn.getWidth() - 7,
                                                  SetCreatorPanel::chartAxisLabelHeight);
        EXPECT_FALSE (energyCaption.intersects (topEnergyLabel)) << topEnergyLabel.toString();
        EXPECT_FALSE (bpmCaption.intersects (topTempoLabel)) << topTempoLabel.toString();
        EXPECT_GT (l.plot.getHeight(), 100);
        // One point for each of the eight rows; without this the loop below would pass on an empty
        // list.
        ASSERT_EQ (panel->getChartPoints().size(), 8u);
        for (const auto& point : panel->getChartPoints())
            EXPECT_TRUE (l.plot.expanded (1).contains (point.getCentre())) << point.toString();
    }
}

// The target length's unit follows the language in the parameter row and the rules overlay.
TEST_F (SetCreatorPanelTest, MinutesSpeakTheLanguage)
{
    struct German
    {
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } german;
    // The Russian and Thai units are written as UTF-8 bytes, so the check does not depend on how
    // the source file is read.
    const std::pair<const char*, const char*> cases[] = {
        { "de", "60 min" },
        { "fr", "60 min" },
        { "ru", "60 \xd0\xbc\xd0\xb8\xd0\xbd" },
        { "th", "60 \xe0\xb8\x99\xe0\xb8\xb2\xe0\xb8\x97\xe0\xb8\xb5" }
    };
    for (const auto& [code, text] : cases)
    {
        Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
        SetCreatorPanel page (*lib.service, 0, juce::String(), 2);
        // Index 2 is the third entry, the 60 minutes that are selected at the start. The slider
        // formats the same value on its own, so both are checked.
        EXPECT_EQ (page.simpleMinutesBox.getItemText (2), juce::String::fromUTF8 (text)) << code;
        EXPECT_EQ (page.minutesSlider.getTextFromValue (60.0), juce::String::fromUTF8 (text)) << code;
    }
}

// Choosing an inspector tab only makes its title bold: in every language, in a full-HD window and
// in the window of a 1280 x 800 screen, a title keeps the lines it had unselected. Before, the
// selected "SET CHECK" broke onto two lines while the others stayed on one.
TEST_F (SetCreatorPanelTest, ASelectedTabKeepsTheLinesOfItsTitle)
{
    // Puts German back when the test ends; it has to be made before the loop first changes the
    // language.
    const kelvotest::GermanAfterwards german;
    const auto languages = kelvotest::everyLanguage();
    const juce::Rectangle<int> sizes[] = { { 1920, 1054 }, { 1280, 774 } };
    for (const int language : languages)
        for (const auto size : sizes)
        {
            Localisation::instance().setLanguage (language);
            SCOPED_TRACE (Localisation::languageCode (language) + " " + size.toString());
            auto page = std::make_unique<SetCreatorPanel> (*lib.service, 0, juce::String(), 4);
            page->setMode (true);
            page->setBounds (size);
            page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f);
            const juce::String tabs[] = { tr ("ÜBERSICHT"), tr ("ÜBERGANG"), tr ("SET-CHECK"),
                                          tr ("DETAILS") };
            for (int i = 0; i < SetCreatorPanel::inspectorTabCount; ++i)
            {
                const auto box =
                    page->getTabRects()[(size_t)i].reduced (SetCreatorPanel::inspectorTabTextInset, 0);
                const auto plain = SetCreatorPanel::inspectorTabTitle (tabs[i], false, box.getWidth());
                // Measured in the same box as the plain title, so the weight of the font is the
                // one difference between the two calls.
                const auto bold = SetCreatorPanel::inspectorTabTitle (tabs[i], true, box.getWidth());
                // Compares the lines themselves and not just their number, so a break that moves
                // to another word is noticed too.
                EXPECT_EQ (bold.lines, plain.lines) << "'" << tabs[i] << "' in " << box.toString();
            }
        }
}
