/*
 * Splits the command line into whole arguments and turns them into the choices a run starts with.
 * The free functions query that one list, by equality or by prefix, and convert the raw text left
 * after the option. None of them reports an error: a missing switch gives a default, and text
 * without leading digits reads as zero. Which of several repeated switches counts differs between
 * the functions.
 */
#include "app/CommandLine.h"

namespace cmdline
{
Arguments::Arguments (juce::StringArray argumentList) : arguments (std::move (argumentList)) {}

Arguments Arguments::fromText (const juce::String& commandLineText)
{
    return Arguments (juce::StringArray::fromTokens (commandLineText, true));
}

bool Arguments::has (const juce::String& option) const
{
    // "--size=" matches "--size=800x600", but "--install" must be equal, so "--install-status"
    // does not trigger it.
    const bool takesValue = option.endsWithChar ('=');
    for (const auto& argument : arguments)
        if (takesValue ? argument.startsWith (option) : argument == option)
            return true;
    return false;
}

bool Arguments::hasPrefix (const juce::String& prefix) const
{
    for (const auto& argument : arguments)
        if (argument.startsWith (prefix))
            return true;
    return false;
}

juce::String Arguments::lastValue (const juce::String& option) const
{
    // Empty text can mean no match or nothing after the option; has() tells them apart.
    for (int i = arguments.size(); --i >= 0;)
        if (arguments[i].startsWith (option))
            return arguments[i].substring (option.length());
    return {};
}

juce::StringArray Arguments::values (const juce::String& option) const
{
    juce::StringArray result;
    for (const auto& argument : arguments)
        if (argument.startsWith (option))
            result.add (argument.substring (option.length()));
    return result;
}

juce::String pathValue (const juce::String& raw)
{
    return raw.unquoted().trim();
}

int integerValue (const juce::String& raw)
{
    return raw.getIntValue();
}

OneShotMode oneShotMode (const Arguments& args)
{
    // The order of the checks is the precedence: with "--install --uninstall", uninstall wins
    // wherever it stands.
    if (args.has ("--uninstall"))
        return OneShotMode::uninstall;
    if (args.has ("--install-status"))
        return OneShotMode::installStatus;
    if (args.has ("--install"))
        return OneShotMode::install;
    if (args.has ("--gif-probe="))
        return OneShotMode::gifProbe;
    if (args.has ("--automix-benchmark="))
        return OneShotMode::automixBenchmark;
    return OneShotMode::none;
}

bool isSnapshotRun (const Arguments& args)
{
    return args.has ("--snapshot=") || args.has ("--snapshot-set=") || args.has ("--snapshot-settings=");
}

int deckViewOption (const Arguments& args)
{
    const auto values = args.values ("--decks=");
    if (values.isEmpty())
        return 0;
    // The first "--decks=" counts here, unlike the last "--mixertab=".
    return integerValue (values[0]) == 4 ? 4 : 2;
}

int snapshotThemeIndex (const juce::String& raw)
{
    // Clamped, so "99" gives 22 and "abc" gives 0.
    return juce::jlimit (0, maxBuiltInTheme, integerValue (raw));
}

Size snapshotSize (const Arguments& args, Size defaultSize)
{
    auto size = defaultSize;
    for (const auto& value : args.values ("--size="))
    {
        const int separator = value.indexOfIgnoreCase ("x");
        const int width = integerValue (separator < 0 ? value : value.substring (0, separator));
        // Without an "x" the height stays 0 and fails the minimum, so "--size=800" changes
        // nothing.
        const int height = separator < 0 ? 0 : integerValue (value.substring (separator + 1));
        if (width >= minSnapshotWidth && height >= minSnapshotHeight)
            size = { width, height };
    }
    return size;
}

MixerTab mixerTab (const Arguments& args)
{
    const auto values = args.values ("--mixertab=");
    if (values.isEmpty())
        return MixerTab::mixer;
    const auto name = values[values.size() - 1].trim().toLowerCase();
    if (name == "streaming")
        return MixerTab::streaming;
    return name == "vfx" ? MixerTab::vfx : MixerTab::mixer;
}

int settingsPage (const Arguments& args)
{
    // A bare "--page=" gives 0, not the default 16, and the number is not range-checked here.
    return args.has ("--page=") ? integerValue (args.lastValue ("--page=")) : defaultSettingsPage;
}
} // namespace cmdline
