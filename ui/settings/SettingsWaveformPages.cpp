// Pages 1 to 4: one waveform style profile each. The beat grid and shape rows exist only for
// profiles that draw them; the colour style decides which colour rows are live.

#include "settings/Localisation.h"
#include "settings/SettingsStore.h"
#include "settings/WaveProfile.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"

namespace
{
// Fills a settings page with rows bound straight to the atomics of one waveform profile, and
// copies a colour style from one profile to the others. While a page is built, small local helpers
// create each row, hand it the profile's value and a callback, and register it with its height,
// page and optional condition. The callbacks report the edit through the profile's revision and
// listener. Toggles and choices also update the row states, because other rows' conditions read
// those values; sliders and swatches do not.
constexpr int groupHeaderHeight = 30;
constexpr int rowHeight = 28;
constexpr int swatchHeight = 24;
constexpr int applyRowHeight = 32;

// The values the "Informativ (RGB) Type II" style starts from.
constexpr double typeTwoSaturation = 2.0;
// Equal to detailMax, so the style starts at the top of the detail slider. Lowering detailMax
// alone would leave this start value outside the slider's range.
constexpr double typeTwoDetail = 50.0;
constexpr double typeTwoSmoothing = 5.0;

constexpr double gainMax = 4.0;
// Shared upper end of saturation, contrast, brightness and height, so changing it moves all four
// sliders. The Type II start saturation of 2.0 sits exactly on it.
constexpr double adjustMax = 2.0;
constexpr double fineStep = 0.05;
// Above zero, so the slider cannot shrink a waveform to nothing.
constexpr double heightMin = 0.2;
constexpr double detailMax = 50.0;
constexpr double smoothingMax = 100.0;
constexpr double barWidthMin = 1.0;
constexpr double barMax = 8.0;
constexpr double thicknessMin = 1.0;
constexpr double thicknessMax = 8.0;
constexpr double lengthMin = 0.1;
// Also the number of leading elements used in the profile's lineColour, lineThickness, lineLength
// and lineOpacity, which must each hold at least this many.
constexpr int editedLineKinds = 3;

bool isBandStyle (int style)
{
    return style == waveprofile::threeBand || style == waveprofile::kelvoWaveform2 ||
           style == waveprofile::informativeRgbType2;
}

// A subset of the band styles: plain 3-band has band colours to edit but no weighting rows, so a
// style added here normally belongs in isBandStyle too.
bool isWeightedStyle (int style)
{
    return style == waveprofile::kelvoWaveform2 || style == waveprofile::informativeRgbType2;
}
} // namespace

// The rows keep references to the profile's values, and the callbacks keep its address, so the
// profile must outlive the panel's rows.
void SettingsPanel::addWaveformStyleRows (const juce::String& title, waveprofile::Profile& profile, int page)
{
    // Callbacks run long after this function has returned, so they copy this pointer. The helpers
    // below may capture by reference because they are used only during the call.
    auto* p = &profile;
    auto changed = [p] { settings::groupEdited (&p->revision, p->onChanged); };
    // Used for every toggle, since some of them, such as the beat switch, decide whether other
    // rows apply.
    auto toggled = [this, p]
    {
        settings::groupEdited (&p->revision, p->onChanged);
        updateRowStates();
    };
    // An empty condition means the row does not depend on any other setting.
    auto addToggle = [&] (const char* caption, std::atomic<bool>& value, std::function<bool()> when = {})
    {
        auto* row = toggleRows.add (new ToggleRow (tr (caption), value, toggled));
        registerRow (*row, rowHeight, page, std::move (when));
    };
    auto addSlider = [&] (const juce::String& caption, std::atomic<double>& value, double minimum,
                          double maximum, double step, int decimals, const juce::String& suffix,
                          std::function<bool()> when = {})
    {
        auto* row = sliderRows.add (
            new SliderRow (caption, value, minimum, maximum, step, decimals, suffix, changed));
        registerRow (*row, rowHeight, page, std::move (when));
    };
    auto addSwatch =
        [&] (const juce::String& caption, std::atomic<std::uint32_t>& value, std::function<bool()> when)
    {
        auto* row = swatchRows.add (new SwatchRow (*this, caption, value, changed, false));
        registerRow (*row, swatchHeight, page, std::move (when));
    };
    auto addChoice = [&] (const char* caption, const juce::StringArray& choices, std::atomic<int>& value)
    {
        // Recognised by address, so that one helper serves every choice row and only the colour
        // style gets the start values below.
        const bool isColourStyle = &value == &p->colourStyle;
        auto* row = choiceRows.add (
            new ChoiceRow (tr (caption), choices, value,
                           [this, p, isColourStyle]
                           {
                               // Reads the profile rather than an argument, so it relies on the
                               // row having stored the new choice before it calls back.
                               if (isColourStyle && p->colourStyle.load() == waveprofile::informativeRgbType2)
                               {
                                   // Overwrites what the user had set, and choosing another style
                                   // later does not bring it back. Detail and smoothing are
                                   // written even for a profile without shape options, whose page
                                   // has no sliders for them. The stores come before the refresh
                                   // and the notification, so both find the new numbers.
                                   p->saturation.store (typeTwoSaturation);
                                   p->detail.store (typeTwoDetail);
                                   p->smoothing.store (typeTwoSmoothing);
                                   refreshFloatRows();
                               }
                               settings::groupEdited (&p->revision, p->onChanged);
                               updateRowStates();
                           }));
        registerRow (*row, rowHeight, page);
    };
    auto translated = [] (std::initializer_list<const char*> texts)
    {
        juce::StringArray out;
        for (auto* text : texts)
            out.add (tr (text));
        return out;
    };
    // Loads the style at each call, so the conditions built on it follow later changes instead of
    // freezing the style the page was built with.
    auto style = [p] { return p->colourStyle.load(); };
    auto bandStyle = [style] { return isBandStyle (style()); };
    auto weighted = [style] { return isWeightedStyle (style()); };

    registerRow (*groupHeaders.add (new GroupHeader (title)), groupHeaderHeight, page);

    // Read once, while building: changing either flag afterwards neither adds nor removes rows.
    const bool grid = profile.hasGridOptions;
    const bool shape = profile.hasShapeOptions;
    if (grid)
    {
        // These three switches are also the conditions of the line rows further down.
        addToggle ("Downbeat (Takt)", profile.showBars);
        addToggle ("Beat", profile.showBeats);
        addToggle ("Halbbeat", profile.showHalfbeat);
    }

    // The row gets only texts and an atomic int, so a text's position is its sole link to a style
    // number. Reordering or inserting texts would shift the meaning of stored settings.
    addChoice ("Farbstil",
               translated ({ "Deckfarbe", "Einfarbig", "3-Band", "Informativ (RGB)", "Rekordbox-like",
                             "Engine-like", "Traktor-like", "Rekordbox 3-Band gestapelt",
                             "Kelvo Waveform 2.0", "Informativ (RGB) Type II" }),
               profile.colourStyle);
    addSwatch (tr ("Bassfarbe (3-Band)"), profile.bassColour, bandStyle);
    addSwatch (tr ("Mittenfarbe (3-Band)"), profile.midColour, bandStyle);
    addSwatch (tr ("Höhenfarbe (3-Band)"), profile.highColour, bandStyle);
    addSwatch (tr ("Farbe (Einfarbig)"), profile.monoColour,
               [style] { return style() == waveprofile::singleColour; });
    addSlider (tr ("Bass-Gewichtung"), profile.lowVisualGain, 0.0, gainMax, fineStep, 2,
               juce::String::fromUTF8 ("×"), weighted);
    addSlider (tr ("Mitten-Gewichtung"), profile.midVisualGain, 0.0, gainMax, fineStep, 2,
               juce::String::fromUTF8 ("×"), weighted);
    addSlider (tr ("Höhen-Gewichtung"), profile.highVisualGain, 0.0, gainMax, fineStep, 2,
               juce::String::fromUTF8 ("×"), weighted);
    addToggle ("Pegel automatisch normalisieren", profile.normalizeAmplitude, weighted);
    addSlider (tr ("Sättigung"), profile.saturation, 0.0, adjustMax, fineStep, 2, {});
    addSlider (tr ("Kontrast"), profile.contrast, 0.0, adjustMax, fineStep, 2, {});
    addSlider (tr ("Helligkeit"), profile.brightness, 0.0, adjustMax, fineStep, 2, {});

    // The style is read from the profile on the click, not now, so the button passes on the values
    // as they stand then.
    auto* apply =
        waveStyleApplyRows.add (new WaveStyleApplyRow ([this, p] { applyColourStyleToAllViews (*p); }));
    registerRow (*apply, applyRowHeight, page);

    if (shape)
        addChoice ("Darstellung", translated ({ "Voll", "Oben", "Unten", "Gespiegelt" }), profile.shape);
    addSlider (tr ("Höhe"), profile.heightScale, heightMin, adjustMax, fineStep, 2,
               juce::String::fromUTF8 ("×"));
    if (shape)
    {
        addSlider (tr ("Wellen-Detail"), profile.detail, 0.0, detailMax, 1.0, 0, {});
        addSlider (tr ("Glättung"), profile.smoothing, 0.0, smoothingMax, 1.0, 0, " %");
        addToggle ("Centerline", profile.centerLine);
        addSlider (tr ("Balkenbreite"), profile.barWidth, barWidthMin, barMax, 1.0, 0, " px");
        addSlider (tr ("Balkenabstand"), profile.barGap, 0.0, barMax, 1.0, 0, " px");
    }
    // Everything below concerns the grid and the scrolling view, so profiles without grid options
    // end here.
    if (!grid)
        return;

    addToggle ("Playhead mittig (sonst links)", profile.playheadCentered);
    addToggle ("Auto-Follow (Ansicht scrollt mit)", profile.autoFollow);
    addChoice ("Beatgrid-Stil",
               translated ({ "Durchgehend", "Nur oben", "Nur unten", "Oben+Unten", "Denon-like",
                             "Pioneer-like", "Kurze Ticks", "Gestrichelt" }),
               profile.gridStyle);

    // Words, switches and the profile's line arrays share one index: kind 1 is "Beat", showBeats
    // and element 1 of each array. Change their order together.
    const char* kindWords[editedLineKinds]{ "Downbeat", "Beat", "Halbbeat" };
    std::atomic<bool>* kindSwitches[editedLineKinds]{ &profile.showBars, &profile.showBeats,
                                                      &profile.showHalfbeat };
    for (int kind = 0; kind < editedLineKinds; ++kind)
    {
        const auto prefix = tr (kindWords[kind]) + juce::String::fromUTF8 (" • ");
        auto* on = kindSwitches[kind];
        // Copies the switch's address, not the loop's local variable. With showBeats off, the
        // condition is false for the four rows of kind 1 and the other kinds are unaffected.
        auto when = [on] { return on->load(); };
        addSwatch (prefix + tr ("Farbe"), profile.lineColour[(size_t)kind], when);
        addSlider (prefix + tr ("Dicke"), profile.lineThickness[(size_t)kind], thicknessMin, thicknessMax,
                   1.0, 0, " px", when);
        addSlider (prefix + tr ("Länge"), profile.lineLength[(size_t)kind], lengthMin, 1.0, fineStep, 2, {},
                   when);
        addSlider (prefix + tr ("Deckkraft"), profile.lineOpacity[(size_t)kind], 0.0, 1.0, fineStep, 2, {},
                   when);
    }

    addToggle ("Taktnummern", profile.showBarNumbers);
    addToggle ("Beatnummern", profile.showBeatNumbers);
    addToggle ("Grid nur bei Zoom", profile.gridOnlyOnZoom);
    addToggle ("Beatgrid vor Waveform (sonst dahinter)", profile.gridInFront);
}

// Copies the style, its colours, adjustments, weightings and normalising. Height, shape, bars and
// grid stay as each view has them.
void SettingsPanel::applyColourStyleToAllViews (waveprofile::Profile& source)
{
    for (auto* target : { &waveprofile::beatProfile, &waveprofile::deckProfile,
                          &waveprofile::deckOverviewProfile, &waveprofile::miniProfile })
    {
        // Compared by address, so the source is neither rewritten nor reported as edited.
        if (target == &source)
            continue;
        target->colourStyle.store (source.colourStyle.load());
        target->monoColour.store (source.monoColour.load());
        target->bassColour.store (source.bassColour.load());
        target->midColour.store (source.midColour.load());
        target->highColour.store (source.highColour.load());
        target->saturation.store (source.saturation.load());
        target->contrast.store (source.contrast.load());
        target->brightness.store (source.brightness.load());
        target->lowVisualGain.store (source.lowVisualGain.load());
        target->midVisualGain.store (source.midVisualGain.load());
        target->highVisualGain.store (source.highVisualGain.load());
        target->normalizeAmplitude.store (source.normalizeAmplitude.load());
        // Takes the style's start values, not the source's own: with the source's detail moved to
        // 30, the others still get 50. Saturation, in contrast, was copied above as the source has
        // it.
        if (source.colourStyle.load() == waveprofile::informativeRgbType2)
        {
            target->detail.store (typeTwoDetail);
            target->smoothing.store (typeTwoSmoothing);
        }
        // Each value is a separate atomic, so the style does not change in one step. Reporting
        // after the last store gives the listener the complete set, once per view.
        settings::groupEdited (&target->revision, target->onChanged);
    }
    // Once, after the loop: the changed values belong to rows on other pages, which did not make
    // the edit themselves.
    refreshRows();
    setStatus (tr ("Farbstil auf alle Waveform-Ansichten angewendet"));
}
