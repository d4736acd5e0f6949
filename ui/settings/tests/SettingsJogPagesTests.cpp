// Pages 8 and 9: which rows are live for each display type, visualiser style and colour mode,
// that choosing another deck re-points the rows without saving anything, that the profile copy
// moves whole profiles and announces each group once, and that the ring text rows stay with
// their deck.

#include "settings/DeckDisplayOptions.h"
#include "settings/JogOptions.h"
#include "ui/settings/SettingsRows.h"
#include "ui/settings/tests/SettingsTestTools.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace settingstest;

namespace
{
// Checks the jogwheel page and the ring text page against the per-deck settings they edit.
// JogGroups loads the factory values, counts revisions and hook calls for the three jog groups,
// and loads the values again at the end. Rows are found by caption through captionOf and row, with
// choice, choose and enabled as short forms for the jogwheel page. The jogwheel rows are shared
// and point at the deck in jogSettingsDeck, while the ring text page has a fixed block per deck.
// This literal suffix decodes captions with umlauts as UTF-8.
juce::String operator""_u (const char* text, size_t length)
{
    return juce::String::fromUTF8 (text, (int)length);
}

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
    if (auto* r = dynamic_cast<SettingsPanel::TextRow*> (c))
        return r->caption;
    if (auto* r = dynamic_cast<SettingsPanel::StringChoiceRow*> (c))
        return r->caption;
    if (auto* r = dynamic_cast<SettingsPanel::GroupHeader*> (c))
        return r->getCaption();
    if (dynamic_cast<SettingsPanel::JogProfileActionsRow*> (c) != nullptr)
        return "<profile>";
    if (dynamic_cast<SettingsPanel::JogMediaActionsRow*> (c) != nullptr)
        return "<media>";
    if (auto* r = dynamic_cast<SettingsPanel::JogwheelAccordionHeader*> (c))
        return "<deck " + juce::String (r->deck) + ">";
    return "?";
}

// Returns the entries and not only the components, because tests also read height and deck. The
// pointers lead into the panel's own list and hold only while the panel lives.
std::vector<const SettingsPanel::RowEntry*> pageRows (SettingsPanel& panel, int page)
{
    std::vector<const SettingsPanel::RowEntry*> out;
    for (auto& entry : panel.getRows())
        if (entry.page == page)
            out.push_back (&entry);
    return out;
}

// The nth row of the page with this caption.
template <typename Row = juce::Component>
Row& row (SettingsPanel& panel, int page, const juce::String& caption, int nth = 0)
{
    // nth counts down only on a caption match, since && looks at the caption first. The type is
    // checked afterwards, so if the nth match is of another type the search ends in a failure and
    // does not move on to the next match.
    for (auto* entry : pageRows (panel, page))
        if (captionOf (entry->component) == caption && nth-- == 0)
            if (auto* r = dynamic_cast<Row*> (entry->component))
                return *r;
    ADD_FAILURE() << "no row " << caption;
    static juce::Component none;
    return *dynamic_cast<Row*> (&none);
}

SettingsPanel::ChoiceRow& choice (SettingsPanel& panel, const juce::String& caption, int nth = 0)
{
    return row<SettingsPanel::ChoiceRow> (panel, SettingsPanel::jogwheelPage, caption, nth);
}

// Takes a position from 0 and turns it into the item id, which starts at 1. The notification is
// synchronous, so the setting is written when this returns. Choosing the position already shown
// sends nothing.
void choose (SettingsPanel::ChoiceRow& r, int position)
{
    r.box.setSelectedId (position + 1, juce::sendNotificationSync);
}

bool enabled (SettingsPanel& panel, const juce::String& caption, int nth = 0)
{
    return row (panel, SettingsPanel::jogwheelPage, caption, nth).isEnabled();
}

// An em dash with a space on each side, written as UTF-8 bytes. It joins the two halves of header
// captions such as the LCD text header's.
const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

// Counts the three jog groups' revisions and hook calls, and puts every jog value back at the end.
struct JogGroups
{
    std::unique_ptr<juce::PropertiesFile> defaults = factoryDefaults();
    int fxCalls = 0, displayCalls = 0, ringCalls = 0;
    int fx0 = 0, display0 = 0, ring0 = 0;

    // The factory values are loaded before the hooks are set, and mark comes last, so nothing from
    // the setup is counted.
    JogGroups()
    {
        loadAll();
        settings::onJogFxChanged = [this] { ++fxCalls; };
        deckdispopts::onChanged = [this] { ++displayCalls; };
        settings::onJogRingTextChanged = [this] { ++ringCalls; };
        mark();
    }
    // The hooks are cleared before the reload, so loading cannot call into an object that is being
    // destroyed.
    ~JogGroups()
    {
        settings::onJogFxChanged = nullptr;
        deckdispopts::onChanged = nullptr;
        settings::onJogRingTextChanged = nullptr;
        loadAll();
    }
    void loadAll()
    {
        settings::loadJogFx (defaults.get());
        deckdispopts::loadAll (defaults.get());
        settings::loadJogRingText (defaults.get());
    }
    // Starts a new count. The revisions belong to the whole process and are not reset; their
    // present value becomes the baseline. With 12 at the mark and 13 now, fxRevisions gives 1.
    void mark()
    {
        fxCalls = displayCalls = ringCalls = 0;
        fx0 = settings::jogFxRevision.load();
        display0 = deckdispopts::revision.load();
        ring0 = settings::jogRingTextRevision.load();
    }
    int fxRevisions() const { return settings::jogFxRevision.load() - fx0; }
    int displayRevisions() const { return deckdispopts::revision.load() - display0; }
    int ringRevisions() const { return settings::jogRingTextRevision.load() - ring0; }
};

// Opens a deck's section the way a user does, deck counting from 0. The click is only queued, so
// the helper waits until the edited deck has changed; without that, the following checks would
// still see the old deck's rows.
void openDeck (SettingsPanel& panel, int deck)
{
    panel.accordionHeaders[deck]->triggerClick();
    ASSERT_TRUE (waitFor ([deck] { return settings::jogSettingsDeck.load() == deck; }));
}
} // namespace

TEST (SettingsJogPages, PagesHoldTheirRowsInOrderWithTheDeckHeadersFirst)
{
    ProcessValues restore;
    JogGroups groups;
    auto panel = barePanel (SettingsPanel::jogwheelPage);

    const auto jog = pageRows (*panel, SettingsPanel::jogwheelPage);
    std::vector<juce::String> head;
    for (size_t i = 0; i < 12; ++i)
        head.push_back (captionOf (jog[i]->component));
    EXPECT_EQ (head, (std::vector<juce::String>{ "<deck 0>", "<deck 1>", "<deck 2>", "<deck 3>",
                                                 "Von Deck übernehmen"_u, "An Deck senden", "<profile>",
                                                 "Jogwheel-Hintergrund", "<media>", "KLIPY API-Key", "Typ",
                                                 "Audio-Visualizer" }));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (jog[(size_t)i]->deck, i);
        EXPECT_EQ (jog[(size_t)i]->height, 42);
    }
    // -1 marks a row that belongs to no fixed deck. Below the four headers the page has one set of
    // rows, which serves whichever deck is being edited.
    for (size_t i = 4; i < jog.size(); ++i)
        EXPECT_EQ (jog[i]->deck, -1) << captionOf (jog[i]->component);

    // Element groups: with the show switch toggle, size, colour (28, 28, 24); without, size and colour.
    auto heightsAfter = [&] (const juce::String& caption, int nth, int count)
    {
        // Finds the nth entry with the caption and collects the heights of the next count entries.
        // nth keeps falling after the match, so later entries with the same caption add nothing.
        std::vector<int> heights;
        for (size_t i = 0; i < jog.size(); ++i)
            if (captionOf (jog[i]->component) == caption && nth-- == 0)
                for (size_t k = i + 1; k <= i + (size_t)count; ++k)
                    heights.push_back (jog[k]->height);
        return heights;
    };
    EXPECT_EQ (heightsAfter ("LCD-Anzeige" + dash + "Text", 0, 2), (std::vector<int>{ 28, 24 }));
    EXPECT_EQ (heightsAfter ("Jogwheel-Anzeige" + dash + "Text", 0, 3), (std::vector<int>{ 28, 28, 24 }));
    // The visualiser's swatches are as tall as its other rows; the effect's are not.
    for (auto* entry : jog)
    {
        const auto caption = captionOf (entry->component);
        if (caption == "Hintergrundfarbe 1" || caption == "Füllfarbe 2"_u)
            EXPECT_EQ (entry->height, 28);
        if (caption == "Farbe (Einfarbig)" || caption == "Gradient-Farbe 4")
            EXPECT_EQ (entry->height, 24);
    }

    // Ring text: one header, then a block of nine rows per deck.
    const auto ring = pageRows (*panel, SettingsPanel::ringTextPage);
    // 1 + 4 * 9 = 37. The check also protects the index 1 + d * 9 + k below, which reaches 36 for
    // the last row of deck 4.
    ASSERT_EQ (ring.size(), 37u);
    EXPECT_EQ (captionOf (ring[0]->component), "Jogwheel-Ringtext");
    for (int d = 0; d < 4; ++d)
    {
        std::vector<juce::String> block;
        for (size_t k = 0; k < 9; ++k)
            block.push_back (captionOf (ring[1 + (size_t)d * 9 + k]->component));
        EXPECT_EQ (block,
                   (std::vector<juce::String>{ "Deck " + juce::String (d + 1), "Ringtext anzeigen", "Text",
                                               "Schriftart", "Farbe", juce::String::fromUTF8 ("Größe"),
                                               "Geschwindigkeit", "Radius", "Richtung umkehren" }));
    }
}

TEST (SettingsJogPages, VisualizerRowsFollowTheStyleTheFillAndTheDisplayType)
{
    ProcessValues restore;
    JogGroups groups;
    // Edits index 1 and not 0, so a write that went to the first deck by mistake would show in the
    // checks at the end.
    settings::jogSettingsDeck.store (1);
    auto panel = barePanel (SettingsPanel::jogwheelPage);
    auto& typeRow = choice (*panel, "Typ");
    auto& styleRow = choice (*panel, "Audio-Visualizer");
    auto& fillRow = row<SettingsPanel::ToggleRow> (*panel, 8, "Flächenfüllung anzeigen"_u);
    auto& fillModeRow = choice (*panel, "Füllungs-Farbmodus"_u);
    // Set once to the mode in which both the fill colour and the fill gradient direction can be
    // live, so the cases only have to vary type, style and fill.
    choose (fillModeRow, 1);

    const juce::StringArray watched{ "Audio-Visualizer" + dash + "Details",
                                     "Glow-Stärke"_u,
                                     "Kurven-Glättung"_u,
                                     "Flächenfüllung anzeigen"_u,
                                     "Füllungs-Farbmodus"_u,
                                     "Füllfarbe 1"_u,
                                     "Füllgradient-Richtung"_u,
                                     "Füllungs-Deckkraft"_u,
                                     "Balkenabstand",
                                     "Balken-Rundung",
                                     "Linienstärke"_u,
                                     "Linien-Deckkraft",
                                     "Radialrotation",
                                     "Anzahl der Ebenen",
                                     "Ebenenabstand",
                                     "Peak-Marker anzeigen" };
    struct Case
    {
        int type, style;
        bool fill;
        juce::StringArray live;
    };
    const juce::String details = "Audio-Visualizer" + dash + "Details";
    // Type 1 or style 0 leaves none of the watched rows live. Styles 1, 4 and 5 share one set, and
    // the case with style 4 has the fill on to show that it does not matter there. Style 2 appears
    // with the fill off and on: the switch itself is live both times, and the colour mode, colour,
    // direction and opacity of the fill join only when it is on.
    const Case cases[]{
        { 0, 0, true, {} },
        { 0,
          1,
          false,
          { details, "Glow-Stärke"_u, "Balkenabstand", "Balken-Rundung", "Peak-Marker anzeigen" } },
        { 0,
          4,
          true,
          { details, "Glow-Stärke"_u, "Balkenabstand", "Balken-Rundung", "Peak-Marker anzeigen" } },
        { 0,
          5,
          false,
          { details, "Glow-Stärke"_u, "Balkenabstand", "Balken-Rundung", "Peak-Marker anzeigen" } },
        { 0,
          2,
          false,
          { details, "Glow-Stärke"_u, "Kurven-Glättung"_u, "Flächenfüllung anzeigen"_u, "Linienstärke"_u,
            "Linien-Deckkraft" } },
        { 0,
          2,
          true,
          { details, "Glow-Stärke"_u, "Kurven-Glättung"_u, "Flächenfüllung anzeigen"_u,
            "Füllungs-Farbmodus"_u, "Füllfarbe 1"_u, "Füllgradient-Richtung"_u, "Füllungs-Deckkraft"_u,
            "Linienstärke"_u, "Linien-Deckkraft" } },
        { 0,
          3,
          true,
          { details, "Glow-Stärke"_u, "Linienstärke"_u, "Linien-Deckkraft", "Radialrotation",
            "Peak-Marker anzeigen" } },
        { 0,
          6,
          false,
          { details, "Glow-Stärke"_u, "Kurven-Glättung"_u, "Flächenfüllung anzeigen"_u, "Linienstärke"_u,
            "Linien-Deckkraft", "Anzahl der Ebenen", "Ebenenabstand", "Peak-Marker anzeigen" } },
        { 1, 3, true, {} },
        { 1, 6, true, {} },
    };
    for (const auto& c : cases)
    {
        // The fill switch is dimmed for most styles; its stored value still counts when it is live.
        fillRow.value->store (c.fill);
        choose (typeRow, c.type);
        choose (styleRow, c.style);
        // Needed because the fill was stored past its control and choosing an unchanged type or
        // style sends nothing. Between the two cases with style 2 only the fill differs, so
        // without this call the rows would keep their old state.
        panel->updateRowStates();
        for (auto& caption : watched)
            EXPECT_EQ (enabled (*panel, caption), c.live.contains (caption))
                << caption << " type " << c.type << " style " << c.style << " fill " << c.fill;
    }
    // The rows wrote the edited deck (index 1) only.
    EXPECT_EQ (deckdispopts::jogVisualOptions (1).audioView.load(), 6);
    EXPECT_EQ (settings::jogFx (1).displayType.load(), 1);
    for (int d : { 0, 2, 3 })
    {
        EXPECT_EQ (deckdispopts::jogVisualOptions (d).audioView.load(), 0);
        EXPECT_EQ (settings::jogFx (d).displayType.load(), 0);
    }
    // "Typ" and the pulse group do not depend on the type.
    EXPECT_TRUE (enabled (*panel, "Typ"));
    EXPECT_TRUE (enabled (*panel, "Puls beim Beat"));
}

// The first background colour needs the cover switched off; the second colour and the direction
// also need background choice 1. The visualiser colours depend on colour mode 2 and not on the
// cover, which the last case shows with the cover on and the colours live.
TEST (SettingsJogPages, CoverBackgroundAndColourModeRowsFollowTheirSwitches)
{
    ProcessValues restore;
    JogGroups groups;
    settings::jogSettingsDeck.store (0);
    auto panel = barePanel (SettingsPanel::jogwheelPage);
    choose (choice (*panel, "Audio-Visualizer"), 1);
    auto& cover = row<SettingsPanel::ToggleRow> (*panel, 8, "Cover hinter Visualizer anzeigen");
    auto& background = choice (*panel, "Hintergrund ohne Cover");
    auto& colourMode = choice (*panel, "Visualizer-Farbmodus");

    struct Case
    {
        bool cover;
        int background, colourMode;
        bool background1, background2, direction, colour1;
    };
    for (const auto& c :
         { Case{ true, 1, 0, false, false, false, false }, Case{ false, 0, 1, true, false, false, false },
           Case{ false, 1, 2, true, true, true, true }, Case{ true, 1, 2, false, false, false, true } })
    {
        // A click flips the switch, so it is sent only when the state differs from the wanted one.
        // It is queued, hence the wait for the stored value before the rows are checked.
        if (cover.toggle.getToggleState() != c.cover)
            cover.toggle.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return cover.value->load() == c.cover; }));
        choose (background, c.background);
        choose (colourMode, c.colourMode);
        EXPECT_EQ (enabled (*panel, "Hintergrundfarbe 1"), c.background1);
        EXPECT_EQ (enabled (*panel, "Hintergrundfarbe 2"), c.background2);
        EXPECT_EQ (enabled (*panel, "Gradient-Richtung"), c.direction);
        EXPECT_EQ (enabled (*panel, "Visualizer-Farbe 1"), c.colour1);
        EXPECT_EQ (enabled (*panel, "Visualizer-Farbe 2"), c.colour1);
    }
    // "6" in the layer count stores 6, and a stored 6 shows the last entry.
    auto& layers = choice (*panel, "Anzahl der Ebenen");
    // The position and the stored number differ here: position 4 stores 6, so the row has to map
    // through its list of values and not simply add an offset.
    choose (layers, 4);
    EXPECT_EQ (deckdispopts::jogVisualOptions (0).layerCount.load(), 6);
    deckdispopts::jogVisualOptions (0).layerCount.store (2);
    // The 2 was stored past the row, so the box shows it only after it has read the setting again.
    layers.refresh();
    EXPECT_EQ (layers.box.getText(), "2");
}

TEST (SettingsJogPages, EffectColourModeGradientCountAndPulseDecideTheirRows)
{
    ProcessValues restore;
    JogGroups groups;
    settings::jogSettingsDeck.store (2);
    auto panel = barePanel (SettingsPanel::jogwheelPage);
    auto& mode = choice (*panel, "Farbmodus");
    auto& count = choice (*panel, "Gradient-Farben");
    auto& type = choice (*panel, "Typ");

    struct Case
    {
        int type, mode, count;
        bool solid, countRow;
        int gradients; // the first n gradient colours are live
    };
    // The single colour needs type 0 with mode 2, the count row type 0 with mode 3. With mode 3
    // and a count of 3, colours 1 to 3 are live and the fourth is dimmed. With type 1 all of them
    // are dimmed, whatever the mode.
    for (const auto& c : { Case{ 0, 2, 4, true, false, 0 }, Case{ 0, 3, 3, false, true, 3 },
                           Case{ 0, 3, 1, false, true, 1 }, Case{ 0, 3, 4, false, true, 4 },
                           Case{ 0, 0, 4, false, false, 0 }, Case{ 0, 1, 2, false, false, 0 },
                           Case{ 1, 3, 4, false, false, 0 }, Case{ 1, 2, 4, false, false, 0 } })
    {
        choose (type, c.type);
        choose (mode, c.mode);
        // The positions start at 0 while the count starts at 1, so a count of 3 is position 2 and
        // has to be stored as 3. This is done in each case, also where the row ends up dimmed, so
        // the value is kept even when it has no effect.
        choose (count, c.count - 1);
        EXPECT_EQ (settings::jogFx (2).gradientCount.load(), c.count);
        EXPECT_EQ (enabled (*panel, "Farbe (Einfarbig)"), c.solid);
        EXPECT_EQ (enabled (*panel, "Gradient-Farben"), c.countRow);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ (enabled (*panel, "Gradient-Farbe " + juce::String (j + 1)), j < c.gradients)
                << "mode " << c.mode << " count " << c.count << " colour " << j + 1;
        for (auto* caption : { "Effekt beim Abspielen", "Effekt", "Geschwindigkeit", "Farbmodus" })
            EXPECT_EQ (enabled (*panel, caption), c.type == 0) << caption;
    }

    // The effect names are stored by position; "Neon" is 8.
    auto& effect = choice (*panel, "Effekt");
    EXPECT_EQ (effect.box.getItemText (8), "Neon");
    choose (effect, 8);
    EXPECT_EQ (settings::jogFx (2).effect.load(), 8);

    auto& pulse = row<SettingsPanel::ToggleRow> (*panel, 8, "Puls beim Beat");
    // Tries both types with the switch off and on, which shows that mode and strength follow the
    // switch alone. The switch itself has to stay live, or it could not be turned on again.
    for (bool on : { false, true })
        for (int t : { 0, 1 })
        {
            choose (type, t);
            if (pulse.toggle.getToggleState() != on)
                pulse.toggle.triggerClick();
            ASSERT_TRUE (waitFor ([&] { return pulse.value->load() == on; }));
            EXPECT_EQ (enabled (*panel, "Modus"), on);
            EXPECT_EQ (enabled (*panel, "Stärke"_u), on);
            EXPECT_TRUE (enabled (*panel, "Beat-Puls (BPM-Zahl)"));
            EXPECT_TRUE (enabled (*panel, "Puls beim Beat"));
        }
}

TEST (SettingsJogPages, DisplayTypeSwitchesBetweenTheLcdAndJogTextGroups)
{
    ProcessValues restore;
    JogGroups groups;
    settings::jogSettingsDeck.store (0);
    auto panel = barePanel (SettingsPanel::jogwheelPage);
    auto& type = choice (*panel, "Typ");

    // Rows between the two text headers belong to the LCD group, the rest of the page to the jog's.
    std::vector<juce::Component*> lcdRows, jogRows;
    // Points at the list being filled. It is null until the first text header, so earlier rows are
    // skipped, and the headers only switch lists without being added, because they stay live for
    // both types.
    std::vector<juce::Component*>* into = nullptr;
    for (auto* entry : pageRows (*panel, SettingsPanel::jogwheelPage))
    {
        const auto caption = captionOf (entry->component);
        if (caption == "LCD-Anzeige" + dash + "Text")
            into = &lcdRows;
        else if (caption == "Jogwheel-Anzeige" + dash + "Text")
            into = &jogRows;
        else if (into != nullptr)
            into->push_back (entry->component);
    }
    // Without these counts, a header that no longer matched would leave a list empty, and the
    // loops below would pass without checking a single row.
    ASSERT_EQ (lcdRows.size(), 17u);
    ASSERT_EQ (jogRows.size(), 21u);

    // Each step differs from the type before it, starting from the factory 0, because choosing the
    // same type again would send nothing. That is why exactly one revision and one call are
    // expected per step.
    for (int t : { 1, 0, 1 })
    {
        const int revisions = groups.fxRevisions();
        const int calls = groups.fxCalls;
        choose (type, t);
        EXPECT_EQ (groups.fxRevisions(), revisions + 1);
        EXPECT_EQ (groups.fxCalls, calls + 1);
        for (auto* c : lcdRows)
            EXPECT_EQ (c->isEnabled(), t == 1) << captionOf (c);
        for (auto* c : jogRows)
            EXPECT_EQ (c->isEnabled(), t == 0) << captionOf (c);
        EXPECT_TRUE (enabled (*panel, "LCD-Anzeige" + dash + "Text"));
        EXPECT_TRUE (enabled (*panel, "Jogwheel-Anzeige" + dash + "Text"));
        EXPECT_EQ (enabled (*panel, "Jogwheel-Hintergrund"), t == 0);
        EXPECT_EQ (enabled (*panel, "<media>"), t == 0);
        // The type also decides whether the ring text page can be opened at all: it is available
        // with type 0 and not with type 1.
        EXPECT_EQ (panel->isPageAvailable (SettingsPanel::ringTextPage), t == 0);
    }
}

TEST (SettingsJogPages, ChoosingAnotherDeckRepointsTheRowsWithoutSavingAnything)
{
    ProcessValues restore;
    JogGroups groups;
    settings::jogSettingsDeck.store (0);
    auto panel = barePanel (SettingsPanel::jogwheelPage);
    // These values go straight into deck 3's records while deck 1 is being edited, so the rows do
    // not show them yet. mark then sets the counters to zero, and anything counted after that
    // comes from changing decks.
    settings::jogFx (2).speed.store (2.5);
    settings::jogFx (2).effect.store (5);
    deckdispopts::jogVisualOptions (2).opacity.store (0.4);
    deckdispopts::jogOptions (2).bpm.size.store (1.75);
    deckdispopts::jogOptions (2).bpm.visible.store (false);
    deckdispopts::jogOptions (2).warnColour.store (0xff112233u);
    settings::jogFx (2).gradientColours[3].store (0xff445566u);
    deckdispopts::ddLcdBpm.size.store (0.8);
    groups.mark();

    auto& speed = row<SettingsPanel::SliderRow> (*panel, 8, "Geschwindigkeit");
    auto& opacity = row<SettingsPanel::SliderRow> (*panel, 8, "Visualizer-Deckkraft");
    // Both groups have a row with this caption. The LCD group stands first on the page, so 0 is
    // its row and 1 is the jog's. The show switch below needs no position, as the LCD group has
    // none.
    auto& jogBpm = row<SettingsPanel::SliderRow> (*panel, 8, juce::String::fromUTF8 ("BPM-Zahl Größe"), 1);
    auto& lcdBpm = row<SettingsPanel::SliderRow> (*panel, 8, juce::String::fromUTF8 ("BPM-Zahl Größe"), 0);
    auto& jogBpmShown = row<SettingsPanel::ToggleRow> (*panel, 8, "BPM-Zahl anzeigen");
    auto& warn = row<SettingsPanel::SwatchRow> (*panel, 8, "Restzeit-Warnung (Farbe)", 1);
    auto& gradient4 = row<SettingsPanel::SwatchRow> (*panel, 8, "Gradient-Farbe 4");
    // Deck 1's factory value, which shows that the row has not picked up deck 3's 2.5 yet.
    EXPECT_DOUBLE_EQ (speed.slider.getValue(), 1.0);

    openDeck (*panel, 2);
    EXPECT_DOUBLE_EQ (speed.slider.getValue(), 2.5);
    EXPECT_EQ (choice (*panel, "Effekt").box.getText(), "Comet");
    EXPECT_DOUBLE_EQ (opacity.slider.getValue(), 0.4);
    EXPECT_DOUBLE_EQ (jogBpm.slider.getValue(), 1.75);
    EXPECT_FALSE (jogBpmShown.toggle.getToggleState());
    // Compares addresses and not values: the row object stays the same and only the setting it
    // points to changes, so later edits go to deck 3.
    EXPECT_EQ (warn.value, &deckdispopts::jogOptions (2).warnColour);
    EXPECT_EQ (gradient4.value, &settings::jogFx (2).gradientColours[3]);
    // The LCD rows stay with the shared values.
    EXPECT_DOUBLE_EQ (lcdBpm.slider.getValue(), 0.8);
    EXPECT_EQ (lcdBpm.value, &deckdispopts::ddLcdBpm.size);
    // Loading another deck's values into the controls must not look like an edit. If a control
    // sent a notification here, merely opening a section would count as a change.
    EXPECT_EQ (groups.fxRevisions() + groups.displayRevisions() + groups.ringRevisions(), 0);
    EXPECT_EQ (groups.fxCalls + groups.displayCalls + groups.ringCalls, 0);

    // A drag on the jog group's slider: deck 3 only, one revision and one hook call per step.
    for (double v : { 1.2, 1.3, 1.4 })
        jogBpm.slider.setValue (v, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (deckdispopts::jogOptions (2).bpm.size.load(), 1.4);
    for (int d : { 0, 1, 3 })
        EXPECT_DOUBLE_EQ (deckdispopts::jogOptions (d).bpm.size.load(), 1.0);
    EXPECT_EQ (groups.displayRevisions(), 3);
    EXPECT_EQ (groups.displayCalls, 3);
    // The LCD group's slider moves the value every deck shows.
    lcdBpm.slider.setValue (1.5, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (deckdispopts::ddLcdBpm.size.load(), 1.5);

    // A right click on the warning colour returns it to automatic and counts once.
    groups.mark();
    click (warn, { warn.getWidth() - 10, warn.getHeight() / 2 }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (deckdispopts::jogOptions (2).warnColour.load(), 0u);
    EXPECT_EQ (groups.displayRevisions(), 1);

    // An out-of-range edited deck binds the nearest end.
    for (auto [stored, bound] : { std::pair{ 7, 3 }, std::pair{ -2, 0 } })
    {
        // Stored directly, so the panel has to be asked to bind its rows again. 7 binds the rows
        // to index 3 and -2 to index 0, which keeps the access inside the four decks.
        settings::jogSettingsDeck.store (stored);
        panel->selectJogSettingsDeck();
        EXPECT_EQ (speed.value, &settings::jogFx (bound).speed) << stored;
    }
}

// Works through the two deck boxes and the three buttons below them. Button 0 copies from the
// source box into the edited deck, button 1 from the edited deck to the target box, and button 2
// from the edited deck to all.
TEST (SettingsJogPages, ProfileCopyMovesWholeProfilesAndAnnouncesEachGroupOnce)
{
    ProcessValues restore;
    JogGroups groups;
    settings::jogSettingsDeck.store (0);
    auto panel = barePanel (SettingsPanel::jogwheelPage);
    openDeck (*panel, 2);
    auto& speed = row<SettingsPanel::SliderRow> (*panel, 8, "Geschwindigkeit");

    // Deck 1's profile differs from the others in every record.
    settings::jogFx (0).speed.store (2.0);
    settings::jogFx (0).gradientColours[2].store (0xff010203u);
    deckdispopts::jogVisualOptions (0).audioView.store (3);
    deckdispopts::jogOptions (0).key.colour.store (0xff0a0b0cu);
    deckdispopts::jogOptions (0).warnColour.store (0xff0d0e0fu);
    deckdispopts::jogOptions (0).pulseMode.store (2);
    settings::jogRingText (0).text = "DECK ONE";
    settings::jogRingText (0).radius.store (0.9);
    deckdispopts::ddLcdKey.size.store (1.9);
    // Samples at least one field from each record that makes up a profile and turns them into
    // text, so one comparison covers the whole profile and a failure prints the differing values.
    const auto profileOf = [] (int d)
    {
        return juce::StringArray{ juce::String (settings::jogFx (d).speed.load()),
                                  juce::String (settings::jogFx (d).gradientColours[2].load()),
                                  juce::String (deckdispopts::jogVisualOptions (d).audioView.load()),
                                  juce::String (deckdispopts::jogOptions (d).key.colour.load()),
                                  juce::String (deckdispopts::jogOptions (d).warnColour.load()),
                                  juce::String (deckdispopts::jogOptions (d).pulseMode.load()),
                                  settings::jogRingText (d).text,
                                  juce::String (settings::jogRingText (d).radius.load()) };
    };
    // Copies taken before any button is pressed, since the decks themselves change later. deckTwo
    // holds the factory values, which decks 3 and 4 still have at this point.
    const auto deckOne = profileOf (0);
    const auto deckTwo = profileOf (1);

    // Choosing decks in the two boxes copies nothing.
    groups.mark();
    // The boxes only select; the copying is left to the buttons. Deck 3 therefore still equals
    // deckTwo after both have been changed.
    choose (choice (*panel, "Von Deck übernehmen"_u), 0);
    choose (choice (*panel, "An Deck senden"), 3);
    EXPECT_EQ (groups.fxCalls + groups.displayCalls + groups.ringCalls, 0);
    EXPECT_EQ (profileOf (2), deckTwo);

    auto& actions = *panel->jogProfileActions[0];
    struct Step
    {
        const char* what;
        int button;
        int source, target; // the boxes
        std::map<int, juce::StringArray> after;
        const char* status;
    };
    // In each step the box that the button does not use is set to another deck, so a mix-up would
    // show in the after column. The first step leaves index 3 at deckTwo although the target box
    // names it. The last one copies the edited deck onto itself: nothing changes, but it is still
    // announced and reported.
    const Step steps[]{
        { "take from deck 1 into deck 3",
          0,
          0,
          3,
          { { 2, deckOne }, { 3, deckTwo } },
          "Jogwheel-Profil: Deck 1  \xe2\x86\x92  Deck 3" },
        { "send deck 3 to deck 4",
          1,
          1,
          3,
          { { 3, deckOne }, { 1, deckTwo } },
          "Jogwheel-Profil: Deck 3  \xe2\x86\x92  Deck 4" },
        { "take from the edited deck",
          0,
          2,
          1,
          { { 2, deckOne }, { 1, deckTwo } },
          "Jogwheel-Profil: Deck 3  \xe2\x86\x92  Deck 3" },
    };
    for (const auto& step : steps)
    {
        choose (choice (*panel, "Von Deck übernehmen"_u), step.source);
        choose (choice (*panel, "An Deck senden"), step.target);
        groups.mark();
        actions.buttons[step.button].triggerClick();
        // The click is queued, so the test waits for the ring text hook. By then the other two
        // groups must have been announced as well, as they are checked without a further wait.
        ASSERT_TRUE (waitFor ([&] { return groups.ringCalls == 1; })) << step.what;
        EXPECT_EQ (groups.fxRevisions(), 1) << step.what;
        EXPECT_EQ (groups.displayRevisions(), 1) << step.what;
        EXPECT_EQ (groups.ringRevisions(), 1) << step.what;
        EXPECT_EQ (groups.fxCalls, 1);
        EXPECT_EQ (groups.displayCalls, 1);
        for (auto& [deck, profile] : step.after)
            EXPECT_EQ (profileOf (deck), profile) << step.what << " deck " << deck + 1;
        EXPECT_EQ (panel->getStatusText(), juce::String::fromUTF8 (step.status));
        // The open section shows the edited deck's values at once.
        EXPECT_DOUBLE_EQ (speed.slider.getValue(), settings::jogFx (2).speed.load()) << step.what;
        EXPECT_EQ (speed.value, &settings::jogFx (2).speed);
    }

    // Send to all from deck 2 (index 1): the others get its profile, each group counts once.
    openDeck (*panel, 1);
    groups.mark();
    // No step copied into index 1, so it still holds deckTwo, and this overwrites the profile of
    // deck 1 that the earlier steps spread.
    actions.buttons[2].triggerClick();
    ASSERT_TRUE (waitFor ([&] { return groups.ringCalls == 1; }));
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ (profileOf (d), deckTwo) << "deck " << d + 1;
    EXPECT_EQ (groups.fxRevisions(), 1);
    EXPECT_EQ (groups.displayRevisions(), 1);
    EXPECT_EQ (groups.ringRevisions(), 1);
    EXPECT_EQ (panel->getStatusText(), "Jogwheel-Profil an alle Decks gesendet");
    // The LCD values are not part of a profile.
    EXPECT_DOUBLE_EQ (deckdispopts::ddLcdKey.size.load(), 1.9);

    // Without notification a copy only copies.
    groups.mark();
    settings::jogFx (3).speed.store (0.5);
    // The arguments are source, target and whether to notify. A target of 9 leaves deck 4's own
    // 0.5 standing.
    panel->copyJogProfile (3, 9, false);
    EXPECT_DOUBLE_EQ (settings::jogFx (3).speed.load(), 0.5);
    // -4 is taken as a valid deck. The first three all hold deckTwo by now, so the 0.5 in deck 4
    // has to be replaced.
    panel->copyJogProfile (-4, 3, false);
    EXPECT_EQ (profileOf (3), deckTwo);
    EXPECT_EQ (groups.fxRevisions() + groups.displayRevisions() + groups.ringRevisions(), 0);
}

TEST (SettingsJogPages, MediaButtonsAndTheKeyRowActOnTheEditedDeck)
{
    ProcessValues restore;
    JogGroups groups;
    auto user = userFile ("jog-media");
    // Written before the panel is built, so the key editor can show it from the start.
    user->setValue ("klipyApiKey", "old-key");
    settings::jogSettingsDeck.store (2);
    auto panel = barePanel (SettingsPanel::jogwheelPage, 4, 0, user.get());
    auto& media = *panel->jogMediaActions[0];

    // Calls onClick directly, which runs at once. A queued click could arrive after the callbacks
    // below are set and would then be counted.
    for (auto& button : media.buttons)
        button.onClick(); // no callbacks: nothing happens
    std::vector<std::pair<int, int>> calls;
    panel->onChooseJogImage = [&] (int d) { calls.push_back ({ 0, d }); };
    panel->onSearchJogGif = [&] (int d) { calls.push_back ({ 1, d }); };
    panel->onResetJogBackground = [&] (int d) { calls.push_back ({ 2, d }); };
    for (int b = 0; b < 3; ++b)
        media.buttons[b].triggerClick();
    ASSERT_TRUE (waitFor ([&] { return calls.size() == 3; }));
    // The first number is the button, the second the deck passed on. All three carry index 2, the
    // edited deck, and in the order of the clicks.
    EXPECT_EQ (calls, (std::vector<std::pair<int, int>>{ { 0, 2 }, { 1, 2 }, { 2, 2 } }));
    EXPECT_EQ (groups.fxCalls + groups.displayCalls + groups.ringCalls, 0);

    // The key is shown masked and written to the settings file only.
    auto& key = *panel->klipyKeyRow;
    EXPECT_NE (key.editor.getPasswordCharacter(), 0);
    EXPECT_EQ (key.editor.getText(), "old-key");
    // The key is stored without the spaces around it, as pasted text often has them. The wait is
    // needed because the editor reports its change in a later message.
    key.editor.setText (" new-key ", true);
    EXPECT_TRUE (waitFor ([&] { return user->getValue ("klipyApiKey") == "new-key"; }));
    // An empty field removes the entry from the file and does not store an empty string, so
    // containsKey has to become false.
    key.editor.setText ("", true);
    EXPECT_TRUE (waitFor ([&] { return !user->containsKey ("klipyApiKey"); }));
}

// A disabled row draws dimmed as a whole, its controls too: before, only the caption dimmed, and
// the text field, the font box, the values and the toggle's text stood as bright as in an enabled
// row. Deck 1's block is on, deck 2's off: each row kind is drawn both ways.
TEST (SettingsJogPages, DisabledRowsDrawTheirControlsDimmed)
{
    ProcessValues restore;
    JogGroups groups;
    settings::jogRingText (0).enabled.store (true);
    settings::jogRingText (1).enabled.store (false);
    auto panel = barePanel (SettingsPanel::ringTextPage);
    panel->setSize (900, 700);
    const auto rows = pageRows (*panel, SettingsPanel::ringTextPage);
    // k counts within a deck's block: 0 is the header, 1 the switch, and 2 to 8 are the seven rows
    // the switch controls.
    auto block = [&] (int d, int k) { return rows[1 + (size_t)d * 9 + (size_t)k]->component; };

    // The brightest point of what a row draws over black, outside its own caption.
    const auto brightest = [] (juce::Component& row)
    {
        const auto image = row.createComponentSnapshot (row.getLocalBounds(), true, 1.0f);
        const auto caption = settingsrows::captionArea (row.getWidth(), row.getHeight());
        // The caption is left out because the test is about the controls. A toggle row has its
        // text in the toggle itself, so there the whole row is measured.
        const bool captionApart = dynamic_cast<SettingsPanel::ToggleRow*> (&row) == nullptr;
        float most = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (!captionApart || !caption.contains (x, y))
                {
                    const auto c = image.getPixelAt (x, y);
                    // Brightness is weighted by opacity, so a white pixel at half opacity counts
                    // as 0.5. Without that, a row drawn half transparent would seem as bright as a
                    // solid one.
                    most = juce::jmax (most, c.getBrightness() * c.getFloatAlpha());
                }
        return most;
    };
    for (int k = 2; k < 9; ++k)
    {
        auto* on = block (0, k);
        auto* off = block (1, k);
        SCOPED_TRACE (captionOf (on));
        ASSERT_TRUE (on->isEnabled());
        ASSERT_FALSE (off->isEnabled());
        // Gives both rows the same size, so the two pictures and their caption areas match.
        off->setSize (on->getWidth(), on->getHeight());
        const float bright = brightest (*on), dim = brightest (*off);
        ASSERT_GT (bright, 0.2f) << "the enabled row draws nothing to compare";
        // The limit is relative, as the row kinds differ in brightness: an enabled row at 0.9
        // requires its disabled twin to stay below 0.54. The check above makes sure that there is
        // something bright enough to compare.
        EXPECT_LT (dim, 0.6f * bright) << "enabled " << bright << ", disabled " << dim;
    }

    // Switched on again, the block is as bright as deck 1's.
    auto* toggle = dynamic_cast<SettingsPanel::ToggleRow*> (block (1, 1));
    ASSERT_NE (toggle, nullptr);
    toggle->toggle.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return block (1, 2)->isEnabled(); }));
    EXPECT_NEAR (brightest (*block (1, 2)), brightest (*block (0, 2)), 0.05f);
}

// Follows the four blocks through their switch, text, font and size rows. The switches are all on
// at the start, so a dimmed row can only come from the click in this test.
TEST (SettingsJogPages, RingTextBlocksStayWithTheirDeck)
{
    ProcessValues restore;
    JogGroups groups;
    settings::jogSettingsDeck.store (0);
    for (int d = 0; d < 4; ++d)
        settings::jogRingText (d).enabled.store (true);
    auto panel = barePanel (SettingsPanel::ringTextPage);
    const auto rows = pageRows (*panel, SettingsPanel::ringTextPage);
    auto block = [&] (int d, int k) { return rows[1 + (size_t)d * 9 + (size_t)k]->component; };

    // Deck 2's switch dims its own rows 3 to 9 at once, no other deck's.
    auto* toggle = dynamic_cast<SettingsPanel::ToggleRow*> (block (1, 1));
    ASSERT_NE (toggle, nullptr);
    toggle->toggle.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return !settings::jogRingText (1).enabled.load(); }));
    // The header and the switch of deck 2, k 0 and 1, stay live, so the block can be switched on
    // again.
    for (int d = 0; d < 4; ++d)
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ (block (d, k)->isEnabled(), d != 1 || k < 2) << "deck " << d + 1 << " row " << k + 1;
    EXPECT_EQ (groups.ringRevisions(), 1);

    // Three keystrokes are three revisions and three hook calls; deck 4 only.
    auto* text = dynamic_cast<SettingsPanel::TextRow*> (block (3, 2));
    ASSERT_NE (text, nullptr);
    // The field is emptied first and the wait lets that change go through before mark, so it is
    // not counted among the three keystrokes.
    text->editor.setText ({}, true);
    ASSERT_TRUE (waitFor ([&] { return settings::jogRingText (3).text.isEmpty(); }));
    groups.mark();
    // Each keystroke is one change message, handled after the key.
    for (auto c : { 'a', 'b', 'c' })
    {
        text->editor.insertTextAtCaret (juce::String::charToString (c));
        // Can be read after the key is inserted, because the hook runs only with the later
        // message. Waiting for it each time keeps the changes apart, so the three keys give three
        // calls.
        const int expected = groups.ringCalls + 1;
        ASSERT_TRUE (waitFor ([&] { return groups.ringCalls == expected; }));
    }
    EXPECT_EQ (settings::jogRingText (3).text, "abc");
    EXPECT_EQ (groups.ringRevisions(), 3);
    // Gives a late fourth call a short time to appear and expects that none does.
    EXPECT_FALSE (waitFor ([&] { return groups.ringCalls > 3; }, 100));
    EXPECT_NE (settings::jogRingText (0).text, "abc");

    // The text keeps to what the loader reads back.
    text->editor.setText ({}, true);
    text->editor.insertTextAtCaret (juce::String::repeatedString ("x", 300));
    ASSERT_TRUE (
        waitFor ([&] { return settings::jogRingText (3).text.length() == settings::ringTextMaxLength; }));
    auto user = userFile ("ring-text-cap");
    settings::saveJogRingText (user.get());
    // Cleared in memory, so the length checked after loading can only come from the file. It shows
    // that the editor's limit and the loader's agree and nothing is cut on the way.
    settings::jogRingText (3).text = {};
    settings::loadJogRingText (user.get());
    EXPECT_EQ (settings::jogRingText (3).text.length(), settings::ringTextMaxLength);

    // "(Standard)" stores the empty typeface name; a name not installed shows "(Standard)" and stays.
    auto* font = dynamic_cast<SettingsPanel::StringChoiceRow*> (block (0, 3));
    ASSERT_NE (font, nullptr);
    settings::jogRingText (0).font = "No Such Typeface 123";
    // Refreshing only updates the display. If it wrote the shown entry back, a typeface missing on
    // this computer would be lost from the settings.
    font->refresh();
    EXPECT_EQ (font->box.getSelectedId(), 1);
    EXPECT_EQ (settings::jogRingText (0).font, "No Such Typeface 123");
    // The list depends on the installed typefaces and may hold nothing but the standard entry.
    // That entry has id 1, so id 2 stands for choices[0].
    if (font->box.getNumItems() > 1)
    {
        font->box.setSelectedId (2, juce::sendNotificationSync);
        EXPECT_EQ (settings::jogRingText (0).font, font->choices[0]);
    }
    font->box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (settings::jogRingText (0).font.isEmpty());

    // The page's rows do not follow the edited deck.
    auto* size = dynamic_cast<SettingsPanel::SliderRow*> (block (2, 5));
    ASSERT_NE (size, nullptr);
    // On the jogwheel page this pair of calls moves the rows to another deck. Here the size row of
    // deck 3 has to keep its address, because each block on this page belongs to one deck.
    settings::jogSettingsDeck.store (3);
    panel->selectJogSettingsDeck();
    EXPECT_EQ (size->value, &settings::jogRingText (2).size);
}
