// Pages 8 and 9: the jogwheel and display options of the edited deck, with the profile copy
// between decks, and the ring text of each deck. One set of page-8 rows serves all four decks:
// the per-deck rows are re-pointed at the edited deck's fields when it changes, which runs no
// change action. The LCD elements are shared by all decks and never move.

#include "settings/DeckDisplayOptions.h"
#include "settings/JogOptions.h"
#include "settings/Localisation.h"
#include "settings/SettingsStore.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"

#include <type_traits>

namespace
{
constexpr int groupHeaderHeight = 30;
constexpr int accordionHeaderHeight = 42;
constexpr int rowHeight = 28;
constexpr int swatchHeight = 24;
constexpr int profileActionsHeight = 34;
constexpr int mediaActionsHeight = 38;
// This and the next seven constants are positions in the choice lists further down, counted from
// 0. Changing the order of a list means changing its constant too.
constexpr int jogwheelDisplay = 0;
constexpr int lcdDisplay = 1;
constexpr int visualizerOff = 0;
constexpr int ownGradient = 2;
constexpr int gradientBackground = 1;
constexpr int ownFillGradient = 1;
constexpr int jogFxSolid = 2;
constexpr int jogFxGradient = 3;
// The lists of counts don't start at 0. Their rows receive this first value, so that the stored
// number is the count itself and not its position in the list.
constexpr int firstGradientCount = 1;
constexpr int firstLayerCount = 2;
constexpr const char* klipyKeySetting = "klipyApiKey";

// The UTF-8 bytes of the multiplication sign; the bytes for degrees below are the degree sign.
const juce::String times = juce::String::fromUTF8 ("\xc3\x97");
const juce::String percent = " %";
const juce::String degrees = juce::String::fromUTF8 ("\xc2\xb0");
const juce::String pixels = " px";

// The deck number is loaded and clamped on each call, so the helpers below follow a change of deck
// and never index outside the decks.
int editedDeck()
{
    return settings::clampDeck (settings::jogSettingsDeck.load());
}

// This and the next two return the live record of the deck being edited at the time of the call. A
// row built from one stays bound to that deck until its registered profile function points it
// elsewhere.
settings::JogFxOptions& editedFx()
{
    return settings::jogFx (editedDeck());
}

deckdispopts::JogVisualOptions& editedVisual()
{
    return deckdispopts::jogVisualOptions (editedDeck());
}

deckdispopts::JogOptions& editedDisplay()
{
    return deckdispopts::jogOptions (editedDeck());
}

// The enabled conditions; each reads the edited deck when it is asked.
bool jogwheelType()
{
    return editedFx().displayType.load() == jogwheelDisplay;
}

bool lcdType()
{
    return editedFx().displayType.load() == lcdDisplay;
}

// Position in the "Audio-Visualizer" list: 0 is off, 1 CAVA bars, 2 FFT curve, 3 radial, 4
// mirrored LED bars, 5 luminance bars and 6 layers. The style conditions below use these numbers
// directly.
int style()
{
    return editedVisual().audioView.load();
}

bool visualizerOn()
{
    return jogwheelType() && style() != visualizerOff;
}

bool noCover()
{
    return visualizerOn() && !editedVisual().showCover.load();
}

// The conditions build on one another. This one holds only for a jogwheel display with a
// visualizer that is on, a hidden cover and the gradient background, so switching off an earlier
// option dims the later ones as well.
bool gradientBackgroundOn()
{
    return noCover() && editedVisual().background.load() == gradientBackground;
}

bool ownColours()
{
    return visualizerOn() && editedVisual().colourMode.load() == ownGradient;
}

// The styles that draw a curve: FFT and layers.
bool curveStyles()
{
    return jogwheelType() && (style() == 2 || style() == 6);
}

bool fillOn()
{
    return curveStyles() && editedVisual().fillEnabled.load();
}

// With style 3 this is false even if the stored fill mode is the own gradient, because fillOn
// already fails on the style. Stored values survive while their rows are dimmed.
bool ownFillColours()
{
    return fillOn() && editedVisual().fillMode.load() == ownFillGradient;
}

// Bars and lines divide the styles between them: 1, 4 and 5 here, 2, 3 and 6 in lineStyles. A new
// style needs a place in one of the two, or its shape sliders stay dimmed.
bool barStyles()
{
    return jogwheelType() && (style() == 1 || style() == 4 || style() == 5);
}

bool lineStyles()
{
    return jogwheelType() && (style() == 2 || style() == 3 || style() == 6);
}

bool radialStyle()
{
    return jogwheelType() && style() == 3;
}

bool layerStyle()
{
    return jogwheelType() && style() == 6;
}

// Every visualizer except the FFT curve.
bool peakStyles()
{
    return jogwheelType() && style() != visualizerOff && style() != 2;
}

// This colour mode belongs to the play effect. It is a different field from the visualizer's mode
// in ownColours, and the number 2 has a different meaning in each list.
bool solidColour()
{
    return jogwheelType() && editedFx().colourMode.load() == jogFxSolid;
}

bool gradientColours()
{
    return jogwheelType() && editedFx().colourMode.load() == jogFxGradient;
}

// Doesn't ask for the display type, since the pulse applies to both.
bool pulseOn()
{
    return editedDisplay().pulseEnabled.load();
}

// The three edit functions differ in the revision and hook they pass on. A row must use the one
// for the group its field belongs to, or the wrong listeners are told.
void jogFxEdited()
{
    settings::groupEdited (&settings::jogFxRevision, settings::onJogFxChanged);
}

void deckDisplayEdited()
{
    settings::groupEdited (&deckdispopts::revision, deckdispopts::onChanged);
}

void ringTextEdited()
{
    settings::groupEdited (&settings::jogRingTextRevision, settings::onJogRingTextChanged);
}

// Both ends are included: 2 and 6 give five entries. The list is empty if first is greater than
// last.
juce::StringArray numbers (int first, int last)
{
    juce::StringArray out;
    for (int n = first; n <= last; ++n)
        out.add (juce::String (n));
    return out;
}

// Typeface names as the system lists them; a name the ring text loader would not read back is
// left out.
juce::StringArray ringTextFonts()
{
    juce::StringArray fonts;
    for (auto& name : juce::Font::findAllTypefaceNames())
        if (name.length() <= settings::ringFontNameMaxLength)
            fonts.add (name);
    return fonts;
}
} // namespace

//==============================================================================
void SettingsPanel::registerJogProfileRow (ToggleRow& row, std::function<std::atomic<bool>&(int)> field)
{
    // Stores a function that the panel can run with a deck number. It moves the row's value
    // pointer to that deck's field and refreshes the display, without calling the row's change
    // action. The row is captured by reference and must live as long as the stored function; the
    // accessor is copied.
    registerJogProfileRow (
        [&row, field] (int deck)
        {
            row.value = &field (settings::clampDeck (deck));
            row.refresh();
        });
}

// The slider and choice versions work as the toggle version does. The accessor must return a
// reference to the field itself, because its address is what the row keeps.
void SettingsPanel::registerJogProfileRow (SliderRow& row, std::function<std::atomic<double>&(int)> field)
{
    registerJogProfileRow (
        [&row, field] (int deck)
        {
            row.value = &field (settings::clampDeck (deck));
            row.refresh();
        });
}

void SettingsPanel::registerJogProfileRow (ChoiceRow& row, std::function<std::atomic<int>&(int)> field)
{
    registerJogProfileRow (
        [&row, field] (int deck)
        {
            row.value = &field (settings::clampDeck (deck));
            row.refresh();
        });
}

void SettingsPanel::registerJogProfileRow (SwatchRow& row,
                                           std::function<std::atomic<std::uint32_t>&(int)> field)
{
    // A swatch has rebind for this, which also repaints it.
    registerJogProfileRow ([&row, field] (int deck) { row.rebind (field (settings::clampDeck (deck))); });
}

//==============================================================================
void SettingsPanel::addDisplayElementRows (const juce::String& caption, deckdispopts::Elem& element,
                                           std::function<bool()> enabledWhen, bool withVisibilityToggle,
                                           std::function<deckdispopts::Elem&(int)> elementForDeck)
{
    // The condition is copied for the first rows and moved into the last one, so a row added after
    // the swatch would receive an empty condition.
    if (withVisibilityToggle)
    {
        auto* toggle = toggleRows.add (
            new ToggleRow (caption + " " + tr ("anzeigen"), element.visible, deckDisplayEdited));
        registerRow (*toggle, rowHeight, jogwheelPage, enabledWhen);
        // An empty accessor marks an element shared by all decks, as the LCD elements are. Its
        // rows keep the binding they were built with.
        if (elementForDeck != nullptr)
            registerJogProfileRow (*toggle,
                                   [elementForDeck] (int d) -> std::atomic<bool>&
                                   { return elementForDeck (d).visible; });
    }

    auto* size =
        sliderRows.add (new SliderRow (caption + " " + tr ("Größe"), element.size, deckdispopts::elemSizeMin,
                                       deckdispopts::elemSizeMax, 0.05, 2, times, deckDisplayEdited));
    registerRow (*size, rowHeight, jogwheelPage, enabledWhen);
    if (elementForDeck != nullptr)
        registerJogProfileRow (
            *size, [elementForDeck] (int d) -> std::atomic<double>& { return elementForDeck (d).size; });

    // The final true permits the automatic colour, so a right click on the swatch stores 0.
    auto* colour = swatchRows.add (
        new SwatchRow (*this, caption + " " + tr ("Farbe"), element.colour, deckDisplayEdited, true));
    registerRow (*colour, swatchHeight, jogwheelPage, std::move (enabledWhen));
    if (elementForDeck != nullptr)
        registerJogProfileRow (*colour,
                               [elementForDeck] (int d) -> std::atomic<std::uint32_t>&
                               { return elementForDeck (d).colour; });
}

void SettingsPanel::addDisplayColourRow (const juce::String& caption, std::atomic<std::uint32_t>& colour,
                                         std::function<bool()> enabledWhen,
                                         std::function<std::atomic<std::uint32_t>&(int)> colourForDeck)
{
    auto* row = swatchRows.add (new SwatchRow (*this, caption, colour, deckDisplayEdited, true));
    registerRow (*row, swatchHeight, jogwheelPage, std::move (enabledWhen));
    if (colourForDeck != nullptr)
        registerJogProfileRow (*row, std::move (colourForDeck));
}

// Returns the row so that the caller can also register its per-deck field; this method only binds
// the value it is given.
SettingsPanel::SliderRow* SettingsPanel::addVisualizerSlider (const juce::String& caption,
                                                              std::atomic<double>& value, double minimum,
                                                              double maximum, double step, int decimals,
                                                              const juce::String& suffix,
                                                              std::function<bool()> enabledWhen)
{
    auto* row = sliderRows.add (
        new SliderRow (caption, value, minimum, maximum, step, decimals, suffix, deckDisplayEdited));
    registerRow (*row, rowHeight, jogwheelPage, std::move (enabledWhen));
    return row;
}

//==============================================================================
void SettingsPanel::buildJogwheelRows()
{
    // One header per deck, each registered with its deck number as an extra argument.
    for (int d = 0; d < settings::deckCount; ++d)
        registerRow (*accordionHeaders.add (new JogwheelAccordionHeader (*this, d)), accordionHeaderHeight,
                     jogwheelPage, {}, d);

    const juce::StringArray deckNames{ tr ("Deck") + " 1", tr ("Deck") + " 2", tr ("Deck") + " 3",
                                       tr ("Deck") + " 4" };
    // This choice and the next have no change action. They only remember a deck; nothing is copied
    // until one of the buttons below is pressed.
    registerRow (*choiceRows.add (new ChoiceRow (tr ("Von Deck übernehmen"), deckNames, copySourceDeck, {})),
                 rowHeight, jogwheelPage);
    registerRow (*choiceRows.add (new ChoiceRow (tr ("An Deck senden"), deckNames, sendTargetDeck, {})),
                 rowHeight, jogwheelPage);
    // The decks are read when a button is pressed, not when the row is built. The first button
    // copies from the chosen source to the edited deck, the second from the edited deck to the
    // chosen target, and the third from the edited deck to the others.
    auto* actions = jogProfileActions.add (new JogProfileActionsRow (
        [this] { copyJogProfile (copySourceDeck.load(), settings::jogSettingsDeck.load(), true); },
        [this] { copyJogProfile (settings::jogSettingsDeck.load(), sendTargetDeck.load(), true); },
        [this] { sendJogProfileToAll(); }));
    registerRow (*actions, profileActionsHeight, jogwheelPage);

    // Background and display type.
    registerRow (*groupHeaders.add (new GroupHeader (tr ("Jogwheel-Hintergrund"))), groupHeaderHeight,
                 jogwheelPage, jogwheelType);
    // Takes the callback by reference and tests it on the click, so it may be assigned after the
    // rows were built.
    auto media = [] (std::function<void (int)>& callback)
    {
        if (callback != nullptr)
            callback (settings::jogSettingsDeck.load());
    };
    auto* mediaRow = jogMediaActions.add (new JogMediaActionsRow (
        [this, media] { media (onChooseJogImage); }, [this, media] { media (onSearchJogGif); },
        [this, media] { media (onResetJogBackground); }));
    registerRow (*mediaRow, mediaActionsHeight, jogwheelPage, jogwheelType);

    // The GIF search has no key of its own; the user's key lives in the settings file only.
    if (userSettings != nullptr)
        klipyApiKey = userSettings->getValue (klipyKeySetting).substring (0, settings::ringTextMaxLength);
    klipyKeyRow = textRows.add (new TextRow (tr ("KLIPY API-Key"), klipyApiKey,
                                             [this]
                                             {
                                                 if (userSettings == nullptr)
                                                     return;
                                                 // Spaces around a pasted key are dropped, and a key
                                                 // that is empty after that removes the entry instead
                                                 // of saving an empty one.
                                                 const auto key = klipyApiKey.trim();
                                                 if (key.isEmpty())
                                                     userSettings->removeValue (klipyKeySetting);
                                                 else
                                                     userSettings->setValue (klipyKeySetting, key);
                                             }));
    // A bullet replaces each character, so the key isn't readable on screen.
    constexpr juce::juce_wchar maskCharacter = 0x2022;
    klipyKeyRow->editor.setPasswordCharacter (maskCharacter);
    // The same limit cuts the key when it is loaded above, so a key typed here is read back whole.
    klipyKeyRow->editor.setInputRestrictions (settings::ringTextMaxLength);
    registerRow (*klipyKeyRow, rowHeight, jogwheelPage, jogwheelType);

    // Most rows of this page depend on the display type, so their states must be worked out again
    // after a change.
    auto* type = choiceRows.add (new ChoiceRow (
        tr ("Typ"), juce::StringArray{ tr ("Jogwheel"), tr ("LCD-Anzeige") }, editedFx().displayType,
        [this]
        {
            jogFxEdited();
            updateRowStates();
        }));
    // Registered without a condition: if it were dimmed along with the jogwheel rows, a deck set
    // to LCD could not be switched back.
    registerRow (*type, rowHeight, jogwheelPage);
    registerJogProfileRow (*type,
                           [] (int d) -> std::atomic<int>& { return settings::jogFx (d).displayType; });

    // The position in this list is the style number that the conditions at the top compare, so new
    // entries belong at the end. The change action updates the row states because nearly every
    // visualizer row depends on this value.
    auto* view = choiceRows.add (new ChoiceRow (
        tr ("Audio-Visualizer"),
        juce::StringArray{ tr ("Aus"), tr ("CAVA \xe2\x80\x93 Spektrumbalken"),
                           tr ("Realtime FFT \xe2\x80\x93 Kurve"), tr ("Radialspektrum"),
                           tr ("Gespiegelte LED-Balken"), tr ("AudioMotion \xe2\x80\x93 Luminanzbalken"),
                           tr ("Multicolor \xe2\x80\x93 Ebenenspektrum") },
        editedVisual().audioView,
        [this]
        {
            deckDisplayEdited();
            updateRowStates();
        }));
    registerRow (*view, rowHeight, jogwheelPage, jogwheelType);
    registerJogProfileRow (
        *view, [] (int d) -> std::atomic<int>& { return deckdispopts::jogVisualOptions (d).audioView; });

    // These follow the type and view rows, so the options appear below the choices that enable
    // them.
    buildJogVisualizerRows();
    buildJogEffectRows();
    buildJogTextRows();
}

void SettingsPanel::buildJogVisualizerRows()
{
    using Visual = deckdispopts::JogVisualOptions;
    using Condition = bool (*)();
    // Makes the change action of a row. Pass true for a field that one of the conditions reads,
    // otherwise the dependent rows keep their old state after an edit. For the rest, false avoids
    // needless work.
    auto changed = [this] (bool update)
    {
        return [this, update]
        {
            deckDisplayEdited();
            if (update)
                updateRowStates();
        };
    };
    // The one member pointer serves both the first binding and the later move to another deck, so
    // the two can't name different fields. The accessor captures it by value because it outlives
    // this helper.
    auto toggle =
        [&, this] (const juce::String& caption, std::atomic<bool> Visual::*field, Condition when, bool update)
    {
        auto* row = toggleRows.add (new ToggleRow (caption, editedVisual().*field, changed (update)));
        registerRow (*row, rowHeight, jogwheelPage, when);
        registerJogProfileRow (*row,
                               [field] (int d) -> std::atomic<bool>&
                               { return deckdispopts::jogVisualOptions (d).*field; });
    };
    // firstValue is the number stored for the first entry; it stays 0 where the field holds a
    // plain position.
    auto choice = [&, this] (const juce::String& caption, const juce::StringArray& choices,
                             std::atomic<int> Visual::*field, Condition when, bool update, int firstValue = 0)
    {
        auto* row = choiceRows.add (
            new ChoiceRow (caption, choices, editedVisual().*field, changed (update), firstValue));
        registerRow (*row, rowHeight, jogwheelPage, when);
        registerJogProfileRow (
            *row, [field] (int d) -> std::atomic<int>& { return deckdispopts::jogVisualOptions (d).*field; });
    };
    // The swatches of this group are as tall as its other rows.
    auto swatch =
        [&, this] (const juce::String& caption, std::atomic<std::uint32_t> Visual::*field, Condition when)
    {
        auto* row =
            swatchRows.add (new SwatchRow (*this, caption, editedVisual().*field, changed (false), false));
        registerRow (*row, rowHeight, jogwheelPage, when);
        registerJogProfileRow (*row,
                               [field] (int d) -> std::atomic<std::uint32_t>&
                               { return deckdispopts::jogVisualOptions (d).*field; });
    };
    // addVisualizerSlider creates and registers the row; only the per-deck binding is added here.
    // Its change action never updates row states, so no condition may depend on a slider.
    auto slider = [&, this] (const juce::String& caption, std::atomic<double> Visual::*field, double minimum,
                             double maximum, double step, int decimals, const juce::String& suffix,
                             Condition when)
    {
        auto* row = addVisualizerSlider (caption, editedVisual().*field, minimum, maximum, step, decimals,
                                         suffix, when);
        registerJogProfileRow (*row,
                               [field] (int d) -> std::atomic<double>&
                               { return deckdispopts::jogVisualOptions (d).*field; });
    };
    const auto directions =
        juce::StringArray{ tr ("Vertikal"), tr ("Horizontal"), tr ("Diagonal"), tr ("Radial") };

    registerRow (*groupHeaders.add (new GroupHeader (tr ("Audio-Visualizer \xe2\x80\x94 Details"))),
                 groupHeaderHeight, jogwheelPage, visualizerOn);
    // Updates the row states because noCover reads this field: showing the cover dims the
    // background rows below.
    toggle (tr ("Cover hinter Visualizer anzeigen"), &Visual::showCover, visualizerOn, true);
    choice (tr ("Hintergrund ohne Cover"), juce::StringArray{ tr ("Vollfarbe"), tr ("Gradient") },
            &Visual::background, noCover, true);
    swatch (tr ("Hintergrundfarbe 1"), &Visual::backgroundA, noCover);
    // The second colour matters only to the gradient, while the first also serves as the solid
    // colour and is therefore enabled by noCover alone.
    swatch (tr ("Hintergrundfarbe 2"), &Visual::backgroundB, gradientBackgroundOn);
    choice (tr ("Gradient-Richtung"), directions, &Visual::gradient, gradientBackgroundOn, false);
    slider (tr ("Visualizer-Deckkraft"), &Visual::opacity, 0.1, 1.0, 0.01, 2, {}, visualizerOn);
    slider (tr ("Visualizer-Gesamtbreite"), &Visual::width, 10.0, 200.0, 1.0, 0, percent, visualizerOn);
    slider (tr ("Visualizer-Gesamthöhe"), &Visual::height, 10.0, 200.0, 1.0, 0, percent, visualizerOn);
    slider (tr ("Horizontale Position"), &Visual::horizontalPosition, -100.0, 100.0, 1.0, 0, percent,
            visualizerOn);
    slider (tr ("Vertikale Position"), &Visual::verticalPosition, -100.0, 100.0, 1.0, 0, percent,
            visualizerOn);
    slider (tr ("Drehung"), &Visual::angleDegrees, -180.0, 180.0, 1.0, 0, degrees, visualizerOn);
    toggle (tr ("Horizontal spiegeln"), &Visual::mirrorHorizontal, visualizerOn, false);
    toggle (tr ("Vertikal spiegeln"), &Visual::mirrorVertical, visualizerOn, false);
    slider (tr ("Empfindlichkeit"), &Visual::sensitivity, 0.25, 4.0, 0.05, 2, times, visualizerOn);
    slider (tr ("Glättung"), &Visual::smoothing, 0.0, 0.95, 0.01, 2, {}, visualizerOn);
    slider (tr ("Kurven-Glättung"), &Visual::curveSmoothing, 0.0, 1.0, 0.01, 2, {}, curveStyles);
    // No first value is passed, so the field holds the position and not the number of bands: "32"
    // is stored as 2.
    choice (tr ("Frequenzbänder"), { "16", "24", "32", "48", "64", "96" }, &Visual::bandDensity, visualizerOn,
            false);
    choice (tr ("Visualizer-Farbmodus"),
            juce::StringArray{ tr ("Original"), tr ("Deckfarbe"), tr ("Eigener Gradient") },
            &Visual::colourMode, visualizerOn, true);
    swatch (tr ("Visualizer-Farbe 1"), &Visual::colourA, ownColours);
    swatch (tr ("Visualizer-Farbe 2"), &Visual::colourB, ownColours);
    // The colour mode, direction and opacity of the fill all depend on this switch through fillOn,
    // hence the update.
    toggle (tr ("Flächenfüllung anzeigen"), &Visual::fillEnabled, curveStyles, true);
    choice (tr ("Füllungs-Farbmodus"), juce::StringArray{ tr ("Automatisch"), tr ("Eigener Gradient") },
            &Visual::fillMode, fillOn, true);
    swatch (tr ("Füllfarbe 1"), &Visual::fillColourA, ownFillColours);
    swatch (tr ("Füllfarbe 2"), &Visual::fillColourB, ownFillColours);
    choice (tr ("Füllgradient-Richtung"), directions, &Visual::fillGradient, fillOn, false);
    slider (tr ("Füllungs-Deckkraft"), &Visual::fillOpacity, 0.0, 1.0, 0.01, 2, {}, fillOn);
    slider (tr ("Balkenabstand"), &Visual::barGap, 0.0, 0.8, 0.01, 2, {}, barStyles);
    slider (tr ("Balken-Rundung"), &Visual::barRoundness, 0.0, 1.0, 0.01, 2, {}, barStyles);
    slider (tr ("Linienstärke"), &Visual::lineWidth, 0.5, 5.0, 0.1, 1, pixels, lineStyles);
    slider (tr ("Linien-Deckkraft"), &Visual::lineOpacity, 0.05, 1.0, 0.01, 2, {}, lineStyles);
    slider (tr ("Glow-Stärke"), &Visual::glow, 0.0, 2.0, 0.05, 2, times, visualizerOn);
    slider (tr ("Radialrotation"), &Visual::rotation, -2.0, 2.0, 0.05, 2, times, radialStyle);
    // With the first value 2, the entry "2" is stored as 2 and "6" as 6, so the field is the
    // number of layers itself.
    choice (tr ("Anzahl der Ebenen"), numbers (2, 6), &Visual::layerCount, layerStyle, false,
            firstLayerCount);
    slider (tr ("Ebenenabstand"), &Visual::layerSeparation, 0.0, 1.0, 0.01, 2, {}, layerStyle);
    toggle (tr ("Peak-Marker anzeigen"), &Visual::peaks, peakStyles, false);
    toggle (tr ("Symmetrische Audioform"), &Visual::mirror, visualizerOn, false);
}

void SettingsPanel::buildJogEffectRows()
{
    using Fx = settings::JogFxOptions;
    // The counterpart of changed in the visualizer rows, for the effect group: true is needed
    // where solidColour, gradientColours or the gradient swatches read the field.
    auto fx = [this] (bool update)
    {
        return [this, update]
        {
            jogFxEdited();
            if (update)
                updateRowStates();
        };
    };
    // Turns a member pointer of any field type into the accessor that registerJogProfileRow
    // expects. The spelled-out return type keeps it a reference; a plain lambda would try to
    // return the atomic by value, which can't be copied.
    auto fxField = [] (auto Fx::*field)
    {
        return [field] (int d) -> std::remove_reference_t<decltype (settings::jogFx (0).*field)>&
        { return settings::jogFx (d).*field; };
    };

    auto* enabled =
        toggleRows.add (new ToggleRow (tr ("Effekt beim Abspielen"), editedFx().enabled, fx (false)));
    registerRow (*enabled, rowHeight, jogwheelPage, jogwheelType);
    registerJogProfileRow (*enabled, fxField (&Fx::enabled));

    // The effect names are names, kept as they are, but for the one that is a German word.
    juce::StringArray effectNames;
    // The order must stay that of jogFxEffectNames, because the row stores a position in it. Only
    // the displayed text is translated.
    for (const auto& name : settings::jogFxEffectNames())
        effectNames.add (Localisation::instance().translateOr (name, name));
    auto* effect = choiceRows.add (new ChoiceRow (tr ("Effekt"), effectNames, editedFx().effect, fx (false)));
    registerRow (*effect, rowHeight, jogwheelPage, jogwheelType);
    registerJogProfileRow (*effect, fxField (&Fx::effect));

    auto* speed = sliderRows.add (
        new SliderRow (tr ("Geschwindigkeit"), editedFx().speed, 0.25, 3.0, 0.05, 2, times, fx (false)));
    registerRow (*speed, rowHeight, jogwheelPage, jogwheelType);
    registerJogProfileRow (*speed, fxField (&Fx::speed));

    auto* reverse = toggleRows.add (new ToggleRow (tr ("Richtung umkehren"), editedFx().reverse, fx (false)));
    registerRow (*reverse, rowHeight, jogwheelPage, jogwheelType);
    registerJogProfileRow (*reverse, fxField (&Fx::reverse));

    // Decides whether the solid swatch or the gradient rows are enabled, so the states are updated
    // after a change.
    auto* mode = choiceRows.add (new ChoiceRow (
        tr ("Farbmodus"),
        juce::StringArray{ tr ("Original"), tr ("Deckfarbe"), tr ("Einfarbig"), tr ("Gradient") },
        editedFx().colourMode, fx (true)));
    registerRow (*mode, rowHeight, jogwheelPage, jogwheelType);
    registerJogProfileRow (*mode, fxField (&Fx::colourMode));

    auto* solid = swatchRows.add (
        new SwatchRow (*this, tr ("Farbe (Einfarbig)"), editedFx().solidColour, fx (false), false));
    registerRow (*solid, swatchHeight, jogwheelPage, solidColour);
    registerJogProfileRow (*solid, fxField (&Fx::solidColour));

    // Entries start at 1 and the stored value is the count, which the swatches below compare with
    // their index. Changing it must therefore update their states.
    auto* count = choiceRows.add (new ChoiceRow (
        tr ("Gradient-Farben"), numbers (firstGradientCount, settings::jogFxGradientColourCount),
        editedFx().gradientCount, fx (true), firstGradientCount));
    registerRow (*count, rowHeight, jogwheelPage, gradientColours);
    registerJogProfileRow (*count, fxField (&Fx::gradientCount));

    // A swatch exists for every possible colour, and the count only dims the surplus. With a count
    // of 3, indices 0 to 2 are enabled, labelled 1 to 3.
    for (int j = 0; j < settings::jogFxGradientColourCount; ++j)
    {
        auto* colour =
            swatchRows.add (new SwatchRow (*this, tr ("Gradient-Farbe") + " " + juce::String (j + 1),
                                           editedFx().gradientColours[j], fx (false), false));
        // The index is captured by value, since the loop variable is gone when the condition is
        // asked.
        registerRow (*colour, swatchHeight, jogwheelPage,
                     [j] { return gradientColours() && j < editedFx().gradientCount.load(); });
        registerJogProfileRow (*colour,
                               [j] (int d) -> std::atomic<std::uint32_t>&
                               { return settings::jogFx (d).gradientColours[j]; });
    }

    // The beat pulse of the tempo number applies to both display types.
    registerRow (*groupHeaders.add (new GroupHeader (tr ("Beat-Puls (BPM-Zahl)"))), groupHeaderHeight,
                 jogwheelPage);
    // The mode and strength rows depend on this switch through pulseOn, so their states are
    // updated here.
    auto* pulse = toggleRows.add (new ToggleRow (tr ("Puls beim Beat"), editedDisplay().pulseEnabled,
                                                 [this]
                                                 {
                                                     deckDisplayEdited();
                                                     updateRowStates();
                                                 }));
    registerRow (*pulse, rowHeight, jogwheelPage);
    registerJogProfileRow (
        *pulse, [] (int d) -> std::atomic<bool>& { return deckdispopts::jogOptions (d).pulseEnabled; });
    auto* pulseMode = choiceRows.add (
        new ChoiceRow (tr ("Modus"), juce::StringArray{ tr ("Farbe"), tr ("Größe"), tr ("Beides") },
                       editedDisplay().pulseMode, deckDisplayEdited));
    registerRow (*pulseMode, rowHeight, jogwheelPage, pulseOn);
    registerJogProfileRow (
        *pulseMode, [] (int d) -> std::atomic<int>& { return deckdispopts::jogOptions (d).pulseMode; });
    auto* strength = sliderRows.add (new SliderRow (tr ("Stärke"), editedDisplay().pulseStrength, 0.0, 2.0,
                                                    0.05, 2, times, deckDisplayEdited));
    registerRow (*strength, rowHeight, jogwheelPage, pulseOn);
    registerJogProfileRow (
        *strength, [] (int d) -> std::atomic<double>& { return deckdispopts::jogOptions (d).pulseStrength; });
}

void SettingsPanel::buildJogTextRows()
{
    using Display = deckdispopts::JogOptions;

    registerRow (*groupHeaders.add (new GroupHeader (tr ("LCD-Anzeige \xe2\x80\x94 Text"))),
                 groupHeaderHeight, jogwheelPage);
    // Pointers to the shared elements themselves, so the rows edit the same objects whichever deck
    // is selected.
    const std::pair<juce::String, deckdispopts::Elem*> lcd[]{
        { tr ("BPM-Zahl"), &deckdispopts::ddLcdBpm },
        { tr ("BPM-Einheit"), &deckdispopts::ddLcdUnit },
        { tr ("Deck-Nummer"), &deckdispopts::ddLcdDeckNum },
        { tr ("Range-Chip"), &deckdispopts::ddLcdChip },
        { tr ("Spaltenköpfe"), &deckdispopts::ddLcdColHead },
        { tr ("Key"), &deckdispopts::ddLcdKey },
        { tr ("Zeit"), &deckdispopts::ddLcdTime },
        { tr ("Restzeit"), &deckdispopts::ddLcdRemain }
    };
    // No visibility switch and no accessor: these rows offer size and colour only and are not
    // re-pointed on a change of deck.
    for (const auto& [caption, element] : lcd)
        addDisplayElementRows (caption, *element, lcdType, false, {});
    addDisplayColourRow (tr ("Restzeit-Warnung (Farbe)"), deckdispopts::ddLcdWarnCol, lcdType, {});

    registerRow (*groupHeaders.add (new GroupHeader (tr ("Jogwheel-Anzeige \xe2\x80\x94 Text"))),
                 groupHeaderHeight, jogwheelPage);
    // Member pointers instead of addresses, because each deck has its own set. The loop below
    // resolves them once for the edited deck and again in the accessor for any other.
    const std::pair<juce::String, deckdispopts::Elem Display::*> jog[]{
        { tr ("BPM-Zahl"), &Display::bpm },  { tr ("Deck-Buchstabe"), &Display::letter },
        { tr ("Key"), &Display::key },       { tr ("Range-Chip"), &Display::chip },
        { tr ("Restzeit"), &Display::time }, { tr ("Gesamtzeit"), &Display::total }
    };
    // The member is copied into a capture of its own, as a structured binding can't be captured
    // directly before C++20.
    for (const auto& [caption, member] : jog)
        addDisplayElementRows (caption, editedDisplay().*member, jogwheelType, true,
                               [member = member] (int d) -> deckdispopts::Elem&
                               { return deckdispopts::jogOptions (d).*member; });
    addDisplayColourRow (tr ("Restzeit-Warnung (Farbe)"), editedDisplay().warnColour, jogwheelType,
                         [] (int d) -> std::atomic<std::uint32_t>&
                         { return deckdispopts::jogOptions (d).warnColour; });

    const std::pair<juce::String, std::atomic<bool> Display::*> switches[]{
        { tr ("Wellenform anzeigen"), &Display::showWaveform },
        { tr ("Cuepoints anzeigen"), &Display::showCuePoints }
    };
    // These fields have no size or colour, so a plain toggle is enough. No condition reads them,
    // and the row states need no update.
    for (const auto& [caption, member] : switches)
    {
        auto* row = toggleRows.add (new ToggleRow (caption, editedDisplay().*member, deckDisplayEdited));
        registerRow (*row, rowHeight, jogwheelPage, jogwheelType);
        registerJogProfileRow (*row,
                               [member = member] (int d) -> std::atomic<bool>&
                               { return deckdispopts::jogOptions (d).*member; });
    }
}

// Every deck has its own group of rows here, bound to its own options for good. Unlike the
// jogwheel page, nothing has to be re-pointed when the edited deck changes.
void SettingsPanel::buildRingTextRows()
{
    registerRow (*groupHeaders.add (new GroupHeader (tr ("Jogwheel-Ringtext"))), groupHeaderHeight,
                 ringTextPage);
    // Fetched once for all decks, as listing the system's typefaces can be slow.
    const auto fonts = ringTextFonts();
    auto ring = [] { ringTextEdited(); };

    for (int d = 0; d < settings::deckCount; ++d)
    {
        auto& options = settings::jogRingText (d);
        // Captures the address of the deck's switch by value, so the condition stays valid after
        // the loop and reads the current state each time.
        auto on = [enabled = &options.enabled] { return enabled->load(); };
        registerRow (*groupHeaders.add (new GroupHeader (tr ("Deck") + " " + juce::String (d + 1))),
                     groupHeaderHeight, ringTextPage);
        // The rows of this deck depend on the switch through the condition above, so it has an
        // action of its own that also updates the states.
        registerRow (*toggleRows.add (new ToggleRow (tr ("Ringtext anzeigen"), options.enabled,
                                                     [this]
                                                     {
                                                         ringTextEdited();
                                                         updateRowStates();
                                                     })),
                     rowHeight, ringTextPage);
        // Capped at the loader's limit, so a saved text reads back whole.
        auto* text = textRows.add (new TextRow (tr ("Text"), options.text, ring));
        text->editor.setInputRestrictions (settings::ringTextMaxLength);
        registerRow (*text, rowHeight, ringTextPage, on);
        // Stores the font's name and not its position, because the list of installed fonts differs
        // between systems.
        registerRow (
            *stringChoiceRows.add (new StringChoiceRow (tr ("Schriftart"), fonts, options.font, ring)),
            rowHeight, ringTextPage, on);
        registerRow (*swatchRows.add (new SwatchRow (*this, tr ("Farbe"), options.colour, ring, false)),
                     swatchHeight, ringTextPage, on);
        registerRow (
            *sliderRows.add (new SliderRow (tr ("Größe"), options.size, 0.3, 3.0, 0.05, 2, times, ring)),
            rowHeight, ringTextPage, on);
        registerRow (*sliderRows.add (new SliderRow (tr ("Geschwindigkeit"), options.speed, 0.0, 4.0, 0.05, 2,
                                                     times, ring)),
                     rowHeight, ringTextPage, on);
        registerRow (
            *sliderRows.add (new SliderRow (tr ("Radius"), options.radius, 0.0, 1.0, 0.02, 2, {}, ring)),
            rowHeight, ringTextPage, on);
        registerRow (*toggleRows.add (new ToggleRow (tr ("Richtung umkehren"), options.reverse, ring)),
                     rowHeight, ringTextPage, on);
    }
}

//==============================================================================
void SettingsPanel::copyJogProfile (int from, int to, bool notify)
{
    // Message thread only, since the method refreshes components and the status text after
    // copying.
    JUCE_ASSERT_MESSAGE_THREAD
    const int f = settings::clampDeck (from);
    // Both numbers are clamped before use, so the four copies and the status text agree on the
    // decks.
    const int t = settings::clampDeck (to);
    // A profile consists of these four groups. A new per-deck group needs its copy here and in
    // sendJogProfileToAll.
    settings::copyJogFx (f, t);
    deckdispopts::copyJogVisualOptions (f, t);
    deckdispopts::copyJogOptions (f, t);
    settings::copyJogRingText (f, t);
    // Without notify the data is copied and nothing else happens; hooks, row refresh and status
    // text are then left to the caller.
    if (!notify)
        return;

    // Each group once, although the display group received two copies.
    jogFxEdited();
    deckDisplayEdited();
    ringTextEdited();
    // If the edited deck received the copy, it is selected again, which brings its rows up to
    // date. Otherwise a refresh is enough, and it is still needed because the ring text page shows
    // the rows of every deck.
    if (t == settings::jogSettingsDeck.load())
    {
        selectJogSettingsDeck();
    }
    else
    {
        refreshRows();
        updateRowStates();
    }
    // Decks count from 0 inside and from 1 on screen: a copy from 0 to 2 reads "Deck 1" to "Deck
    // 3".
    setStatus (tr ("Jogwheel-Profil: Deck ") + juce::String (f + 1) +
               juce::String::fromUTF8 ("  \xe2\x86\x92  ") + tr ("Deck") + " " + juce::String (t + 1));
}

void SettingsPanel::sendJogProfileToAll()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int edited = settings::jogSettingsDeck.load();
    const int source = settings::clampDeck (edited);
    for (int i = 0; i < settings::deckCount; ++i)
    {
        // The edited deck is the source and keeps its own values.
        if (i == edited)
            continue;
        settings::copyJogFx (source, i);
        deckdispopts::copyJogVisualOptions (source, i);
        deckdispopts::copyJogOptions (source, i);
        settings::copyJogRingText (source, i);
    }
    // Told once after the loop, so listeners see the finished state of all decks instead of one
    // update per deck.
    jogFxEdited();
    deckDisplayEdited();
    ringTextEdited();
    // The edited deck hasn't changed, so the rows keep their bindings and only need to read their
    // values again. The ring text rows of the other decks are the ones with new content.
    refreshRows();
    updateRowStates();
    setStatus (tr ("Jogwheel-Profil an alle Decks gesendet"));
}
