/*
 * Builds the controls of the set planning page, gives them their defaults and takes them apart
 * again, and holds the small widgets and maths helpers the page relies on. The constructor runs
 * the build steps in a fixed order, because later steps write to controls that earlier ones
 * filled. Choices in the simple row are copied by item id or preset into the detailed controls, so
 * the two sets of combo boxes have to share their ids. Default values are applied without
 * notifications, so setting them up does not look like user input. The two look-and-feel objects
 * are shared by raw pointer and are detached from the widgets before they are destroyed.
 */
#include "ui/setcreator/SetCreatorPanel.h"

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/setcreator/SetCreatorLooks.h"
#include "ui/setcreator/SetCreatorText.h"

namespace
{
constexpr int tooltipDelayMs = 500;
// Source boxes use id 1 for the whole library; playlists follow from id 2, which is what
// selectedSourcePlaylist() subtracts to find its index.
constexpr int defaultSourceId = 1;
// Ids in the simple minutes box are the minutes themselves, so 60 is both the item and the length.
constexpr int defaultMinutesId = 60;
constexpr int defaultBpmPresetId = 3;
constexpr int defaultCharacterId = 2;
// These defaults are read by the build step and by resetSettings(), so a fresh page and a reset
// one agree. Change a value here rather than in one of the two places.
constexpr double defaultMinutes = 60.0;
constexpr double defaultBpmLow = 120.0, defaultBpmHigh = 130.0;
constexpr double defaultEnergyStart = 0.35, defaultEnergyMax = 0.95, defaultEnergyEnd = 0.7;
constexpr double defaultPeaks = 2.0, defaultRelief = 0.15, defaultVariety = 0.7, defaultCreativity = 0.5;
constexpr double defaultArtistDistance = 4.0, defaultMaxPerArtist = 3.0;
// "Off" is 1 and the counts 1x to 6x take ids 2 to 7, which leaves 8 for the unlimited entry.
// Raising the highest count means moving this id too.
constexpr int keyMoveAnyItemId = 8;
// Follows the infinite entry (1) and the fixed counts 1 to 10 (ids 2 to 11).
constexpr int customRepeatItemId = 12;
constexpr int hotCueCount = 8;
// Far smaller than the narrowest step between two listed loop lengths (1/16 - 1/32 = 0.03125), so
// a length can match no more than one entry.
constexpr double loopLengthTolerance = 1e-5;

const juce::Colour chromeButtonColour (0xff151a20);
const juce::Colour chromeButtonOnColour (0xff16343a);

// The help dots' texts, in caption order; translated when the page is built.
juce::StringArray helpTexts()
{
    // Adjacent literals are joined by the compiler before tr() sees them, so an entry is one text
    // however it is wrapped; the comma after the closing bracket is what starts the next dot.
    // There are twelve texts but buildProfiControls() adds thirteen captions: the Camelot
    // transitions have no text, so the last dot's index is one lower than its caption's.
    return {
        tr ("Aus welcher Tracksammlung das Set gebaut wird: alle analysierten Tracks oder eine bestimmte "
            "Playlist/Sammlung."),
        tr ("Pflicht-Tracks kommen garantiert ins Set (an der energetisch passendsten Stelle). "
            "Ausgeschlossene "
            "Tracks "
            "werden nie verwendet. Beides optional."),
        tr ("Gewünschte Gesamtlänge des Sets in Minuten. Die Track-Anzahl ergibt sich aus der "
            "durchschnittlichen "
            "Titellänge."),
        tr ("Form der Energiekurve über die Zeit: Linearer Aufbau, Energiewellen, Peak-Time, Warm-up oder "
            "Harmonische "
            "Reise."),
        tr ("Auswahl-Charakter: Sicher = konservativ/harmonisch, Ausgewogen = Mittelweg, Kreativ = mehr "
            "Risiko und "
            "Abwechslung. Benutzerdefiniert erlaubt fünf unabhängige Zielwerte von 0–100 oder Egal."),
        tr ("Erlaubtes Tempo-Fenster (min/max BPM). \"strikt\" = Tracks außerhalb werden hart "
            "ausgeschlossen, sonst "
            "nur als Strafe gewichtet."),
        tr ("Bevorzugtes Start-/End-Tempo (0 = egal). Das Set beginnt/endet möglichst nahe an diesen "
            "BPM-Werten."),
        tr ("Energie-Eckwerte der Kurve (0..1): Start, Maximum und Ende. Bestimmt, wie ruhig es beginnt, wie "
            "hoch "
            "der "
            "Peak liegt und wie es ausklingt."),
        tr ("Anzahl der Energie-Höhepunkte (Peaks) im Verlauf des Sets."),
        tr ("Wie stark die Energie zwischen zwei Peaks abfällt (Entlastung). Höher = deutlichere "
            "Verschnaufpausen."),
        tr ("Mix-Regeln: gleicher Artist nicht direkt hintereinander, Mindestabstand zwischen gleichen "
            "Artists, max. "
            "Tracks pro Artist, harmonische Key-Clashes zulassen."),
        tr ("Varietät = wie stark auf Abwechslung geachtet wird. Kreativität = wie weit die Auswahl vom "
            "sichersten "
            "Kandidaten abweichen darf."),
    };
}

// Indexed by Camelot number minus one, for the A side of the wheel: index 7 is 8A, Am. The B side
// below uses the same index for the relative major, so 8B is C. Reordering one table would
// mislabel the key override box.
const char* const minorKeys[] = {
    "G#m", "Ebm", "Bbm", "Fm", "Cm", "Gm", "Dm", "Am", "Em", "Bm", "F#m", "C#m"
};
const char* const majorKeys[] = { "B", "F#", "Db", "Ab", "Eb", "Bb", "F", "C", "G", "D", "A", "E" };

// Serves both the detailed and the simple shape box, which keeps their ids equal;
// applySimpleChoice() copies the id across unchanged. Ids start at 1 because JUCE uses 0 for
// "nothing selected".
void fillShapeItems (juce::ComboBox& box)
{
    box.addItem (tr ("Linearer Aufbau"), 1);
    box.addItem (tr ("Energiewellen"), 2);
    box.addItem (tr ("Peak-Time"), 3);
    box.addItem (tr ("Warm-up"), 4);
    box.addItem (tr ("Harmonische Reise"), 5);
}

// Ids 1 to 4 are real characters, while 5 is an action placed in the same menu. Code that stores
// the selection has to leave 5 out, as applySimpleChoice() does with its range check.
void fillCharacterItems (juce::ComboBox& box)
{
    box.addItem (tr ("Sicher"), 1);
    box.addItem (tr ("Ausgewogen"), 2);
    box.addItem (tr ("Kreativ"), 3);
    box.addItem (tr ("Benutzerdefiniert"), 4);
    box.addSeparator();
    box.addItem (tr ("Zielwerte bearbeiten…"), 5);
}
} // namespace

// The look-and-feel objects are created in the initialiser list because the build steps hand their
// raw pointers to the widgets. A negative set id becomes 0, and the deck count is forced into
// minDecks..maxDecks before fillDeckViewBox() loops over it.
SetCreatorPanel::SetCreatorPanel (LibraryService& l, juce::int64 setId, const juce::String& name, int decks)
    : sliderLookAndFeel (std::make_unique<SetSliderLnF>()),
      chromeLookAndFeel (std::make_unique<SetChromeLnF>()), library (l),
      pendingPlaylistId (juce::jmax ((juce::int64)0, setId)), pendingPlaylistName (name),
      deckCount (juce::jlimit (minDecks, maxDecks, decks))
{
    // Takes the starting limits and targets from the planner's own default parameters, so those
    // values are not duplicated here. This must come before syncKeyMoveBoxes(), which brings the
    // boxes in line with the limits.
    const auto defaults = setplan::Params{};
    keyMoveLimits = defaults.keyMoveLimits;
    variantTargets = defaults.variantTargets;

    titleLabel.setText (tr ("Set Creator"), juce::dontSendNotification);
    titleLabel.setFont (juce::Font (20.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addChildComponent (titleLabel);

    // The detailed controls come first: buildSimpleRow() writes to bpmRangeSlider, and
    // syncKeyMoveBoxes() needs the limit boxes created in here. A slider given its values before
    // its range is set would have them clamped to JUCE's default range.
    buildProfiControls();
    buildSimpleRow();
    syncKeyMoveBoxes();
    buildHeader();
    buildActionsAndList();
    buildRowEditor();
    wirePreviewControls();
    wireSetsAndRules();
    wireMenusAndHelp();
    setUpPageScrolling();

    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, tooltipDelayMs);
    setWantsKeyboardFocus (true); // the shortcuts also work before any control has the focus

    // Setting the size triggers resized(), so it waits until the build steps have created the
    // children that get laid out.
    setSize (defaultWidth, defaultHeight);
    updateUndoButtons();
    updateTrackRuleButtons();
    loadSources();
    refreshStatusLine();
    startTimer (timerIntervalMs);
}

// Tears down in dependency order: first whatever could still call back (pending requests, builder,
// timer, preview, dialog, list model), then the child components, and the look-and-feel objects
// last. Members are still alive throughout this body, which is why the handlers are cut off here
// and not left to the members' own destructors.
SetCreatorPanel::~SetCreatorPanel()
{
    // Callbacks still in flight find a stale id (and a dead weak reference).
    ++requestId;
    // The flag is reached through a pointer, so code that shares it can check it without touching
    // the panel.
    closing->store (true);
    setBuilder.stop();
    stopTimer();
    library.getAudioEngine().stopPreview();
    closeActiveDialog();
    // The panel is the list's model; detaching it keeps the list from asking a half-destroyed
    // panel for rows.
    rowsList.setModel (nullptr);

    // The page's own call-out boxes (variant targets, cue editor) are its children and belong
    // to their modal callbacks: dismissed and taken off the page, they are deleted with those.
    dismissCallOuts();
    // Off the page before the members go: a child member's destructor would otherwise call the
    // page's handlers (childrenChanged) while members they read are already destroyed.
    removeAllChildren();

    // JUCE components keep a plain pointer to their look-and-feel, and JUCE asserts if one is
    // destroyed while still in use. The widgets are therefore released first and the two objects
    // reset afterwards. Null entries are skipped.
    for (auto& c : styledComponents)
        if (c != nullptr)
            c->setLookAndFeel (nullptr);
    styledComponents.clear();
    chromeLookAndFeel.reset();
    sliderLookAndFeel.reset();
}

// Colours a combo box and lends it the shared chrome look. Adding it to styledComponents is part
// of the job: the destructor uses that list to detach the look, so a widget given the look
// elsewhere must be registered as well.
void SetCreatorPanel::styleCombo (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, setcreator::controlFill());
    box.setColour (juce::ComboBox::outlineColourId, setcreator::controlFill());
    box.setColour (juce::ComboBox::textColourId, theme::colour (theme::textPrimary));
    box.setColour (juce::ComboBox::arrowColourId, theme::colour (theme::textSecondary));
    box.setLookAndFeel (chromeLookAndFeel.get());
    styledComponents.emplace_back (&box);
}

// Sets separate colours for the off and on states, so toggle buttons show their state through the
// accent text and the darker teal fill. Registers the button for detaching, as styleCombo() does.
void SetCreatorPanel::styleChromeButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, chromeButtonColour);
    button.setColour (juce::TextButton::buttonOnColourId, chromeButtonOnColour);
    button.setColour (juce::TextButton::textColourOffId, theme::colour (theme::textPrimary));
    button.setColour (juce::TextButton::textColourOnId, setcreator::accent);
    button.setLookAndFeel (chromeLookAndFeel.get());
    styledComponents.emplace_back (&button);
}

// Captions are told apart by their position in the array, so the order of the calls in
// buildProfiControls() fixes their indices. The array owns the label; the canvas merely shows it.
void SetCreatorPanel::addCaption (const juce::String& text)
{
    auto* label = captions.add (new juce::Label ({}, text));
    label->setFont (juce::Font (11.0f));
    label->setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    controlsCanvas.addAndMakeVisible (label);
}

// Sets up a single-value slider with a read-only text box on its right, then registers it for
// look-and-feel cleanup and for the wheel gate.
void SetCreatorPanel::styleValueSlider (juce::Slider& s, double min, double max, double step, double value,
                                        const juce::String& suffix)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::TextBoxRight, true, 50, 18);
    // The range has to precede the value: JUCE clamps a value to the current range, and its
    // default of 0 to 10 would cut 60 minutes down to 10.
    s.setRange (min, max, step);
    s.setValue (value, juce::dontSendNotification);
    if (suffix.isNotEmpty())
        s.setTextValueSuffix (suffix);
    s.setColour (juce::Slider::textBoxTextColourId, theme::colour (theme::textPrimary));
    s.setColour (juce::Slider::textBoxBackgroundColourId, setcreator::controlFill());
    s.setColour (juce::Slider::textBoxOutlineColourId, setcreator::controlFill());
    s.setLookAndFeel (sliderLookAndFeel.get());
    styledComponents.emplace_back (&s);
    // Turns the slider's wheel handling off until it is clicked, so scrolling the page with the
    // pointer over a slider does not change a setting.
    sliderWheelGate.add (s);
    controlsCanvas.addAndMakeVisible (s);
}

// Two-thumb counterpart of styleValueSlider(). It has no text box, and again the range goes first
// so that the pair lo/hi is not clamped to JUCE's default range.
void SetCreatorPanel::styleRangeSlider (juce::Slider& s, double min, double max, double step, double lo,
                                        double hi)
{
    s.setSliderStyle (juce::Slider::TwoValueHorizontal);
    s.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    s.setRange (min, max, step);
    s.setMinAndMaxValues (lo, hi, juce::dontSendNotification);
    s.setLookAndFeel (sliderLookAndFeel.get());
    styledComponents.emplace_back (&s);
    sliderWheelGate.add (s);
    controlsCanvas.addAndMakeVisible (s);
}

// Fills the scrolling canvas with the detailed settings. A caption is added before the controls it
// belongs to, and the call order decides the caption and help dot indices, so inserting a section
// shifts the ones after it.
void SetCreatorPanel::buildProfiControls()
{
    addCaption (tr ("Quelle"));
    sourceBox.addItem (tr ("Alle Tracks"), defaultSourceId);
    sourceBox.setSelectedId (defaultSourceId, juce::dontSendNotification);
    styleCombo (sourceBox);
    controlsCanvas.addAndMakeVisible (sourceBox);

    addCaption (tr ("Pflicht- / Ausschluss-Tracks"));
    mandatoryButton.setButtonText (tr ("Pflicht-Tracks…"));
    excludeButton.setButtonText (tr ("Ausschließen…"));
    controlsCanvas.addAndMakeVisible (mandatoryButton);
    controlsCanvas.addAndMakeVisible (excludeButton);

    addCaption (tr ("Ziel-Dauer (Min.)"));
    styleValueSlider (minutesSlider, 15.0, 300.0, 5.0, defaultMinutes, tr (" min"));

    addCaption (tr ("Dramaturgie"));
    fillShapeItems (shapeBox);
    shapeBox.setSelectedId (1, juce::dontSendNotification);
    styleCombo (shapeBox);
    controlsCanvas.addAndMakeVisible (shapeBox);

    addCaption (tr ("Variante"));
    fillCharacterItems (characterBox);
    characterBox.setSelectedId (defaultCharacterId, juce::dontSendNotification);
    styleCombo (characterBox);
    controlsCanvas.addAndMakeVisible (characterBox);

    addCaption (tr ("BPM-Fenster (min / max)"));
    styleRangeSlider (bpmRangeSlider, 60.0, 200.0, 1.0, defaultBpmLow, defaultBpmHigh);
    strictBpmToggle.setButtonText (tr ("strikt"));
    controlsCanvas.addAndMakeVisible (strictBpmToggle);

    addCaption (tr ("Bevorzugt Start / End (0 = egal)"));
    // Both thumbs start at 0, which the caption defines as "no preference"; that is why this range
    // begins at 0 and not at 60 like the tempo window above.
    styleRangeSlider (preferredBpmSlider, 0.0, 200.0, 1.0, 0.0, 0.0);

    addCaption (tr ("Energie Start / Max / End"));
    styleValueSlider (energyStartSlider, 0.0, 1.0, 0.01, defaultEnergyStart);
    styleValueSlider (energyMaxSlider, 0.0, 1.0, 0.01, defaultEnergyMax);
    styleValueSlider (energyEndSlider, 0.0, 1.0, 0.01, defaultEnergyEnd);

    addCaption (tr ("Anzahl Peaks"));
    styleValueSlider (peaksSlider, 1.0, 4.0, 1.0, defaultPeaks);
    addCaption (tr ("Entlastungstiefe"));
    styleValueSlider (reliefSlider, 0.0, 0.4, 0.01, defaultRelief);

    addCaption (tr ("Regeln"));
    noSameArtistToggle.setButtonText (tr ("kein Artist in Folge"));
    noSameArtistToggle.setToggleState (true, juce::dontSendNotification);
    allowKeyClashToggle.setButtonText (tr ("Key-Clashes erlauben"));
    controlsCanvas.addAndMakeVisible (noSameArtistToggle);
    controlsCanvas.addAndMakeVisible (allowKeyClashToggle);
    styleValueSlider (artistDistanceSlider, 0.0, 8.0, 1.0, defaultArtistDistance);
    styleValueSlider (maxPerArtistSlider, 1.0, 6.0, 1.0, defaultMaxPerArtist);

    addCaption (tr ("Camelot-Übergänge pro Set"));
    // Label i and box i describe the same kind of key move, in the order of
    // setcreator::keyMoveRowNames. The name table therefore has to have an entry for each index
    // below keyMoveTypeCount.
    for (int i = 0; i < setplan::keyMoveTypeCount; ++i)
    {
        const juce::String name = setcreator::keyMoveRowNames[(size_t)i];
        auto* label = keyMoveLabels.add (new juce::Label ({}, name));
        label->setFont (juce::Font (10.5f, juce::Font::bold));
        // The narrow name column holds "Mood" whole only without the label's side margins.
        label->setBorderSize ({ 1, 0, 1, 0 });
        label->setJustificationType (juce::Justification::centredLeft);
        // The warning colour is picked by comparing the row's name, so renaming these two rows in
        // the table would silently drop it.
        const bool warn = name == "+2" || name == "+3";
        label->setColour (juce::Label::textColourId,
                          theme::colour (warn ? theme::accentWarning : theme::textSecondary));
        controlsCanvas.addAndMakeVisible (label);

        auto* box = keyMoveLimitBoxes.add (new juce::ComboBox());
        box->addItem (tr ("Aus"), 1);
        // The id is the count plus one, since 1 is taken by "Off": "3x" has id 4, and "6x" ends at
        // 7, just below the unlimited entry.
        for (int n = 1; n <= 6; ++n)
            box->addItem (juce::String (n) + "x", n + 1);
        box->addItem (tr ("Beliebig"), keyMoveAnyItemId);
        styleCombo (*box);
        controlsCanvas.addAndMakeVisible (box);
    }

    addCaption (tr ("Varietät / Kreativität"));
    styleValueSlider (varietySlider, 0.0, 1.0, 0.05, defaultVariety);
    styleValueSlider (creativitySlider, 0.0, 1.0, 0.05, defaultCreativity);

    resetButton.setButtonText (tr ("Einstellungen zurücksetzen"));
    resetButton.onClick = [this] { resetSettings(); };
    controlsCanvas.addAndMakeVisible (resetButton);

    for (const auto& text : helpTexts())
        controlsCanvas.addAndMakeVisible (helpDots.add (new HelpDot (text)));

    sliderWheelGate.watch (controlsCanvas);
    // Passing false leaves ownership with the panel. The canvas is a member, so the viewport must
    // not delete it.
    controlsViewport.setViewedComponent (&controlsCanvas, false);
    controlsViewport.setScrollBarsShown (true, false);
    addChildComponent (controlsViewport);
}

// Builds the compact row. Its boxes are shortcuts: except for the key mode and the role, a choice
// is passed to applySimpleChoice(), which writes it to the matching detailed control.
void SetCreatorPanel::buildSimpleRow()
{
    simpleSourceBox.addItem (tr ("Alle Tracks"), defaultSourceId);
    simpleSourceBox.setSelectedId (defaultSourceId, juce::dontSendNotification);
    for (const int minutes : { 30, 45, 60, 90, 120 })
        simpleMinutesBox.addItem (juce::String (minutes) + tr (" min"), minutes);
    simpleMinutesBox.setSelectedId (defaultMinutesId, juce::dontSendNotification);
    fillShapeItems (simpleShapeBox);
    simpleShapeBox.setSelectedId (1, juce::dontSendNotification);
    simpleBpmBox.addItem (tr ("Alle BPM"), 1);
    // Id i stands for bpmPresets[i - 1]. The loop starts at 2 because id 1 has been added by hand
    // with a translated label, but it still maps to the first preset.
    for (int i = 2; i <= (int)setcreator::bpmPresets.size(); ++i)
        simpleBpmBox.addItem (juce::CharPointer_UTF8 (setcreator::bpmPresets[(size_t)i - 1].label), i);
    simpleBpmBox.setSelectedId (defaultBpmPresetId, juce::dontSendNotification);
    // Selecting the preset silently does not run applySimpleChoice(), so the range slider is given
    // the matching default here.
    bpmRangeSlider.setMinAndMaxValues (defaultBpmLow, defaultBpmHigh, juce::dontSendNotification);

    keyModeBox.addItem (tr ("Harmonisch"), 1);
    keyModeBox.addItem (tr ("Ausgewogen"), 2);
    keyModeBox.addItem (tr ("Freie Tonart"), 3);
    keyModeBox.addItem (tr ("Benutzerdefiniert"), 4);
    keyModeBox.setSelectedId (1, juce::dontSendNotification);
    fillCharacterItems (simpleCharacterBox);
    simpleCharacterBox.setSelectedId (defaultCharacterId, juce::dontSendNotification);

    for (auto* box :
         { &simpleSourceBox, &simpleMinutesBox, &simpleShapeBox, &simpleBpmBox, &simpleCharacterBox })
        box->onChange = [this, box] { applySimpleChoice (*box); };
    // The key mode has no detailed twin to copy to, so a change just records an undo step. While a
    // saved state is being restored the change is not the user's and must not create one.
    keyModeBox.onChange = [this]
    {
        if (!restoringState)
            pushUndo();
    };

    // Role ids are the index in roleNames plus one, as 0 means no selection in JUCE. No role is
    // selected at this point.
    for (int i = 0; i < (int)setcreator::roleNames.size(); ++i)
        roleBox.addItem (tr (setcreator::roleNames[(size_t)i]), i + 1);
    roleBox.onChange = [this] { applyRoleChoice(); };

    // An initialiser list needs a single element type, so the derived key mode box is cast to its
    // base.
    for (auto* box : { &simpleSourceBox, &simpleMinutesBox, &simpleShapeBox, &simpleBpmBox,
                       static_cast<juce::ComboBox*> (&keyModeBox), &simpleCharacterBox, &roleBox })
    {
        styleCombo (*box);
        addAndMakeVisible (*box);
    }
    for (auto* box : { &simpleSourceBox, &simpleMinutesBox, &simpleShapeBox, &simpleBpmBox,
                       static_cast<juce::ComboBox*> (&keyModeBox), &simpleCharacterBox })
        box->setComponentID ("setTopFilter");
}

// Prepares the header buttons. They are added with addChildComponent(), so they stay hidden until
// other code makes them visible.
void SetCreatorPanel::buildHeader()
{
    undoButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\xb6")));
    undoButton.setTooltip (tr ("Rückgängig"));
    redoButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\xb7")));
    redoButton.setTooltip (tr ("Wiederholen"));
    simpleModeButton.setButtonText (tr ("Einfach"));
    profiModeButton.setButtonText (tr ("Profi"));
    profiModeButton.setToggleState (true, juce::dontSendNotification);
    helpButton.setButtonText ("?");
    settingsButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x9a\x99")));
    advancedRulesButton.setButtonText (tr ("Erweiterte Regeln") + "   ^");
    advancedRulesButton.setComponentID ("setAdvanced");
    reportButton.setComponentID ("setReport");

    for (auto* b : { &undoButton, &redoButton, &simpleModeButton, &profiModeButton, &helpButton,
                     &settingsButton, &advancedRulesButton, &reportButton })
    {
        styleChromeButton (*b);
        addChildComponent (*b);
    }

    undoButton.onClick = [this] { undo(); };
    redoButton.onClick = [this] { redo(); };
    simpleModeButton.onClick = [this] { setMode (false); };
    profiModeButton.onClick = [this] { setMode (true); };
    advancedRulesButton.onClick = [this] { setAdvancedRulesOpen (!advancedRulesOpen); };
}

// Sets up the action buttons, status line and track list. Both save buttons start disabled because
// there is no set yet; resetSettings() returns them to that state when it empties the result.
void SetCreatorPanel::buildActionsAndList()
{
    generateButton.setButtonText (tr ("Set erzeugen"));
    variationButton.setButtonText (tr ("Variante erzeugen"));
    saveButton.setButtonText (tr ("Als Playlist speichern"));
    headerSaveButton.setButtonText (tr ("Als Playlist speichern"));
    generateButton.setComponentID ("setGenerate");
    variationButton.setComponentID ("setVariation");
    saveButton.setComponentID ("setSave");
    for (auto* b : { &generateButton, &saveButton, &headerSaveButton })
    {
        b->setColour (juce::TextButton::buttonColourId, setcreator::accent);
        b->setColour (juce::TextButton::textColourOffId, theme::colour (theme::backgroundPrimary));
    }
    styleChromeButton (variationButton);
    saveButton.setEnabled (false);
    headerSaveButton.setEnabled (false);
    generateButton.onClick = [this] { generate(); };
    variationButton.onClick = [this] { generate(); };
    addAndMakeVisible (generateButton);
    addAndMakeVisible (variationButton);
    addAndMakeVisible (saveButton);
    addChildComponent (headerSaveButton);

    reportLabel.setText (tr ("Set-Report anzeigen"), juce::dontSendNotification);
    reportLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    reportLabel.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    reportLabel.setJustificationType (juce::Justification::centred);
    // The label lies on top of the report button as its child. Without this it would swallow the
    // clicks meant for the button.
    reportLabel.setInterceptsMouseClicks (false, false);
    reportButton.addChildComponent (reportLabel);

    statusLabel.setFont (juce::Font (12.0f));
    statusLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    statusLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (statusLabel);

    // The panel itself supplies the list's rows, so the destructor has to detach it again.
    rowsList.setModel (this);
    rowsList.setRowHeight (rowHeight);
    // One vertical scroll step equals one row, so this has to follow rowHeight if the row height
    // changes.
    rowsList.getViewport()->setSingleStepSizes (20, rowHeight);
    rowsList.setColour (juce::ListBox::backgroundColourId, setcreator::controlFill());
    addAndMakeVisible (rowsList);
}

// Creates the controls for the selected track: key override, deck view, cues and loops. Several
// boxes encode their value in the item id, so code that reads them must use the same offsets as
// the loops here.
void SetCreatorPanel::buildRowEditor()
{
    previewStrip.setTooltip ({});
    addAndMakeVisible (previewStrip);
    addChildComponent (hoverPopup);

    // Id 1 means unknown, 2 to 13 are 1A to 12A (n + 1) and 14 to 25 are 1B to 12B (n + 13). So 8A
    // (Am) has id 9 and 8B (C) has id 21.
    keyOverrideBox.addItem (tr ("Key unbekannt"), 1);
    for (int n = 1; n <= 12; ++n)
        keyOverrideBox.addItem (juce::String (n) + juce::String (juce::CharPointer_UTF8 ("A  \xc2\xb7  ")) +
                                    minorKeys[n - 1],
                                n + 1);
    for (int n = 1; n <= 12; ++n)
        keyOverrideBox.addItem (juce::String (n) + juce::String (juce::CharPointer_UTF8 ("B  \xc2\xb7  ")) +
                                    majorKeys[n - 1],
                                n + 13);

    fillDeckViewBox();
    deckViewBox.setTooltip (
        tr ("Übernimmt das aktuelle Deck-Waveformprofil und die Farbe des gewählten Decks."));

    loopLengthBox.addItem (tr ("Frei / unbegrenzt"), 1);
    // Ids begin at 2 because 1 is the free length. loopLengthItemId() and loopLengthForItemId()
    // rely on this offset.
    for (size_t i = 0; i < loopLengths().size(); ++i)
        loopLengthBox.addItem (beatLengthText (loopLengths()[i]), (int)i + 2);
    loopLengthBox.setSelectedId (loopLengthItemId (loopLengthBeats), juce::dontSendNotification);
    loopLengthBox.setTooltip (tr ("Feste Loop-Länge von 1/32 bis 16 Beats oder freie Länge über LOOP IN/OUT "
                                  "und die Waveform-Kanten."));
    savedLoopBox.setTooltip (tr ("Vorbereiteten Loop auswählen. Bis zu 16 Loops pro Track sind möglich."));
    loopRepeatBox.addItem (juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e ")) + tr ("Unendlich"), 1);
    for (int n = 1; n <= 10; ++n)
        loopRepeatBox.addItem (
            juce::String (n) + juce::String (juce::CharPointer_UTF8 ("\xc3\x97 ")) + tr ("spielen"), n + 1);
    loopRepeatBox.addItem (tr ("Benutzerdefiniert"), customRepeatItemId);
    loopRepeatBox.setTooltip (tr ("Legt fest, wie oft der ausgewählte Loop vollständig gespielt wird."));
    // Four digits cap the entry at 9999. This filter still lets through 0 and an empty field.
    loopRepeatEditor.setInputRestrictions (4, "0123456789");
    loopRepeatEditor.setJustification (juce::Justification::centred);
    loopRepeatEditor.setText (juce::String (loopRepeatCount), false);
    loopRepeatEditor.setTooltip (tr ("Benutzerdefinierte Anzahl von 1 bis 9999 Durchläufen."));

    mainCueButton.setTooltip (tr ("Linksklick: Haupt-Cue setzen · Rechtsklick: Text und Farbe"));
    clearCuesButton.setButtonText (tr ("Alle CUEs löschen"));
    clearCuesButton.setComponentID ("clearCues");
    cueSnapButton.setButtonText ("CUE-SNAP ON");
    cueSnapButton.setTooltip (
        tr ("Gesetzte und gezogene Haupt-CUEs und Hotcues am analysierten Beatgrid ausrichten."));
    loopInButton.setButtonText ("LOOP IN");
    loopOutButton.setButtonText ("LOOP OUT");
    clearLoopButton.setButtonText (tr ("Loop löschen"));
    clearLoopButton.setComponentID ("clearLoop");
    loopSnapButton.setButtonText ("LOOP-SNAP ON");
    loopSnapButton.setTooltip (tr ("Loop-Grenzen am analysierten Beatgrid ausrichten."));
    addLoopButton.setButtonText ("+ LOOP");
    // The state is set silently to match the "ON" in the button texts; later clicks flip it by
    // themselves.
    for (auto* b : { &cueSnapButton, &loopSnapButton })
    {
        b->setClickingTogglesState (true);
        b->setToggleState (true, juce::dontSendNotification);
    }
    for (int i = 0; i < hotCueCount; ++i)
    {
        auto* b = hotCueButtons.add (new CueEditButton (juce::String (i + 1)));
        b->setTooltip (tr ("Linksklick: Cuepunkt setzen · Rechtsklick: Text und Farbe"));
        styleChromeButton (*b);
        addAndMakeVisible (b);
    }
    // The cast gives the list one common pointer type, because the main cue button is a
    // CueEditButton and not a plain TextButton.
    for (auto* b : { static_cast<juce::TextButton*> (&mainCueButton), &clearCuesButton, &cueSnapButton,
                     &loopInButton, &loopOutButton, &clearLoopButton, &loopSnapButton, &addLoopButton })
    {
        styleChromeButton (*b);
        addAndMakeVisible (*b);
    }
    for (auto* box : { &keyOverrideBox, &deckViewBox, &loopLengthBox, &savedLoopBox, &loopRepeatBox })
    {
        styleCombo (*box);
        addAndMakeVisible (*box);
    }
    addChildComponent (loopRepeatEditor);
}

// Rebuilds the deck list from scratch, so it can be called again when the deck count changes. Item
// ids count from 1 while previewDeck counts from 0, hence the + 1. previewDeck must already be
// below deckCount, otherwise no item matches the selection.
void SetCreatorPanel::fillDeckViewBox()
{
    deckViewBox.clear (juce::dontSendNotification);
    for (int n = 1; n <= deckCount; ++n)
        deckViewBox.addItem (tr ("Waveform-Ansicht von Deck") + " " + juce::String (n), n);
    deckViewBox.setSelectedId (previewDeck + 1, juce::dontSendNotification);
}

// Applies a new number of decks and moves the previewed deck back into range if its deck is gone.
// With previewDeck 3 and a shrink to two decks, the clamp gives 1, the last remaining deck.
void SetCreatorPanel::setDeckCount (int count)
{
    const int n = juce::jlimit (minDecks, maxDecks, count);
    if (n == deckCount)
        return;
    deckCount = n;
    const int deck = juce::jlimit (0, deckCount - 1, previewDeck);
    const bool changed = deck != previewDeck;
    previewDeck = deck;
    // Needs the corrected previewDeck, so it must stay after the clamp. It selects silently, which
    // is why a change of deck refreshes the waveform and preview explicitly below.
    fillDeckViewBox();
    if (changed)
    {
        restartWaveformRequests();
        refreshPreviewPane();
    }
    resized();
}

// Fixed lengths in beats: five fractions, then whole beats from 1 to 16. The position in the array
// defines the item id, so inserting a value shifts the ids of the later ones. The function-local
// static is built on first use and shared from then on.
const std::array<double, 21>& SetCreatorPanel::loopLengths()
{
    static const std::array<double, 21> lengths{ 1.0 / 32, 1.0 / 16, 1.0 / 8, 0.25, 0.5, 1,  2,  3,  4,  5, 6,
                                                 7,        8,        9,       10,   11,  12, 13, 14, 15, 16 };
    return lengths;
}

// Lengths below one beat are shown as a fraction by rounding the reciprocal: 0.03125 gives 1 /
// 0.03125 = 32, so "1/32 Beat". Whole lengths go through trCount() for singular and plural. beats
// must be above 0.
juce::String SetCreatorPanel::beatLengthText (double beats)
{
    if (beats < 1.0)
        return tr ("1/%1 Beat").replace ("%1", juce::String ((int)std::lround (1.0 / beats)));
    return trCount ((int)std::lround (beats), "%1 Beat", "%1 Beats");
}

// Maps a length to its item id, with a tolerance because an exact comparison of doubles could miss
// a computed value. 4 beats sit at index 8 and give id 10. Zero, negative and unlisted lengths
// such as 4.5 fall back to id 1, the free length.
int SetCreatorPanel::loopLengthItemId (double beats)
{
    if (beats <= 0.0)
        return 1;
    for (size_t i = 0; i < loopLengths().size(); ++i)
        if (std::abs (loopLengths()[i] - beats) <= loopLengthTolerance)
            return (int)i + 2;
    return 1;
}

// Reverse of loopLengthItemId(): ids 2 to 22 index the table, anything else (the free entry or 0
// for no selection) yields 0.0. So 0.0 stands for "no fixed length" and is not a length to divide
// by.
double SetCreatorPanel::loopLengthForItemId (int id)
{
    return id >= 2 && id < 2 + (int)loopLengths().size() ? loopLengths()[(size_t)id - 2] : 0.0;
}

// Puts the settings back to their defaults and discards the generated set. Controls are changed
// silently, so the dependent parts (key move boxes, track rule buttons, simple row) have to be
// synchronised by hand.
void SetCreatorPanel::resetSettings()
{
    // Comes first so that the undo step is recorded before the settings are overwritten.
    pushUndo();
    sourceBox.setSelectedId (defaultSourceId, juce::dontSendNotification);
    minutesSlider.setValue (defaultMinutes, juce::dontSendNotification);
    shapeBox.setSelectedId (1, juce::dontSendNotification);
    characterBox.setSelectedId (defaultCharacterId, juce::dontSendNotification);
    bpmRangeSlider.setMinAndMaxValues (defaultBpmLow, defaultBpmHigh, juce::dontSendNotification);
    strictBpmToggle.setToggleState (false, juce::dontSendNotification);
    preferredBpmSlider.setMinAndMaxValues (0.0, 0.0, juce::dontSendNotification);
    energyStartSlider.setValue (defaultEnergyStart, juce::dontSendNotification);
    energyMaxSlider.setValue (defaultEnergyMax, juce::dontSendNotification);
    energyEndSlider.setValue (defaultEnergyEnd, juce::dontSendNotification);
    peaksSlider.setValue (defaultPeaks, juce::dontSendNotification);
    reliefSlider.setValue (defaultRelief, juce::dontSendNotification);
    noSameArtistToggle.setToggleState (true, juce::dontSendNotification);
    allowKeyClashToggle.setToggleState (false, juce::dontSendNotification);
    const auto defaults = setplan::Params{};
    keyMoveLimits = defaults.keyMoveLimits;
    variantTargets.fill (setplan::variantTargetOff);
    preferredKeys.clear();
    excludedKeys.clear();
    keyModeBox.setSelectedId (1, juce::dontSendNotification);
    syncKeyMoveBoxes();
    artistDistanceSlider.setValue (defaultArtistDistance, juce::dontSendNotification);
    maxPerArtistSlider.setValue (defaultMaxPerArtist, juce::dontSendNotification);
    varietySlider.setValue (defaultVariety, juce::dontSendNotification);
    creativitySlider.setValue (defaultCreativity, juce::dontSendNotification);
    mandatoryIds.clear();
    excludedIds.clear();
    updateTrackRuleButtons();
    // Runs once the detailed controls hold their final values, as the simple row is brought in
    // line with them.
    syncSimpleRow();
    stopPreview();

    // The result and the data derived from it are dropped together, and selectedRow goes to -1 so
    // that no index into the old rows remains when the preview is refreshed.
    result = {};
    candidates = {};
    contributorCache.clear();
    contributorRequested.clear();
    selectedRow = -1;
    restartWaveformRequests();
    statusText.clear();
    warningText.clear();
    saveButton.setEnabled (false);
    headerSaveButton.setEnabled (false);
    // The list has to re-read its row count after the result is emptied, otherwise it would keep
    // showing the old rows.
    rowsList.updateContent();
    rowsList.deselectAllRows();
    refreshPreviewPane();
    refreshStatusLine();
    repaint();
}

// Copies a choice from the simple row to its detailed control, identifying the box by address. Ids
// carry over directly for source, shape and character, and the minutes id is the length itself.
// Choices made while a state is being restored are ignored, since they would add undo steps and
// overwrite restored values.
void SetCreatorPanel::applySimpleChoice (juce::ComboBox& simple)
{
    if (restoringState)
        return;
    pushUndo();
    const int id = simple.getSelectedId();
    if (&simple == &simpleSourceBox)
        sourceBox.setSelectedId (id, juce::dontSendNotification);
    else if (&simple == &simpleMinutesBox)
        minutesSlider.setValue (id, juce::dontSendNotification);
    else if (&simple == &simpleShapeBox)
        shapeBox.setSelectedId (id, juce::dontSendNotification);
    else if (&simple == &simpleCharacterBox && id >= 1 && id <= 4)
        characterBox.setSelectedId (id, juce::dontSendNotification);
    else if (&simple == &simpleBpmBox && id >= 1 && id <= (int)setcreator::bpmPresets.size())
    {
        const auto& preset = setcreator::bpmPresets[(size_t)id - 1];
        bpmRangeSlider.setMinAndMaxValues (preset.low, preset.high, juce::dontSendNotification);
    }
}

// Translates the source box's selection into a playlist id. Id 2 is sources[0], id 3 is
// sources[1]. The result is 0 for the whole library, for no selection and for an id beyond the
// loaded sources.
juce::int64 SetCreatorPanel::selectedSourcePlaylist() const
{
    const int id = sourceBox.getSelectedId();
    return id >= 2 && (size_t)(id - 2) < sources.size() ? sources[(size_t)id - 2].id : 0;
}

// The section can be open only in the detailed mode: a request to open it in simple mode leaves it
// closed. The layout depends on the flag, so it is recomputed straight away.
void SetCreatorPanel::setAdvancedRulesOpen (bool open)
{
    advancedRulesOpen = open && profiMode;
    resized();
    repaint();
}

// Handles the page shortcuts and returns true for the ones it used; false lets the key travel on
// to other handlers. F1 must come without modifiers, the rest need Ctrl, or Cmd on macOS.
bool SetCreatorPanel::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::F1Key && !mods.isAnyModifierKeyDown())
    {
        showHelpMessage();
        return true;
    }
    // Alt is ruled out because AltGr arrives as Ctrl+Alt on Windows, and typing a special
    // character should not trigger a shortcut.
    if (!mods.isCommandDown() || mods.isAltDown())
        return false;
    // The key code may be a lower-case or upper-case letter, so it is normalised before the
    // comparison. Shift is checked separately, as it separates undo (Z) from redo (Shift+Z).
    const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar)code);
    if (letter == 'Z' && !mods.isShiftDown())
        undo();
    else if ((letter == 'Z' && mods.isShiftDown()) || (letter == 'Y' && !mods.isShiftDown()))
        redo();
    else if (code == '1' && !mods.isShiftDown())
        setMode (false);
    else if (code == '2' && !mods.isShiftDown())
        setMode (true);
    else if (code == ',' && !mods.isShiftDown())
        settingsButton.onClick();
    else
        return false;
    return true;
}

// Registers a slider with its wheel switched off. The gate keeps a plain pointer, so the slider
// must stay alive for as long as the gate handles events.
void SetCreatorPanel::SliderWheelGate::add (juce::Slider& slider)
{
    slider.setScrollWheelEnabled (false);
    sliders.push_back (&slider);
}

// Enables the wheel for one slider and disables it for the others, so at most one reacts to it.
// Passing null disarms them all.
void SetCreatorPanel::SliderWheelGate::arm (juce::Slider* slider)
{
    armed = slider;
    for (auto* s : sliders)
        s->setScrollWheelEnabled (s == slider);
}

// A click on a slider, or on a child such as its text box, arms that slider. A click anywhere else
// that reaches the gate disarms the current one, and the wheel is free to scroll the page again.
void SetCreatorPanel::SliderWheelGate::mouseDown (const juce::MouseEvent& e)
{
    for (auto* s : sliders)
        if (s == e.eventComponent || s->isParentOf (e.eventComponent))
        {
            arm (s);
            return;
        }
    arm (nullptr);
}

// Toggles the section whose header was hit and stops, so one click changes one section. Header
// rectangles and collapsed flags share an index. The layout is recomputed before the repaint
// because folding a section moves what lies below it.
void SetCreatorPanel::ControlsCanvas::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    for (size_t i = 0; i < panel.canvasSectionHeaders.size(); ++i)
        if (panel.canvasSectionHeaders[i].contains (p))
        {
            panel.canvasSectionCollapsed[i] = panel.canvasSectionCollapsed[i] != 0 ? 0 : 1;
            panel.resized();
            repaint();
            return;
        }
}

// While the custom entry is selected, opening the box requests the custom editor in place of the
// list. Picking the same entry again would not count as a change in JUCE, so onChange could not do
// this. Without a handler the normal list opens.
void SetCreatorPanel::KeyModeComboBox::showPopup()
{
    if (getSelectedId() == customItemId && onCustomRequested != nullptr)
    {
        onCustomRequested();
        return;
    }
    juce::ComboBox::showPopup();
}

// Right presses are kept from the base class, so they neither show the button as pressed nor lead
// to onClick.
void SetCreatorPanel::CueEditButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        // Set before the callback, so that a release arriving while the callback is still running
        // is already recognised.
        rightPress = true;
        if (onRightClick != nullptr)
            onRightClick();
        return;
    }
    juce::TextButton::mouseDown (e);
}

// Swallows the release that belongs to a right press and clears the flag, so the next left click
// behaves normally. Other releases go to the base class, which fires the click.
void SetCreatorPanel::CueEditButton::mouseUp (const juce::MouseEvent& e)
{
    if (rightPress)
    {
        rightPress = false;
        return;
    }
    juce::TextButton::mouseUp (e);
}

// Picks text colour, shadow and font size for a given background, using its arguments and no
// widget state. Pressing and hovering lighten the background by shrinking its distance to white,
// and pressing takes precedence. Mid grey 128 has brightness 0.50 and gets white text; pressed, it
// becomes 1 - 0.498 * 0.8 = 0.60, passes the 0.58 threshold and switches to black.
SetCreatorPanel::CueEditButton::TextLook SetCreatorPanel::CueEditButton::textLook (juce::Colour background,
                                                                                   bool highlighted,
                                                                                   bool down, bool enabled,
                                                                                   int characters)
{
    constexpr float pressedFactor = 0.8f;
    constexpr float hoverFactor = 0.892857f;
    constexpr float brightThreshold = 0.58f;
    constexpr float disabledAlpha = 0.45f;
    const float f = down ? pressedFactor : highlighted ? hoverFactor : 1.0f;
    const auto lighten = [f] (juce::uint8 c) { return 1.0f - (1.0f - (float)c / 255.0f) * f; };
    const float r = lighten (background.getRed()), g = lighten (background.getGreen()),
                b = lighten (background.getBlue());
    // Perceived brightness: green counts most and blue least. The weights add up to 1, so the
    // result stays within 0..1 and can be compared with the threshold.
    const float brightness = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    const bool bright = brightness > brightThreshold;
    float textAlpha = 1.0f;
    float shadowAlpha = bright ? 115.0f / 255.0f : 217.0f / 255.0f;
    // Text and shadow fade by the same factor, which keeps their proportion when the button is
    // disabled.
    if (!enabled)
    {
        textAlpha *= disabledAlpha;
        shadowAlpha *= disabledAlpha;
    }
    // The shadow takes the opposite colour of the text to give it an edge. One or two characters,
    // such as the hot cue numbers, get the larger font.
    return { (bright ? juce::Colours::black : juce::Colours::white).withAlpha (textAlpha),
             (bright ? juce::Colours::white : juce::Colours::black).withAlpha (shadowAlpha),
             characters <= 2 ? 16.0f : 14.0f };
}

// Leaves the background to the look-and-feel and draws its own caption on top, so that the text
// stays readable on freely chosen cue colours.
void SetCreatorPanel::CueEditButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto background = findColour (getToggleState() ? buttonOnColourId : buttonColourId);
    getLookAndFeel().drawButtonBackground (g, *this, background, highlighted, down);
    const bool enabled =
        isEnabled() && (getParentComponent() == nullptr || getParentComponent()->isEnabled());
    const auto look = textLook (background, highlighted, down, enabled, getButtonText().length());
    g.setFont (juce::Font (look.fontHeight, juce::Font::bold));
    const int w = getWidth(), h = getHeight();
    // The shadow is drawn first and one pixel lower (y = 2 against 1), so the text covers it
    // except for the lower edge. Both calls need the same fitting values, or long captions would
    // be squeezed differently.
    g.setColour (look.shadow);
    g.drawFittedText (getButtonText(), 1, 2, w - 2, h - 2, juce::Justification::centred, 1, 0.82f);
    g.setColour (look.text);
    g.drawFittedText (getButtonText(), 1, 1, w - 2, h - 2, juce::Justification::centred, 1, 0.82f);
}

// Length of one beat, for example 0.5 s at 120 BPM. Zero, negative, infinite and NaN tempos give
// 0.0, so callers have to treat 0 as "no usable tempo".
double SetCreatorPanel::beatSeconds (double bpm)
{
    return std::isfinite (bpm) && bpm > 0.0 ? 60.0 / bpm : 0.0;
}

// Keeps a moved loop edge inside the track and at least minGap away from the other edge; a
// negative otherEdge means there is none to respect. With the out edge at 40 and a gap of 0.5, an
// in edge moved to 50 ends at 39.5.
double SetCreatorPanel::clampLoopEdge (double edge, bool isInEdge, double otherEdge, double minGap,
                                       double trackLength)
{
    // Negative inputs become 0, which keeps the lower limit of the clamps below from exceeding the
    // upper one.
    const double length = juce::jmax (trackLength, 0.0);
    const double gap = juce::jmax (minGap, 0.0);
    double e = juce::jlimit (0.0, length, edge);
    if (otherEdge >= 0.0)
    {
        // The track bounds win over the gap. In a track of length 300 with the in edge at 299.8
        // and a gap of 0.5, the out edge stops at 300, not 300.3; likewise an in edge does not go
        // below 0.
        if (isInEdge)
            e = juce::jmin (e, juce::jmax (otherEdge - gap, 0.0));
        else
            e = juce::jmax (e, juce::jmin (otherEdge + gap, length));
    }
    return juce::jlimit (0.0, length, e);
}
