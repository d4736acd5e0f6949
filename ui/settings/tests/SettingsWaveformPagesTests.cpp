// Pages 1 to 4: the rows each profile gets, which colour and line rows the style and the grid
// switches leave live, the style-9 starting values, one revision and hook per edit, and the copy
// of one page's colour settings to the other three profiles.

#include "settings/WaveProfile.h"
#include "ui/settings/tests/SettingsTestTools.h"

#include <gtest/gtest.h>

using namespace settingstest;

namespace
{
// Works the rows of the waveform pages as a user would and compares them with the process-wide
// profiles they edit. Tests find a row by page and caption, set its control with a synchronous
// notification, then read the profile values, enabled states, revision and change hooks.
// FreshProfiles is created before the panel in each test, so the panel is built on the built-in
// values. Pages 1, 2 and 3 edit the beat, deck and deck overview profiles.
waveprofile::Profile* const profiles[]{ &waveprofile::beatProfile, &waveprofile::deckProfile,
                                        &waveprofile::deckOverviewProfile, &waveprofile::miniProfile };

// Built-in values and no hooks before and after each test.
struct FreshProfiles
{
    FreshProfiles() { reset(); }
    ~FreshProfiles() { reset(); }
    static void reset()
    {
        waveprofile::applyBuiltInDefaults();
        // Hooks set by the tests capture local variables by reference. The profiles outlive the
        // test, so a hook left in place would later write to variables that are gone.
        for (auto* p : profiles)
            p->onChanged = nullptr;
    }
};

// Tries the row types in turn. The apply row and everything not recognised get the fixed words
// "apply" and "header", which the height check and the lookup use like captions.
juce::String captionOf (juce::Component* c)
{
    if (auto* r = dynamic_cast<SettingsPanel::ToggleRow*> (c))
        return r->caption;
    if (auto* r = dynamic_cast<SettingsPanel::ChoiceRow*> (c))
        return r->caption;
    if (auto* r = dynamic_cast<SettingsPanel::SliderRow*> (c))
        return r->caption;
    if (auto* r = dynamic_cast<SettingsPanel::SwatchRow*> (c))
        return r->caption;
    if (dynamic_cast<SettingsPanel::WaveStyleApplyRow*> (c) != nullptr)
        return "apply";
    return "header";
}

// Keeps the order in which the panel holds its rows, so the front is the page's heading and the
// back its last row. The pointers are valid only while the panel lives.
std::vector<const SettingsPanel::RowEntry*> pageRows (const SettingsPanel& panel, int page)
{
    std::vector<const SettingsPanel::RowEntry*> found;
    for (const auto& entry : panel.getRows())
        if (entry.page == page)
            found.push_back (&entry);
    return found;
}

// Compares whole captions, so "Beat" finds the switch and not "Beat • Farbe". The first match
// wins.
juce::Component& row (const SettingsPanel& panel, int page, const char* caption)
{
    for (auto* entry : pageRows (panel, page))
        if (captionOf (entry->component) == juce::String::fromUTF8 (caption))
            return *entry->component;
    ADD_FAILURE() << "no row " << caption << " on page " << page;
    // After a miss the caller still needs a valid reference. A static component provides one that
    // outlives the call, and the failure recorded above marks the test as failed.
    static juce::Component none;
    return none;
}

template <typename Row>
Row& rowAs (const SettingsPanel& panel, int page, const char* caption)
{
    // A missing caption also ends in the exception below, since the plain placeholder component is
    // not any of the row types.
    auto* r = dynamic_cast<Row*> (&row (panel, page, caption));
    if (r == nullptr)
        throw std::runtime_error (std::string ("wrong row kind: ") + caption);
    return *r;
}
} // namespace

TEST (SettingsWaveformPages, EachPageHasTheRowsItsProfileDrawsWithTheirHeights)
{
    // Declared before the panel, so it is destroyed after it and no panel is showing the profiles
    // when they are reset.
    FreshProfiles fresh;
    auto panel = barePanel (1);
    struct Case
    {
        int page;
        size_t count;
        const char* title;
        const char* last;
        bool grid, shape;
    };
    const Case cases[]{
        { 1, 43, "Waveform — Beatmatching (oben)", "Beatgrid vor Waveform (sonst dahinter)", true, true },
        { 2, 43, "Waveform — Decks (Haupt)", "Beatgrid vor Waveform (sonst dahinter)", true, true },
        { 3, 21, "Waveform — Deck-Übersicht (oben)", "Balkenabstand", false, true },
        { 4, 15, "Waveform — Mini & Library", "Höhe", false, false },
    };
    for (const auto& c : cases)
    {
        const auto rows = pageRows (*panel, c.page);
        ASSERT_EQ (rows.size(), c.count) << c.page;
        auto* header = dynamic_cast<SettingsPanel::GroupHeader*> (rows.front()->component);
        ASSERT_NE (header, nullptr);
        EXPECT_EQ (captionOf (rows.back()->component), juce::String::fromUTF8 (c.last)) << c.page;
        for (auto* entry : rows)
        {
            const auto caption = captionOf (entry->component);
            // Headers are 30 high, the apply row 32, colour swatches 24, and all remaining kinds
            // 28.
            const int expected = caption == "header"                                                     ? 30
                                 : caption == "apply"                                                    ? 32
                                 : dynamic_cast<SettingsPanel::SwatchRow*> (entry->component) != nullptr ? 24
                                                                                                         : 28;
            EXPECT_EQ (entry->height, expected) << c.page << " " << caption;
            EXPECT_EQ (entry->deck, -1);
        }
        bool hasDownbeat = false, hasShape = false;
        for (auto* entry : rows)
        {
            // One row stands for the whole set: a downbeat row for the beat grid, "Darstellung"
            // for the choice of shape.
            hasDownbeat |= captionOf (entry->component) == "Downbeat (Takt)";
            hasShape |= captionOf (entry->component) == "Darstellung";
        }
        EXPECT_EQ (hasDownbeat, c.grid) << c.page;
        EXPECT_EQ (hasShape, c.shape) << c.page;
    }
    EXPECT_EQ (rowAs<SettingsPanel::SliderRow> (*panel, 1, "Höhe").slider.getTextFromValue (1.0), "1.00×");
    EXPECT_EQ (rowAs<SettingsPanel::SliderRow> (*panel, 1, "Glättung").slider.getTextValueSuffix(), " %");
    EXPECT_EQ (rowAs<SettingsPanel::SliderRow> (*panel, 1, "Halbbeat • Dicke").slider.getTextValueSuffix(),
               " px");
}

TEST (SettingsWaveformPages, ColourStyleDecidesWhichColourRowsAreLive)
{
    FreshProfiles fresh;
    auto panel = barePanel (2);
    // The order must match the expected array in the loop below: three band colours, the mono
    // colour, then three weights and the normalising switch, which share one flag.
    const char* colourRows[]{ "Bassfarbe (3-Band)",  "Mittenfarbe (3-Band)",
                              "Höhenfarbe (3-Band)", "Farbe (Einfarbig)",
                              "Bass-Gewichtung",     "Mitten-Gewichtung",
                              "Höhen-Gewichtung",    "Pegel automatisch normalisieren" };
    // Per style: band colours, mono colour, weights and normalisation.
    struct Case
    {
        int style;
        bool bands, mono, weights;
    };
    // Style 1 uses the mono colour, style 2 the band colours, and styles 8 and 9 the band colours
    // plus the weights. The others listed leave all eight rows dimmed.
    const Case cases[]{ { 0, false, false, false }, { 1, false, true, false },  { 2, true, false, false },
                        { 3, false, false, false }, { 4, false, false, false }, { 7, false, false, false },
                        { 8, true, false, true },   { 9, true, false, true } };
    auto& styleBox = rowAs<SettingsPanel::ChoiceRow> (*panel, 2, "Farbstil").box;
    for (const auto& c : cases)
    {
        // Box ids are the style plus one, since a combo box treats id 0 as no selection. The
        // synchronous notification updates the profile and the rows before the next line reads
        // them.
        styleBox.setSelectedId (c.style + 1, juce::sendNotificationSync);
        ASSERT_EQ (waveprofile::deckProfile.colourStyle.load(), c.style);
        const bool expected[]{
            c.bands, c.bands, c.bands, c.mono, c.weights, c.weights, c.weights, c.weights
        };
        for (size_t i = 0; i < std::size (colourRows); ++i)
            EXPECT_EQ (row (*panel, 2, colourRows[i]).isEnabled(), expected[i])
                << "style " << c.style << " " << colourRows[i];
    }
    // The other pages keep their own style.
    EXPECT_FALSE (row (*panel, 1, "Farbe (Einfarbig)").isEnabled());
}

TEST (SettingsWaveformPages, TypeTwoStyleSetsItsStartingValuesAndOtherStylesLeaveThem)
{
    FreshProfiles fresh;
    auto panel = barePanel (1);
    auto& p = waveprofile::beatProfile;
    // These three values differ from what style 9 sets, so an overwrite is easy to see. They go
    // straight into the profile, which is why the rows are refreshed afterwards.
    p.saturation.store (0.5);
    p.detail.store (10.0);
    p.smoothing.store (40.0);
    panel->refreshRows();
    auto& styleBox = rowAs<SettingsPanel::ChoiceRow> (*panel, 1, "Farbstil").box;
    styleBox.setSelectedId (9, juce::sendNotificationSync); // Kelvo Waveform 2.0
    EXPECT_DOUBLE_EQ (p.saturation.load(), 0.5);
    EXPECT_DOUBLE_EQ (p.detail.load(), 10.0);
    EXPECT_DOUBLE_EQ (p.smoothing.load(), 40.0);
    // Id 10 is style 9, which replaces all three values; id 9, style 8, left them alone just
    // before.
    styleBox.setSelectedId (10, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (p.saturation.load(), 2.0);
    EXPECT_DOUBLE_EQ (p.detail.load(), 50.0);
    EXPECT_DOUBLE_EQ (p.smoothing.load(), 5.0);
    // The sliders must follow without another refresh from the test, so the panel has to update
    // them itself when the style changes.
    EXPECT_DOUBLE_EQ (rowAs<SettingsPanel::SliderRow> (*panel, 1, "Sättigung").slider.getValue(), 2.0);
    EXPECT_DOUBLE_EQ (rowAs<SettingsPanel::SliderRow> (*panel, 1, "Wellen-Detail").slider.getValue(), 50.0);
    EXPECT_DOUBLE_EQ (rowAs<SettingsPanel::SliderRow> (*panel, 1, "Glättung").slider.getValue(), 5.0);
}

TEST (SettingsWaveformPages, GridSwitchesDimTheirLineKindRowsInPlace)
{
    FreshProfiles fresh;
    auto panel = barePanel (1);
    // Counts the enabled rows among the four that belong to one line kind, such as "Halbbeat •
    // Dicke". The result should be 4 or 0; anything between means the kind was only partly
    // switched. Dimmed rows must stay visible so the layout does not jump.
    auto kindEnabled = [&] (const char* word)
    {
        int enabled = 0;
        for (const char* part : { "Farbe", "Dicke", "Länge", "Deckkraft" })
        {
            const auto caption = juce::String::fromUTF8 (word) + juce::String::fromUTF8 (" • ") + part;
            auto& r = row (*panel, 1, caption.toRawUTF8());
            EXPECT_TRUE (r.isVisible()) << caption;
            enabled += r.isEnabled() ? 1 : 0;
        }
        return enabled;
    };
    EXPECT_EQ (kindEnabled ("Downbeat"), 4);
    EXPECT_EQ (kindEnabled ("Beat"), 4);
    EXPECT_EQ (kindEnabled ("Halbbeat"), 0);
    // One kind is switched on and another off before checking, so a switch wired to the wrong kind
    // shows up. The downbeat rows must keep their 4.
    rowAs<SettingsPanel::ToggleRow> (*panel, 1, "Halbbeat")
        .toggle.setToggleState (true, juce::sendNotificationSync);
    rowAs<SettingsPanel::ToggleRow> (*panel, 1, "Beat")
        .toggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (waveprofile::beatProfile.showHalfbeat.load());
    EXPECT_FALSE (waveprofile::beatProfile.showBeats.load());
    EXPECT_EQ (kindEnabled ("Halbbeat"), 4);
    EXPECT_EQ (kindEnabled ("Beat"), 0);
    EXPECT_EQ (kindEnabled ("Downbeat"), 4);
}

TEST (SettingsWaveformPages, EveryEditAndDragStepBumpsTheRevisionAndCallsTheHookOnce)
{
    FreshProfiles fresh;
    auto panel = barePanel (3);
    auto& p = waveprofile::deckOverviewProfile;
    int hooks = 0;
    p.onChanged = [&hooks] { ++hooks; };
    // Later checks use the difference from this value, so building the panel may already have
    // raised the revision.
    const int start = p.revision.load();

    auto& slider = rowAs<SettingsPanel::SliderRow> (*panel, 3, "Balkenbreite").slider;
    // Each step stands for one movement during a drag. Four steps must give four hook calls and
    // four revisions, so neither merging nor double reporting passes.
    for (double v : { 2.0, 3.0, 4.0, 5.0 })
        slider.setValue (v, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (p.barWidth.load(), 5.0);
    EXPECT_EQ (hooks, 4);
    EXPECT_EQ (p.revision.load() - start, 4);

    rowAs<SettingsPanel::ToggleRow> (*panel, 3, "Centerline")
        .toggle.setToggleState (true, juce::sendNotificationSync);
    // Id 4 is shape 3. Together with the switch above, this brings the total from 4 to 6.
    rowAs<SettingsPanel::ChoiceRow> (*panel, 3, "Darstellung")
        .box.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_TRUE (p.centerLine.load());
    EXPECT_EQ (p.shape.load(), 3);
    EXPECT_EQ (hooks, 6);
    EXPECT_EQ (p.revision.load() - start, 6);
    // Another profile's revision stays at 0, so an edit does not spill over. This also relies on
    // the built-in defaults leaving the revision at 0.
    EXPECT_EQ (waveprofile::beatProfile.revision.load(), 0);
}

TEST (SettingsWaveformPages, ApplyToAllCopiesTheColourSettingsAndFiresTheOthersOnce)
{
    FreshProfiles fresh;
    auto panel = barePanel (2);
    std::map<waveprofile::Profile*, int> hooks;
    // The map is shared by reference, but the profile pointer is copied, because the loop variable
    // is gone by the time the hook runs.
    for (auto* p : profiles)
        p->onChanged = [&hooks, p] { ++hooks[p]; };
    for (auto* p : profiles)
    {
        // Height and shape belong to each view and must survive the copy. Detail is different: 20
        // has to give way to the 50 that style 9 sets on the source.
        p->heightScale.store (0.7);
        p->shape.store (2);
        p->detail.store (20.0);
    }
    waveprofile::beatProfile.gridStyle.store (6);

    auto& source = waveprofile::deckProfile;
    // The style is picked first because choosing style 9 writes its own starting values. The
    // direct stores that follow then set the remaining colour values to be copied.
    rowAs<SettingsPanel::ChoiceRow> (*panel, 2, "Farbstil")
        .box.setSelectedId (10, juce::sendNotificationSync);
    source.monoColour.store (0xff102030u);
    source.bassColour.store (0xff405060u);
    source.contrast.store (1.5);
    source.brightness.store (0.4);
    source.lowVisualGain.store (3.0);
    source.normalizeAmplitude.store (true);
    // Picking the style has already fired the source's hook. Clearing the counts leaves only the
    // calls caused by the copy.
    hooks.clear();

    // triggerClick posts a message instead of clicking at once, so the test waits until three
    // different profiles have reported.
    rowAs<SettingsPanel::WaveStyleApplyRow> (*panel, 2, "apply").button.triggerClick();
    EXPECT_TRUE (waitFor ([&hooks] { return hooks.size() == 3; }));

    // Uses count because square brackets would add the source to the map.
    EXPECT_EQ (hooks.count (&source), 0u);
    for (auto* p : profiles)
    {
        if (p == &source)
            continue;
        EXPECT_EQ (hooks[p], 1) << p->keyPrefix;
        // Applies to the three receiving profiles: style, colours, tone values, weight,
        // normalising, detail and smoothing must all have arrived from the source.
        EXPECT_EQ (p->colourStyle.load(), 9) << p->keyPrefix;
        EXPECT_EQ (p->monoColour.load(), 0xff102030u);
        EXPECT_EQ (p->bassColour.load(), 0xff405060u);
        EXPECT_DOUBLE_EQ (p->saturation.load(), 2.0);
        EXPECT_DOUBLE_EQ (p->contrast.load(), 1.5);
        EXPECT_DOUBLE_EQ (p->brightness.load(), 0.4);
        EXPECT_DOUBLE_EQ (p->lowVisualGain.load(), 3.0);
        EXPECT_TRUE (p->normalizeAmplitude.load());
        EXPECT_DOUBLE_EQ (p->detail.load(), 50.0);
        EXPECT_DOUBLE_EQ (p->smoothing.load(), 5.0);
        EXPECT_DOUBLE_EQ (p->heightScale.load(), 0.7);
        EXPECT_EQ (p->shape.load(), 2);
    }
    EXPECT_EQ (waveprofile::beatProfile.gridStyle.load(), 6);
    // The copy must also reach the controls: page 1's box shows id 10, which is style 9, although
    // the edit was made on page 2.
    EXPECT_EQ (rowAs<SettingsPanel::ChoiceRow> (*panel, 1, "Farbstil").box.getSelectedId(), 10);
    EXPECT_EQ (panel->getStatusText(), "Farbstil auf alle Waveform-Ansichten angewendet");
}
