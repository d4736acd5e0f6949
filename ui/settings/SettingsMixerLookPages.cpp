// Pages 5 to 7: the level meters, the size and colour of each fader and knob kind, and the pad and
// stem deck tiles.

#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"

namespace
{
// Fills three settings pages with rows that edit shared atomics in the settings namespace
// directly, so no copy of the values is kept here. Small local lambdas create a row, hand it to
// the panel's list for its kind and register it with a height and a page. Each value row also gets
// a change callback, which passes its group's revision counter and change hook to
// settings::groupEdited. Some meter rows carry a condition as well, and the callbacks of the
// settings behind those conditions refresh the row states.
constexpr int groupHeaderHeight = 30;
constexpr int rowHeight = 28;
constexpr int swatchHeight = 24;
constexpr double sizeMin = 0.5;
constexpr double sizeMax = 1.5;
// Pad tiles stop at 1.2 while the other sizes reach 1.5; from 0.5 in steps of 0.05 that gives 14
// steps instead of 20.
constexpr double padSizeMax = 1.2;
constexpr double sizeStep = 0.05;
// Must equal the zero-based position of "Einfarbig" in the colour mode list below; reordering that
// list without changing this ties the single colour swatch to the wrong mode.
constexpr int meterChannelSingleColour = 2;
} // namespace

// Only appends and clears nothing first, so a second call would add every row again.
void SettingsPanel::buildMeterKnobPadRows()
{
    // Translates the title itself, so callers pass the raw text; swatch and slider expect a
    // finished caption.
    auto header = [this] (const char* title, int page)
    { registerRow (*groupHeaders.add (new GroupHeader (tr (title))), groupHeaderHeight, page); };
    // The row keeps working on the atomic passed by reference, so that must outlive the panel.
    // Leaving out the last argument registers the row with an empty condition.
    auto swatch = [this] (const juce::String& caption, std::atomic<std::uint32_t>& value,
                          std::function<void()> change, bool allowAuto, int page,
                          std::function<bool()> when = {})
    {
        auto* row = swatchRows.add (new SwatchRow (*this, caption, value, std::move (change), allowAuto));
        registerRow (*row, swatchHeight, page, std::move (when));
    };
    auto slider = [this] (const juce::String& caption, std::atomic<double>& value, double maximum,
                          std::function<void()> change, int page)
    {
        // The multiplication sign is not ASCII, so the suffix has to go through fromUTF8 to be
        // decoded correctly.
        auto* row = sliderRows.add (new SliderRow (caption, value, sizeMin, maximum, sizeStep, 2,
                                                   juce::String::fromUTF8 (" ×"), std::move (change)));
        registerRow (*row, rowHeight, page);
    };
    // Keeps the order of the texts, so a choice's index means the same in every language.
    auto translated = [] (std::initializer_list<const char*> texts)
    {
        juce::StringArray out;
        for (auto* text : texts)
            out.add (tr (text));
        return out;
    };

    // Meter: the switch and the modes decide other rows' state; the colours do not.
    auto meters = [] { settings::groupEdited (&settings::metersRevision, settings::onMetersChanged); };
    // Captures meters by value because the callback runs long after this function's locals are
    // gone. The row conditions read the atomics, so the new value must be stored before this is
    // called.
    auto meterModes = [this, meters]
    {
        meters();
        updateRowStates();
    };
    header ("Meter (Master + Kanäle)", meterPage);
    auto* grid = toggleRows.add (
        new ToggleRow (tr ("Master: Raster anzeigen"), settings::meterGridEnabled, meterModes));
    registerRow (*grid, rowHeight, meterPage);
    auto* form = choiceRows.add (new ChoiceRow (tr ("Master: Raster-Form"),
                                                translated ({ "Raster", "Gitter", "Hexagon" }),
                                                settings::meterGridForm, meterModes));
    registerRow (*form, rowHeight, meterPage, [] { return settings::meterGridEnabled.load(); });
    swatch (tr ("Master: Farbe unten (leise)"), settings::meterColourLow, meters, false, meterPage);
    swatch (tr ("Master: Farbe Mitte"), settings::meterColourMid, meters, false, meterPage);
    swatch (tr ("Master: Farbe oben (laut)"), settings::meterColourHigh, meters, false, meterPage);
    auto* mode = choiceRows.add (new ChoiceRow (tr ("Kanal: Farbmodus"),
                                                translated ({ "Deckfarbe", "Zonenfarben", "Einfarbig" }),
                                                settings::meterChannelMode, meterModes));
    registerRow (*mode, rowHeight, meterPage);
    // With mode 1 (Zonenfarben) the condition is 1 == 2 and fails; only mode 2 satisfies it.
    swatch (tr ("Kanal: Farbe (Einfarbig)"), settings::meterChannelColour, meters, false, meterPage,
            [] { return settings::meterChannelMode.load() == meterChannelSingleColour; });

    // Fader & Knobs: size and colour per kind; a colour with alpha 0 follows the theme.
    auto knobs = [] { settings::groupEdited (&settings::knobsRevision, settings::onKnobsChanged); };
    header ("Fader & Knobs (Größe + Farbe je Typ)", fadersKnobsPage);
    // The order must match the indices of knobStyles. Too many names fail to compile, but too few
    // leave null pointers that the loop would pass to tr.
    const char* kinds[settings::knobKindCount]{ "Kanal-Fader",
                                                "Crossfader",
                                                "Tempo-Fader",
                                                "EQ-Knob (HI/MID/LOW)",
                                                "Filter-Knob",
                                                "Trim-Knob",
                                                "Gain-Knob (Master/Monitor)",
                                                "Pan-Knob (Stems)" };
    const auto dash = juce::String::fromUTF8 (" — ");
    for (int k = 0; k < settings::knobKindCount; ++k)
    {
        // The caption is joined from separately translated parts, so k = 0 combines "Kanal-Fader",
        // the dash and "Größe", and the last word needs just one translation for all kinds.
        slider (tr (kinds[k]) + dash + tr ("Größe"), settings::knobStyles[k].size, sizeMax, knobs,
                fadersKnobsPage);
        // Passes true for allowAuto, unlike the meter, stem and pad swatches, whose colours are
        // always explicit.
        swatch (tr (kinds[k]) + dash + tr ("Farbe"), settings::knobStyles[k].colour, knobs, true,
                fadersKnobsPage);
    }
    // Reports through its own revision and hook, so toggling it does not count as an edit of the
    // knob styles.
    auto* detent = toggleRows.add (new ToggleRow (
        tr ("Knobs bei 12 Uhr einrasten (TRIM/EQ/Filter)"), settings::mixerKnobDetent,
        []
        { settings::groupEdited (&settings::mixerKnobDetentRevision, settings::onMixerKnobDetentChanged); }));
    registerRow (*detent, rowHeight, fadersKnobsPage);

    // Pad and stem decks share one group.
    auto padStems = []
    { settings::groupEdited (&settings::padStemColoursRevision, settings::onPadStemColoursChanged); };
    header ("STEMS-Deck (Farben + Icon-Größe)", padsStemsPage);
    // Names pair with stemColour by index, under the same rule as the knob kinds: a new stem needs
    // its name here.
    const char* stems[settings::stemCount]{ "Vocals", "Drums", "Bass", "Melody" };
    for (int s = 0; s < settings::stemCount; ++s)
        swatch (tr ("Stem") + " " + tr (stems[s]), settings::stemColour[s], padStems, false, padsStemsPage);
    slider (tr ("Stem-Icon-Größe"), settings::stemIconSize, sizeMax, padStems, padsStemsPage);
    header ("PAD-Deck (Kachel-Farben + Größe)", padsStemsPage);
    // Storage counts from 0 and captions from 1, so padColour[0] is shown as pad 1.
    for (int p = 0; p < settings::padCount; ++p)
        swatch (tr ("Pad") + " " + juce::String (p + 1), settings::padColour[p], padStems, false,
                padsStemsPage);
    slider (tr ("Pad-Größe"), settings::padSize, padSizeMax, padStems, padsStemsPage);
}
