#pragma once

// Theme tokens and themes. Every colour and float of the user interface is one process-wide
// token (`theme::` + identifier) that painters read when they paint; nothing caches them.
// Tokens are written on the message thread only (built-in themes, theme files, snapshots,
// the settings page) and read from any thread as relaxed atomics, so a worker may see an old
// or new value of a token, never a torn one. Built-in themes derive the tokens from eight
// base colours; theme files (".kelvotheme", XML) hold explicit values.

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// X (identifier, German label, German group, default ARGB, value in the default theme file)
// Row order is the order of the theme file's elements and of a snapshot's values.
#define KELVO_THEME_COLOUR_TOKENS(X)                                                                         \
    X (backgroundPrimary, "Hintergrund", "Basis", 0xff0a0b0eu, 0xff000000u)                                  \
    X (backgroundPanel, "Panel-Fläche", "Basis", 0xff121419u, 0xff0a0a0bu)                                   \
    X (backgroundPanelActive, "Panel aktiv", "Basis", 0xff1a1d24u, 0xff424243u)                              \
    X (borderSubtle, "Rahmen dezent", "Basis", 0xff262c36u, 0xff202024u)                                     \
    X (footerBackground, "Footer", "Basis", 0xff0c0e12u, 0xff020203u)                                        \
    X (buttonIdle, "Button Ruhezustand", "Panels & Buttons", 0xff171a21u, 0xff2f2f30u)                       \
    X (insetBox, "Eingelassene Box", "Panels & Buttons", 0xff0d0f14u, 0xff030304u)                           \
    X (knobBodyTop, "Knob oben", "Panels & Buttons", 0xff2b303bu, 0xff141414u)                               \
    X (knobBodyBottom, "Knob unten", "Panels & Buttons", 0xff131519u, 0xff09090au)                           \
    X (knobRim, "Knob-Rand", "Panels & Buttons", 0xff343b48u, 0xff48484bu)                                   \
    X (faderRail, "Fader-Schiene", "Panels & Buttons", 0xff07080bu, 0xff000000u)                             \
    X (faderCapTop, "Fader-Kappe oben", "Panels & Buttons", 0xff6a7180u, 0xff7b7b7eu)                        \
    X (faderCapBottom, "Fader-Kappe unten", "Panels & Buttons", 0xff363d48u, 0xff3d3d40u)                    \
    X (faderCapGroove, "Fader-Kappe Rille", "Panels & Buttons", 0xff1b1e24u, 0xff141417u)                    \
    X (panelGradientTop, "Panel-Verlauf oben", "Panels & Buttons", 0xff161920u, 0xff282828u)                 \
    X (panelGradientBottom, "Panel-Verlauf unten", "Panels & Buttons", 0xff0e1014u, 0xff080809u)             \
    X (tileIdle, "Status-Kachel", "Panels & Buttons", 0xff161a21u, 0xff1d1d1eu)                              \
    X (tabBarBackground, "Tab-Leiste", "Panels & Buttons", 0xff0d0f14u, 0xff030304u)                         \
    X (tabSeparator, "Tab-Trennstrich", "Panels & Buttons", 0xff232833u, 0xff161618u)                        \
    X (textPrimary, "Text primär", "Text & Akzente", 0xffe9edf3u, 0xffefefefu)                               \
    X (textSecondary, "Text sekundär", "Text & Akzente", 0xff8a94a6u, 0xff8f8f96u)                           \
    X (accentPrimary, "Akzent", "Text & Akzente", 0xff35c8d6u, 0xff00e5ffu)                                  \
    X (accentWarning, "Warnung", "Text & Akzente", 0xffffb020u, 0xffffb020u)                                 \
    X (accentDanger, "Gefahr", "Text & Akzente", 0xffff4b5cu, 0xffff4b5cu)                                   \
    X (statusReady, "READY-Status", "Text & Akzente", 0xff3ddc84u, 0xff3ddc84u)                              \
    X (boostActive, "BOOST aktiv", "Text & Akzente", 0xffff9f2eu, 0xffffa727u)                               \
    X (timeRemainWarm, "Restzeit (warm)", "Text & Akzente", 0xffffd0a0u, 0xfff4d9a7u)                        \
    X (deckA, "Deck A", "Decks & Hotcues", 0xff3fa9f5u, 0xff3fa9f5u)                                         \
    X (deckB, "Deck B", "Decks & Hotcues", 0xffff8a3du, 0xffff0000u)                                         \
    X (deckC, "Deck C", "Decks & Hotcues", 0xff3ddc84u, 0xff3ddc84u)                                         \
    X (deckD, "Deck D", "Decks & Hotcues", 0xffb07cffu, 0xffb07cffu)                                         \
    X (hotcue1, "Hotcue 1", "Decks & Hotcues", 0xffff4b5cu, 0xffff4b5cu)                                     \
    X (hotcue2, "Hotcue 2", "Decks & Hotcues", 0xffff8a3du, 0xffff8a3du)                                     \
    X (hotcue3, "Hotcue 3", "Decks & Hotcues", 0xffffc53du, 0xffffc53du)                                     \
    X (hotcue4, "Hotcue 4", "Decks & Hotcues", 0xff3ddc84u, 0xff3ddc84u)                                     \
    X (hotcue5, "Hotcue 5", "Decks & Hotcues", 0xff35c8d6u, 0xff35c8d6u)                                     \
    X (hotcue6, "Hotcue 6", "Decks & Hotcues", 0xff3fa9f5u, 0xff3fa9f5u)                                     \
    X (hotcue7, "Hotcue 7", "Decks & Hotcues", 0xffb07cffu, 0xffb07cffu)                                     \
    X (hotcue8, "Hotcue 8", "Decks & Hotcues", 0xffff6bd6u, 0xffff6bd6u)                                     \
    X (ringBezelDark, "Jog-Bezel", "Decks & Hotcues", 0xff14161bu, 0xff171718u)                              \
    X (ringTick, "Jog-Skala-Ticks", "Decks & Hotcues", 0xff3a4150u, 0xff59595cu)                             \
    X (discCentre, "Jog-Scheibe Mitte", "Decks & Hotcues", 0xff1a1d24u, 0xff424243u)                         \
    X (discEdge, "Jog-Scheibe Rand", "Decks & Hotcues", 0xff0b0d11u, 0xff020202u)                            \
    X (discRim, "Jog-Scheibe Kante", "Decks & Hotcues", 0xff495161u, 0xff77777au)                            \
    X (waveformLow, "Band Kick/Bass", "Waveforms", 0xffff7a3du, 0xffff7a3du)                                 \
    X (waveformMid, "Band Snare/Mitten", "Waveforms", 0xff3fa9f5u, 0xff3fa9f5u)                              \
    X (waveformHigh, "Band Höhen", "Waveforms", 0xffe8f4ffu, 0xffe8f4ffu)                                    \
    X (waveBackground, "Waveform-Grund", "Waveforms", 0xff04060au, 0xff000000u)                              \
    X (waveRowSeparator, "Zeilen-Trennlinie", "Waveforms", 0xff14181fu, 0xff1c1c1du)                         \
    X (waveCoreTint, "Kernzonen-Tönung", "Waveforms", 0xfff6fbffu, 0xfff7f7f7u)                              \
    X (wavePlayhead, "Playhead", "Waveforms", 0xfff4f8ffu, 0xfff6f6f6u)                                      \
    X (wavePlayheadGlow, "Playhead-Glow", "Waveforms", 0x5c35c8d6u, 0x5c00e5ffu)                             \
    X (gridBeatLine, "Beat-Linie", "Waveforms", 0x73e9edf3u, 0x73efefefu)                                    \
    X (gridDownbeatLine, "Takt-/Downbeat-Linie", "Waveforms", 0xebe9edf3u, 0xebefefefu)                      \
    X (gridDownbeatHead, "Downbeat-Pfeil", "Waveforms", 0xffff4b5cu, 0xffff4b5cu)                            \
    X (gridKickMarker, "Kick-Marker", "Waveforms", 0xc8ffd24bu, 0xc8ffd24bu)                                 \
    X (stripGridMajor, "Taktgitter (Haupt)", "Waveforms", 0x8ce9edf3u, 0x8cefefefu)                          \
    X (stripGridMinor, "Taktgitter (Neben)", "Waveforms", 0x47e9edf3u, 0x47efefefu)                          \
    X (meterLow, "VU-Segment leise", "Mixer & Meter", 0xff3ddc84u, 0xff3ddc84u)                              \
    X (meterMid, "VU-Segment mittel", "Mixer & Meter", 0xffffc53du, 0xffffc53du)                             \
    X (meterHigh, "VU-Segment laut", "Mixer & Meter", 0xffff4b5cu, 0xffff4b5cu)                              \
    X (meterOff, "VU-Segment aus", "Mixer & Meter", 0xff0b0d11u, 0xff020202u)                                \
    X (meterFrame, "Meter-Rahmen", "Mixer & Meter", 0xff1a1f27u, 0xff131316u)                                \
    X (faderTrack, "Fader-Bahn", "Mixer & Meter", 0xff060709u, 0xff000000u)                                  \
    X (tableHeaderBackground, "Tabellen-Header", "Library", 0xff0c0e12u, 0xff020203u)                        \
    X (tableZebra, "Zebra-Streifen", "Library", 0xff161920u, 0xff242425u)                                    \
    X (tableSelection, "Auswahlzeile", "Library", 0xff14545eu, 0xff005761u)                                  \
    X (ratingStarOn, "Rating-Stern (voll)", "Library", 0xfff2b632u, 0xfff2b632u)                             \
    X (ratingStarOff, "Rating-Stern (leer)", "Library", 0xff31363fu, 0xff31363fu)                            \
    X (coverPlaceholder, "Cover-Platzhalter", "Library", 0xff1a1d24u, 0xff424243u)                           \
    X (searchFieldBackground, "Suchfeld", "Library", 0xff0c0e12u, 0xff020203u)                               \
    X (stripeBackground, "Stripe-Grund", "Library", 0xff0a0c10u, 0xff0a0c10u)                                \
    X (stripeLow, "Stripe Bass", "Library", 0xff34cf62u, 0xff34cf62u)                                        \
    X (stripeMid, "Stripe Mitten", "Library", 0xff3467e0u, 0xff3467e0u)                                      \
    X (stripeHigh, "Stripe Höhen", "Library", 0xffeef3ffu, 0xffeef3ffu)

// X (identifier, German label, German group, minimum, maximum, step, default, default theme file)
#define KELVO_THEME_FLOAT_TOKENS(X)                                                                          \
    X (cornerRadius, "Panel-Radius", "Basis", 0.0f, 16.0f, 0.5f, 6.0f, 1.0f)                                 \
    X (buttonCornerRadius, "Button-Radius", "Panels & Buttons", 0.0f, 12.0f, 0.5f, 5.0f, 1.0f)               \
    X (waveCoreHeight, "Kernzone Höhe", "Waveforms", 0.0f, 1.0f, 0.01f, 0.42f, 0.42f)                        \
    X (waveCoreMix, "Kernzone Weißanteil", "Waveforms", 0.0f, 1.0f, 0.01f, 0.55f, 0.55f)                     \
    X (waveSatBase, "Sättigung", "Waveforms", 0.0f, 1.0f, 0.01f, 0.88f, 0.88f)                               \
    X (waveBriBase, "Helligkeit", "Waveforms", 0.0f, 1.0f, 0.01f, 0.48f, 0.48f)                              \
    X (waveHueDrift, "Hue-Drift", "Waveforms", 0.0f, 0.5f, 0.01f, 0.16f, 0.16f)

namespace theme
{
using ColourToken = std::atomic<std::uint32_t>;
using FloatToken = std::atomic<float>;

#define KELVO_DECLARE_COLOUR(id, label, group, def, file) inline ColourToken id{ def };
KELVO_THEME_COLOUR_TOKENS (KELVO_DECLARE_COLOUR)
#undef KELVO_DECLARE_COLOUR

#define KELVO_DECLARE_FLOAT(id, label, group, lo, hi, step, def, file) inline FloatToken id{ def };
KELVO_THEME_FLOAT_TOKENS (KELVO_DECLARE_FLOAT)
#undef KELVO_DECLARE_FLOAT

inline juce::Colour colour (const ColourToken& token)
{
    return juce::Colour (token.load (std::memory_order_relaxed));
}

inline float value (const FloatToken& token)
{
    return token.load (std::memory_order_relaxed);
}

inline void set (ColourToken& token, juce::Colour c)
{
    token.store (c.getARGB(), std::memory_order_relaxed);
}
} // namespace theme

class ThemeManager
{
public:
    static constexpr int builtInThemeCount = 23;
    static constexpr int defaultThemeIndex = 22;
    static constexpr int lowResourceThemeIndex = 10;
    static constexpr const char* defaultThemeResource = "kelvo_2026_ii_kelvotheme";
    static constexpr const char* themeFileExtension = ".kelvotheme";
    static constexpr const char* rootTag = "KelvoTheme";
    // Theme files are a few kilobytes; anything far larger is not one.
    static constexpr juce::int64 maxThemeFileBytes = 1024 * 1024;
    static constexpr const char* renderStyleAttribute = "renderStyle";
    static constexpr int maxRenderStyleDigits = 9;

    struct ColourProperty
    {
        const char* identifier;
        const char* label;
        const char* group;
        theme::ColourToken* value;
        std::uint32_t defaultValue;
    };

    struct FloatProperty
    {
        const char* identifier;
        const char* label;
        const char* group;
        theme::FloatToken* value;
        float minimum, maximum, step, defaultValue;
    };

    struct BuiltInTheme
    {
        const char* name;
        std::uint32_t background, panel, border, text, textDim, accent, warning, danger;
    };

    static const std::vector<ColourProperty>& colourProperties();
    static const std::vector<FloatProperty>& floatProperties();
    static const std::vector<BuiltInTheme>& builtInThemes();

    // All token values at one moment, in table order (floats bit for bit).
    class Snapshot
    {
    public:
        Snapshot();

        void apply() const;
        std::unique_ptr<juce::XmlElement> toXml (const juce::String& name) const;
        static Snapshot fromXml (const juce::XmlElement& root);

        juce::Array<std::uint32_t> colours;
        juce::Array<float> floats;
        // How many colours and numbers fromXml took over from the file (limited ones included).
        int valuesRead = 0;
    };

    // Square root of 0.241 r² + 0.691 g² + 0.068 b², channels in 0..1.
    static double perceivedBrightness (juce::Colour c);
    // Darker on a light theme, brighter on a dark one.
    static juce::Colour lift (juce::Colour c, float amount, bool lightTheme);

    // Resets every token, derives the theme's colours and, for the default theme, applies the
    // embedded theme file. The index is clamped to the built-in themes.
    static void applyBuiltInTheme (int index);
    static int currentBuiltInTheme() noexcept { return currentTheme.load(); }

    // Applies a theme file text; false (nothing changed) for an empty, unparsable or foreign text.
    static bool applyThemeXml (const juce::String& xmlText);
    // Reads a theme file into the snapshot without applying it; false leaves it unchanged. The
    // root's whole-number "renderStyle" (written by the settings window's export) is reported,
    // unclamped, when asked for and present.
    static bool loadThemeFile (const juce::File& file, Snapshot& result,
                               std::optional<int>* renderStyle = nullptr);
    static bool saveTheme (const juce::String& name, const Snapshot& snapshot);
    // The readable theme files of the themes folder with the names they carry, by name; two
    // files may carry one name.
    struct SavedTheme
    {
        juce::String name;
        juce::File file;
    };
    static std::vector<SavedTheme> listSavedThemeFiles();
    static juce::StringArray listSavedThemes();
    static juce::File themesFolder();
    static juce::File themeFile (const juce::String& name);
    static std::unique_ptr<juce::FileChooser> makeThemeFileChooser (const juce::String& title,
                                                                    const juce::File& initial);
    // The current tokens as one-line theme text named "auto" (the "activeColours" setting).
    static juce::String activeColoursText();

    // The colour of a deck: deckB, deckC, deckD for decks 1..3, deckA for 0 and anything else.
    static juce::Colour deckColour (int deck);
    // The German name of a render style; unknown styles are "Modern".
    static juce::String renderStyleName (int style);
    // The name as shown: translated where the name is German, else the name itself.
    static juce::String renderStyleLabel (int style);

private:
    static inline std::atomic<int> currentTheme{ defaultThemeIndex };
};
