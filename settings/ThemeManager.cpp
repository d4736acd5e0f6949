/*
 * Fills the process-wide theme tokens from a built-in row of eight colours or from theme XML, and
 * turns them back into XML for saving. Snapshot is the step between the two: constructing one
 * copies the current tokens, fromXml lays the values it reads over that copy, and apply stores the
 * result. Snapshots and the two property tables are matched by position, so both must keep the
 * same order. loadThemeFile only fills a snapshot and leaves applying it to the caller, while
 * applyBuiltInTheme and applyThemeXml change the tokens at once and belong on the message thread.
 */
#include "settings/ThemeManager.h"

#include "settings/DataFolder.h"
#include "settings/EmbeddedResources.h"
#include "settings/Localisation.h"
#include "settings/SettingsFileReader.h"

#include "core/RegularFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// Compared with perceivedBrightness of the background. For a grey that is simply its level: 0xcf
// of Minimal Light gives about 0.81 and counts as light, 0x1b of Minimal Dark gives about 0.11 and
// counts as dark.
constexpr double lightThemeBrightness = 0.55;
constexpr std::uint32_t boostBlendColour = 0xffff9f2eu;
// The alpha values run from 0 to 255: 0x5c is about 36 % opaque, 0x73 45 %, 0xeb 92 %, 0x8c 55 %
// and 0x47 28 %.
constexpr juce::uint8 playheadGlowAlpha = 0x5c;
constexpr juce::uint8 beatLineAlpha = 0x73;
constexpr juce::uint8 downbeatLineAlpha = 0xeb;
constexpr juce::uint8 gridMajorAlpha = 0x8c;
constexpr juce::uint8 gridMinorAlpha = 0x47;

// Needed before deriveTokens, which sets no float and leaves out some colours, the deck colours
// among them; without the reset those would stay as the previous theme left them. Relaxed order is
// enough for each single value, but a reader on another thread can see a mix of old and new tokens
// while a theme changes.
void resetTokens()
{
    for (auto& p : ThemeManager::colourProperties())
        p.value->store (p.defaultValue, std::memory_order_relaxed);
    for (auto& p : ThemeManager::floatProperties())
        p.value->store (p.defaultValue, std::memory_order_relaxed);
}

void deriveTokens (const ThemeManager::BuiltInTheme& row)
{
    using juce::Colour;
    // The one-letter names follow the columns of the built-in table; every token set below comes
    // from these eight colours, with white and the boost orange mixed in at a few places.
    const Colour b (row.background), p (row.panel), r (row.border), t (row.text), d (row.textDim),
        a (row.accent), w (row.warning), x (row.danger);
    const Colour white (0xffffffffu);
    // Decided once from the background alone, so all tokens of a theme agree on whether it is
    // light or dark.
    const bool light = ThemeManager::perceivedBrightness (b) > lightThemeBrightness;
    auto lift = [light] (Colour c, float amount) { return ThemeManager::lift (c, amount, light); };
    // The first argument is the one for dark themes, the second the one for light themes; swapping
    // them compiles and goes unnoticed until the other kind of theme is chosen.
    auto pick = [light] (Colour dark, Colour bright) { return light ? bright : dark; };

    theme::set (theme::backgroundPrimary, b);
    theme::set (theme::backgroundPanel, p);
    theme::set (theme::backgroundPanelActive, lift (p, 0.3f));
    theme::set (theme::borderSubtle, r);
    // interpolatedWith moves towards its argument: 0.3 keeps 70 % of the background and takes 30 %
    // of the panel. For Kel Cyan the red channel goes from 10 towards 18 and ends at about 12.
    theme::set (theme::footerBackground, pick (b.interpolatedWith (p, 0.3f), b.darker (0.05f)));
    theme::set (theme::buttonIdle, lift (p, 0.18f));
    theme::set (theme::insetBox, pick (b.interpolatedWith (p, 0.4f), b.darker (0.08f)));
    theme::set (theme::knobBodyTop, pick (p.brighter (0.85f), p.darker (0.1f)));
    theme::set (theme::knobBodyBottom, pick (p.darker (0.1f), p.darker (0.05f)));
    theme::set (theme::knobRim, lift (r, 0.22f));
    theme::set (theme::faderRail, pick (b.darker (0.35f), b.darker (0.18f)));
    theme::set (theme::faderCapTop, lift (r, 0.7f));
    theme::set (theme::faderCapBottom, lift (r, 0.15f));
    theme::set (theme::faderCapGroove, r.darker (0.55f));
    theme::set (theme::panelGradientTop, lift (p, 0.14f));
    // The gradient turns round with the kind of theme: dark themes run from a brighter top to a
    // darker bottom, light themes from a darker top to a brighter bottom.
    theme::set (theme::panelGradientBottom, pick (p.darker (0.18f), p.brighter (0.06f)));
    theme::set (theme::tileIdle, pick (b.interpolatedWith (p, 0.75f).brighter (0.1f), p.darker (0.05f)));
    theme::set (theme::tabBarBackground, pick (b.interpolatedWith (p, 0.4f), b.darker (0.06f)));
    theme::set (theme::tabSeparator, p.interpolatedWith (r, 0.55f));
    theme::set (theme::textPrimary, t);
    theme::set (theme::textSecondary, d);
    theme::set (theme::accentPrimary, a);
    theme::set (theme::accentWarning, w);
    theme::set (theme::accentDanger, x);
    // Half warning colour, half fixed orange, so the boost follows the theme but keeps a warm
    // share even where the warning is cyan, as in Synthwave.
    theme::set (theme::boostActive, w.interpolatedWith (Colour (boostBlendColour), 0.5f));
    theme::set (theme::timeRemainWarm, t.interpolatedWith (w, 0.35f));
    theme::set (theme::ringBezelDark, lift (p, 0.06f));
    theme::set (theme::ringTick, lift (r, 0.35f));
    theme::set (theme::discCentre, lift (p, 0.3f));
    theme::set (theme::discEdge, pick (b.interpolatedWith (p, 0.25f), b.darker (0.06f)));
    theme::set (theme::discRim, lift (r, 0.65f));
    theme::set (theme::waveBackground, pick (b.darker (0.45f), b.darker (0.12f)));
    theme::set (theme::waveRowSeparator, lift (p, 0.08f));
    // On a dark theme the text colour moves 55 % towards white; on a light theme the text is dark
    // already and is used unchanged, since moving it to white would lose the contrast.
    theme::set (theme::waveCoreTint, pick (t.interpolatedWith (white, 0.55f), t));
    theme::set (theme::wavePlayhead, pick (t.interpolatedWith (white, 0.45f), t));
    // withAlpha replaces the alpha and keeps red, green and blue, so the glow and the grid lines
    // below follow the accent and text colours of the theme.
    theme::set (theme::wavePlayheadGlow, a.withAlpha (playheadGlowAlpha));
    theme::set (theme::gridBeatLine, t.withAlpha (beatLineAlpha));
    theme::set (theme::gridDownbeatLine, t.withAlpha (downbeatLineAlpha));
    theme::set (theme::gridDownbeatHead, x);
    theme::set (theme::stripGridMajor, t.withAlpha (gridMajorAlpha));
    theme::set (theme::stripGridMinor, t.withAlpha (gridMinorAlpha));
    theme::set (theme::meterOff, pick (b.interpolatedWith (p, 0.25f), b.darker (0.14f)));
    theme::set (theme::meterFrame, p.interpolatedWith (r, 0.45f));
    theme::set (theme::faderTrack, pick (b.darker (0.5f), b.darker (0.2f)));
    theme::set (theme::tableHeaderBackground, pick (b.interpolatedWith (p, 0.3f), b.darker (0.06f)));
    theme::set (theme::tableZebra, lift (p, 0.12f));
    // Moves 62 % of the way to the background, which leaves 38 % of the accent in the selected
    // row.
    theme::set (theme::tableSelection, a.interpolatedWith (b, 0.62f));
    theme::set (theme::coverPlaceholder, lift (p, 0.3f));
    theme::set (theme::searchFieldBackground, pick (b.interpolatedWith (p, 0.3f), b.darker (0.06f)));
}

// Strict number: the whole trimmed text must be a number.
bool parseNumber (const juce::String& text, double& result)
{
    auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return false;
    auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    result = std::strtod (utf8.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12abc" leaves end on the "a" and is
    // refused. It does accept "nan" and "inf", which is why fromXml checks for finite values as
    // well.
    return end != nullptr && *end == 0;
}

// A colour as the theme files write it: one to eight hex digits, nothing else.
bool parseArgb (const juce::String& text, std::uint32_t& result)
{
    constexpr int maxDigits = 8;
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || trimmed.length() > maxDigits || !trimmed.containsOnly ("0123456789abcdefABCDEF"))
        return false;
    // Fewer than eight digits must be accepted because toXml writes no leading zeros. Missing
    // digits count as zeros at the front, so "ff0000" means alpha 0 with full red, not an opaque
    // red.
    result = (std::uint32_t)trimmed.getHexValue32();
    return true;
}

std::unique_ptr<juce::XmlElement> parseThemeText (const juce::String& text)
{
    // The root tag is checked as well: well-formed XML of another kind would otherwise pass as a
    // theme that changes nothing.
    auto xml = settings::parseXmlBounded (text);
    if (xml == nullptr || !xml->hasTagName (ThemeManager::rootTag))
        return nullptr;
    return xml;
}

// Only a regular file of a bounded size: the theme list reads every file of the themes folder,
// where a FIFO would block and a link to a device would be read without end.
std::unique_ptr<juce::XmlElement> parseThemeFile (const juce::File& file)
{
    auto problem = kelvo::FileReadProblem::none;
    const auto text = kelvo::readRegularTextFile (file, ThemeManager::maxThemeFileBytes, &problem);
    if (!text)
    {
        // A missing file gives null without a log line; the other read problems are logged with
        // the path.
        if (problem != kelvo::FileReadProblem::missing)
            juce::Logger::writeToLog ("ThemeManager: Theme-Datei " +
                                      kelvo::describeFileReadProblem (problem) +
                                      ", ignoriert: " + file.getFullPathName());
        return nullptr;
    }
    return parseThemeText (*text);
}
} // namespace

const std::vector<ThemeManager::ColourProperty>& ThemeManager::colourProperties()
{
// The identifier string and the address come from the same macro argument, so the name in the XML
// and the token it belongs to cannot drift apart. The order of the token list becomes the index
// used by Snapshot.
#define KELVO_COLOUR_ROW(id, label, group, def, file) ColourProperty{ #id, label, group, &theme::id, def },
    static const std::vector<ColourProperty> table{ KELVO_THEME_COLOUR_TOKENS (KELVO_COLOUR_ROW) };
#undef KELVO_COLOUR_ROW
    return table;
}

const std::vector<ThemeManager::FloatProperty>& ThemeManager::floatProperties()
{
// Built like the colour table. lo and hi are the bounds fromXml clamps to, def is what resetTokens
// stores.
#define KELVO_FLOAT_ROW(id, label, group, lo, hi, step, def, file)                                           \
    FloatProperty{ #id, label, group, &theme::id, lo, hi, step, def },
    static const std::vector<FloatProperty> table{ KELVO_THEME_FLOAT_TOKENS (KELVO_FLOAT_ROW) };
#undef KELVO_FLOAT_ROW
    return table;
}

// Columns: name, background, panel, border, text, dimmed text, accent, warning, danger, each
// colour as ARGB. A theme is known by its row number, which applyBuiltInTheme takes and
// currentTheme holds, so inserting or moving a row changes which theme an index means.
const std::vector<ThemeManager::BuiltInTheme>& ThemeManager::builtInThemes()
{
    // clang-format off
    static const std::vector<BuiltInTheme> table {
        { "Kel Cyan",      0xff0a0b0e, 0xff121419, 0xff262c36, 0xffe9edf3, 0xff8a94a6, 0xff35c8d6, 0xffffb020, 0xffff4b5c },
        { "Midnight Blue", 0xff070a12, 0xff0e1422, 0xff223050, 0xffe6ecfa, 0xff7e8db0, 0xff4d8dff, 0xffffb020, 0xffff4b5c },
        { "Carbon",        0xff0b0b0c, 0xff141416, 0xff2a2a2e, 0xffececec, 0xff909098, 0xffffb020, 0xffff8a3d, 0xffff4b5c },
        { "Blood",         0xff0c0709, 0xff160d11, 0xff3a2129, 0xfff2e8ea, 0xffa08890, 0xffff3355, 0xffffb020, 0xffff7a3d },
        { "Emerald",       0xff06100c, 0xff0d1a14, 0xff1f3a2e, 0xffe8f5ee, 0xff84a695, 0xff2fe08a, 0xffffc53d, 0xffff4b5c },
        { "Violet Haze",   0xff0b0812, 0xff150f22, 0xff2e2350, 0xffece8f7, 0xff948aae, 0xff9d6bff, 0xffffb020, 0xffff4b5c },
        { "Sunset",        0xff100a08, 0xff1a120e, 0xff3a2a20, 0xfff5ede8, 0xffa89484, 0xffff7a3d, 0xffffc53d, 0xffff4b5c },
        { "Steel",         0xff0a0d10, 0xff12171c, 0xff26303a, 0xffe9eef3, 0xff8a97a6, 0xff7fb2d9, 0xffffb020, 0xffff4b5c },
        { "Synthwave",     0xff0d0716, 0xff170d26, 0xff35204e, 0xfff4e9fa, 0xffa086b8, 0xffff4bd8, 0xff35c8d6, 0xffff4b5c },
        { "Arctic",        0xff080c10, 0xff0f151b, 0xff23303c, 0xffeef5fa, 0xff8fa3b3, 0xff6fe3ff, 0xffffb020, 0xffff4b5c },
        { "Vivid Black",   0xff000000, 0xff0a0a0b, 0xff202024, 0xffefefef, 0xff8f8f96, 0xff00e5ff, 0xffffb020, 0xffff4b5c },
        { "Black Red",     0xff000000, 0xff0a0a0b, 0xff202024, 0xffefefef, 0xff8f8f96, 0xffff1744, 0xffffb020, 0xffff8a3d },
        { "Black Lime",    0xff000000, 0xff0a0a0b, 0xff202024, 0xffefefef, 0xff8f8f96, 0xff76ff03, 0xffffc400, 0xffff4b5c },
        { "Black Royal",   0xff000000, 0xff0a0a0b, 0xff202024, 0xffefefef, 0xff8f8f96, 0xff2979ff, 0xffffb020, 0xffff4b5c },
        { "Black Magenta", 0xff000000, 0xff0a0a0b, 0xff202024, 0xffefefef, 0xff8f8f96, 0xffff2ee6, 0xff00e5ff, 0xffff4b5c },
        { "Black Amber",   0xff030303, 0xff0c0c0d, 0xff222226, 0xffefefef, 0xff8f8f96, 0xffffc400, 0xffff6d00, 0xffff4b5c },
        { "Black Orange",  0xff030303, 0xff0c0c0d, 0xff222226, 0xffefefef, 0xff8f8f96, 0xffff6d00, 0xffffc400, 0xffff1744 },
        { "Mono",          0xff050505, 0xff0e0e0f, 0xff26262a, 0xfff2f2f2, 0xff9a9a9a, 0xffe0e0e0, 0xffbdbdbd, 0xffff4b5c },
        { "Black Violet",  0xff030304, 0xff0c0c0e, 0xff222228, 0xffefefef, 0xff8f8f96, 0xff8c4dff, 0xffffb020, 0xffff4b5c },
        { "Black Mint",    0xff030404, 0xff0c0d0d, 0xff222626, 0xffefefef, 0xff8f8f96, 0xff1de9b6, 0xffffc400, 0xffff4b5c },
        { "Minimal Dark",  0xff1b1b1b, 0xff232323, 0xff3a3a3a, 0xffdcdcdc, 0xff8c8c8c, 0xff5aa0d6, 0xffd9a441, 0xffd76a6a },
        { "Minimal Light", 0xffcfcfcf, 0xffc1c1c1, 0xff9a9a9a, 0xff232323, 0xff5f5f5f, 0xff2f6fa8, 0xff9a6a1a, 0xffb23b3b },
        { "Kelvo 2026 II", 0xff000000, 0xff0a0a0b, 0xff202024, 0xffefefef, 0xff8f8f96, 0xff00e5ff, 0xffffb020, 0xffff4b5c },
    };
    // clang-format on
    jassert ((int)table.size() == builtInThemeCount);
    // applyBuiltInTheme clamps its index to builtInThemeCount and not to the size of the table, so
    // a row added or removed needs the constant changed with it; the assertion only fires in debug
    // builds.
    return table;
}

// Appends in table order, which gives each value the index that apply, toXml and fromXml use to
// find its token again.
ThemeManager::Snapshot::Snapshot()
{
    for (auto& p : colourProperties())
        colours.add (p.value->load (std::memory_order_relaxed));
    for (auto& p : floatProperties())
        floats.add (p.value->load (std::memory_order_relaxed));
}

void ThemeManager::Snapshot::apply() const
{
    auto& colourTable = colourProperties();
    // Bounded by both sizes: a snapshot shorter than the table leaves the remaining tokens as they
    // are.
    for (int i = 0; i < (int)colourTable.size() && i < colours.size(); ++i)
        colourTable[(size_t)i].value->store (colours[i], std::memory_order_relaxed);

    auto& floatTable = floatProperties();
    for (int i = 0; i < (int)floatTable.size() && i < floats.size(); ++i)
        floatTable[(size_t)i].value->store (floats[i], std::memory_order_relaxed);
}

std::unique_ptr<juce::XmlElement> ThemeManager::Snapshot::toXml (const juce::String& name) const
{
    auto root = std::make_unique<juce::XmlElement> (rootTag);
    root->setAttribute ("name", name);
    root->setAttribute ("version", "1");

    auto& colourTable = colourProperties();
    for (int i = 0; i < (int)colourTable.size() && i < colours.size(); ++i)
    {
        auto* e = root->createNewChildElement ("Colour");
        e->setAttribute ("name", colourTable[(size_t)i].identifier);
        // Written without prefix, as parseArgb expects: 0xff35c8d6 becomes "ff35c8d6".
        e->setAttribute ("argb", juce::String::toHexString ((int)colours[i]));
    }

    auto& floatTable = floatProperties();
    for (int i = 0; i < (int)floatTable.size() && i < floats.size(); ++i)
    {
        auto* e = root->createNewChildElement ("Float");
        e->setAttribute ("name", floatTable[(size_t)i].identifier);
        e->setAttribute ("value", (double)floats[i]);
    }
    return root;
}

ThemeManager::Snapshot ThemeManager::Snapshot::fromXml (const juce::XmlElement& root)
{
    // Starts as a copy of the tokens in force, so a theme that names only a few of them leaves the
    // others unchanged. The result therefore depends on what was applied before. Unknown tags and
    // names are skipped, and when a name occurs twice the later readable value stays.
    Snapshot snapshot;
    auto& colourTable = colourProperties();
    auto& floatTable = floatProperties();
    int corrected = 0;

    for (auto* e : root.getChildIterator())
    {
        const auto name = e->getStringAttribute ("name");

        if (e->hasTagName ("Colour"))
        {
            for (size_t i = 0; i < colourTable.size(); ++i)
            {
                if (name == colourTable[i].identifier)
                {
                    // A missing or garbled colour keeps the token's colour rather than turning it
                    // transparent.
                    std::uint32_t value = 0;
                    if (parseArgb (e->getStringAttribute ("argb"), value))
                    {
                        snapshot.colours.set ((int)i, value);
                        ++snapshot.valuesRead;
                    }
                    else
                        ++corrected;
                    break;
                }
            }
        }
        else if (e->hasTagName ("Float"))
        {
            for (size_t i = 0; i < floatTable.size(); ++i)
            {
                const auto& p = floatTable[i];
                if (name != p.identifier)
                    continue;

                // A Float without the attribute goes back to the token's default, unlike a garbled
                // one, which keeps the value in force. It counts neither as read nor as corrected.
                if (!e->hasAttribute ("value"))
                {
                    snapshot.floats.set ((int)i, p.defaultValue);
                    break;
                }

                // Painters divide and size by these values: text, NaN and values outside what
                // the settings page offers are not taken over as they are.
                double v = 0.0;
                if (!parseNumber (e->getStringAttribute ("value"), v) || !std::isfinite (v))
                {
                    ++corrected;
                    break;
                }
                // A number out of range is still used after clamping: with bounds of 0 and 1 a
                // value of 3 becomes 1, and counts both as corrected and as read.
                if (v < p.minimum || v > p.maximum)
                {
                    ++corrected;
                    v = juce::jlimit ((double)p.minimum, (double)p.maximum, v);
                }
                snapshot.floats.set ((int)i, (float)v);
                ++snapshot.valuesRead;
                break;
            }
        }
    }

    // One line with the total for the whole theme, so a badly damaged file does not fill the log.
    if (corrected > 0)
        juce::Logger::writeToLog (
            juce::String::fromUTF8 (
                "ThemeManager: ung\xc3\xbcltige Werte im Theme ignoriert oder begrenzt: ") +
            juce::String (corrected));
    return snapshot;
}

// Weighted root mean square of the channels. The weights add up to 1, so the result stays between
// 0 for black and 1 for white. Green weighs most: pure green gives about 0.83, pure blue only
// about 0.26.
double ThemeManager::perceivedBrightness (juce::Colour c)
{
    const double r = c.getRed() / 255.0, g = c.getGreen() / 255.0, b = c.getBlue() / 255.0;
    return std::sqrt (0.241 * r * r + 0.691 * g * g + 0.068 * b * b);
}

// Moves a colour away from the theme's background, whichever side that is. With an amount of 0.3 a
// channel of 18 rises to about 72 on a dark theme, and one of 193 falls to about 148 on a light
// one; 0 changes nothing.
juce::Colour ThemeManager::lift (juce::Colour c, float amount, bool lightTheme)
{
    return lightTheme ? c.darker (amount) : c.brighter (amount);
}

void ThemeManager::applyBuiltInTheme (int index)
{
    JUCE_ASSERT_MESSAGE_THREAD
    index = juce::jlimit (0, builtInThemeCount - 1, index);
    // The order matters: defaults first, then the derived colours over them, and for the default
    // theme its embedded XML on top. fromXml copies the tokens in force, so the derived colours
    // must be stored before it runs.
    resetTokens();
    deriveTokens (builtInThemes()[(size_t)index]);

    if (index == defaultThemeIndex)
    {
        // When the resource is absent, empty or does not parse, the theme stays as derived from
        // its table row.
        int size = 0;
        if (auto* data = findEmbeddedResource (defaultThemeResource, size); data != nullptr && size > 0)
            if (auto xml = parseThemeText (juce::String::fromUTF8 (data, size)))
                Snapshot::fromXml (*xml).apply();
    }
    // Stores the index after clamping: with the 23 rows above, a request for 99 applies and
    // records 22.
    currentTheme.store (index);
}

// True means that the text was a theme, not that a value was taken from it. currentTheme keeps its
// index, and tokens the text does not name keep their values.
bool ThemeManager::applyThemeXml (const juce::String& xmlText)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (xmlText.isEmpty())
        return false;
    // The limit for theme files, counted in UTF-8 bytes because the character count can be
    // smaller.
    if ((juce::int64)xmlText.getNumBytesAsUTF8() > maxThemeFileBytes)
    {
        juce::Logger::writeToLog (
            juce::String::fromUTF8 ("ThemeManager: Theme-Text zu gro\xc3\x9f, ignoriert"));
        return false;
    }
    auto xml = parseThemeText (xmlText);
    if (xml == nullptr)
        return false;
    Snapshot::fromXml (*xml).apply();
    return true;
}

// On failure result and renderStyle are left untouched. On success result also holds the tokens in
// force for whatever the file leaves out, so it should be applied before the theme changes again.
bool ThemeManager::loadThemeFile (const juce::File& file, Snapshot& result, std::optional<int>* renderStyle)
{
    auto xml = parseThemeFile (file);
    if (xml == nullptr)
        return false;
    result = Snapshot::fromXml (*xml);
    if (renderStyle != nullptr)
    {
        // Cleared first, so that an empty optional tells the caller that the file has no usable
        // render style and an old value does not survive.
        renderStyle->reset();
        const auto text = xml->getStringAttribute (renderStyleAttribute).trim();
        if (text.isNotEmpty())
        {
            // Whole numbers only; the caller clamps them.
            const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;
            if (digits.isNotEmpty() && digits.length() <= maxRenderStyleDigits &&
                digits.containsOnly ("0123456789"))
                *renderStyle = text.getIntValue();
            else
                juce::Logger::writeToLog ("ThemeManager: renderStyle im Theme ist keine Zahl, ignoriert");
        }
    }
    return true;
}

// The trimmed name goes into the XML and also gives the file name, so saving under an existing
// name replaces that theme. False covers an empty name, a themes folder that cannot be made and a
// failed write.
bool ThemeManager::saveTheme (const juce::String& name, const Snapshot& snapshot)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return false;
    const auto folder = themesFolder();
    if (!folder.createDirectory().wasOk() || !folder.isDirectory())
        return false;
    // writeTo goes through a temporary file and renames it over the target.
    return snapshot.toXml (trimmed)->writeTo (themeFile (trimmed));
}

// Opens and parses each matching file directly in the themes folder, without subfolders, so its
// cost grows with their number and size. Files that are no theme are left out.
std::vector<ThemeManager::SavedTheme> ThemeManager::listSavedThemeFiles()
{
    std::vector<SavedTheme> themes;
    const auto files =
        themesFolder().findChildFiles (juce::File::findFiles, false, juce::String ("*") + themeFileExtension);
    for (const auto& file : files)
    {
        auto xml = parseThemeFile (file);
        if (xml == nullptr)
            continue;
        // The name inside the file wins over the file name, so a renamed file keeps its theme name
        // in the list.
        const auto name = xml->hasAttribute ("name") ? xml->getStringAttribute ("name")
                                                     : file.getFileNameWithoutExtension();
        themes.push_back ({ name, file });
    }
    std::sort (themes.begin(), themes.end(),
               [] (const SavedTheme& a, const SavedTheme& b)
               {
                   // Natural order puts "Theme 2" before "Theme 10". Equal names are ordered by
                   // file name, which keeps the list the same whatever order the folder scan
                   // returns.
                   if (const int order = a.name.compareNatural (b.name); order != 0)
                       return order < 0;
                   return a.file.getFileName() < b.file.getFileName();
               });
    return themes;
}

// Two files with the same theme name give one entry here, so positions in this list need not match
// those of listSavedThemeFiles.
juce::StringArray ThemeManager::listSavedThemes()
{
    juce::StringArray names;
    for (const auto& theme : listSavedThemeFiles())
        names.addIfNotAlreadyThere (theme.name);
    return names;
}

juce::File ThemeManager::themesFolder()
{
    return settings::kelvoDataFolder().getChildFile ("themes");
}

juce::File ThemeManager::themeFile (const juce::String& name)
{
    // Characters a file name cannot hold are dropped: "A/B" is stored as "AB" plus the extension,
    // while the XML keeps the name as typed.
    return themesFolder().getChildFile (juce::File::createLegalFileName (name.trim()) + themeFileExtension);
}

std::unique_ptr<juce::FileChooser> ThemeManager::makeThemeFileChooser (const juce::String& title,
                                                                       const juce::File& initial)
{
    return std::make_unique<juce::FileChooser> (title, initial, juce::String ("*") + themeFileExtension);
}

// Holds the floats as well as the colours, as one line without the XML header. applyThemeXml can
// read it back; "auto" only fills the name attribute, which it ignores.
juce::String ThemeManager::activeColoursText()
{
    return Snapshot().toXml ("auto")->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// Decks count from 0; 0 and numbers outside 1 to 3 get the colour of deck A.
juce::Colour ThemeManager::deckColour (int deck)
{
    switch (deck)
    {
    case 1:
        return theme::colour (theme::deckB);
    case 2:
        return theme::colour (theme::deckC);
    case 3:
        return theme::colour (theme::deckD);
    default:
        return theme::colour (theme::deckA);
    }
}

// 0 and unknown numbers are named "Modern", so a style outside the list still has a name to show.
juce::String ThemeManager::renderStyleName (int style)
{
    switch (style)
    {
    case 1:
        return juce::String::fromUTF8 ("Retro / Klassik 3D");
    case 2:
        return juce::String::fromUTF8 ("Flat / Minimal");
    case 3:
        return juce::String::fromUTF8 ("Hardware / Konsole");
    case 4:
        return juce::String::fromUTF8 ("LCD-Anzeige");
    case 5:
        return juce::String::fromUTF8 ("Minimal (schwache PCs)");
    default:
        return juce::String::fromUTF8 ("Modern");
    }
}

juce::String ThemeManager::renderStyleLabel (int style)
{
    // The names listed in the run-time texts; the English ones have no table entry.
    const auto name = renderStyleName (style);
    return Localisation::instance().translateOr (name, name);
}
