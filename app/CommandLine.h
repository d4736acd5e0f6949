#pragma once

#include <juce_core/juce_core.h>

// The program's switches, read from its argument list. Every check matches whole arguments, so a
// path such as "/m/--nofx/a.gif" never switches anything on.
namespace cmdline
{
inline constexpr int maxBuiltInTheme = 22;
inline constexpr int defaultSettingsPage = 16;
inline constexpr int minSnapshotWidth = 640;
inline constexpr int minSnapshotHeight = 480;

enum class OneShotMode
{
    none,
    uninstall,
    installStatus,
    install,
    gifProbe,
    automixBenchmark
};

class Arguments
{
public:
    Arguments() = default;
    explicit Arguments (juce::StringArray argumentList);

    // Splits the framework's command-line text; quoted parts stay one argument, quotes kept.
    static Arguments fromText (const juce::String& commandLineText);

    // A switch without "=" matches an equal argument; one ending in "=" any argument it starts.
    bool has (const juce::String& option) const;
    // Any argument starting with the text ("--snapshot" covers every snapshot switch).
    bool hasPrefix (const juce::String& prefix) const;

    // Raw text after the option of the last / of every argument it starts.
    juce::String lastValue (const juce::String& option) const;
    juce::StringArray values (const juce::String& option) const;

    const juce::StringArray& list() const noexcept { return arguments; }

private:
    juce::StringArray arguments;
};

// Paths and names: one quote of either kind removed at each end, then trimmed.
juce::String pathValue (const juce::String& raw);
// Decimal text: leading white space, optional sign, digits up to the first other character.
int integerValue (const juce::String& raw);

OneShotMode oneShotMode (const Arguments& args);
bool isSnapshotRun (const Arguments& args);

// "deckView" to store: 4 for "--decks=4", 2 for any other value, 0 without the switch.
int deckViewOption (const Arguments& args);
int snapshotThemeIndex (const juce::String& raw);

// Each "--size=WxH" of at least 640 x 480 replaces the size; smaller ones are ignored.
struct Size
{
    int width = 0;
    int height = 0;
    bool operator== (const Size& other) const { return width == other.width && height == other.height; }
};
Size snapshotSize (const Arguments& args, Size defaultSize);

// Mixer page for "--mixertab=": trimmed and lower-cased, not unquoted, the last one wins.
enum class MixerTab
{
    mixer,
    streaming,
    vfx
};
MixerTab mixerTab (const Arguments& args);

int settingsPage (const Arguments& args);
} // namespace cmdline
