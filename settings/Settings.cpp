// Small functions kept beside the setting values.

#include "settings/Settings.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace settings
{
namespace
{
constexpr int smallScreenMaxWidth = 1920;
constexpr int smallScreenMaxHeight = 1080;
constexpr int smallScreenDeckView = 2;
constexpr int largeScreenDeckView = 4;
constexpr const char* recordingsFolderName = "Kelvo Recordings";
} // namespace

juce::String deckKey (const juce::String& key, int deck)
{
    return key + "Deck" + juce::String (deck + 1);
}

bool isSmallScreen (int width, int height)
{
    return width > 0 && width <= smallScreenMaxWidth && height > 0 && height <= smallScreenMaxHeight;
}

int defaultDeckView (int width, int height)
{
    return isSmallScreen (width, height) ? smallScreenDeckView : largeScreenDeckView;
}

void setStripWindowSeconds (double seconds)
{
    // NaN would pass a plain clamp and reach the strip's drawing maths.
    if (!std::isfinite (seconds))
        seconds = stripWindowSecondsMax;

    stripWindowSeconds.exchange (juce::jlimit (stripWindowSecondsMin, stripWindowSecondsMax, seconds),
                                 std::memory_order_relaxed);
}

juce::File recordingFolder()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (recordDir.isNotEmpty() && juce::File::isAbsolutePath (recordDir))
    {
        const juce::File chosen (recordDir);

        if (chosen.isDirectory() || !chosen.exists())
            return chosen;
    }

    auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    // Without a known music folder the recordings go beside the other user files.
    if (music == juce::File())
        music = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    return music.getChildFile (recordingsFolderName);
}

const juce::Identifier& fkTypeProperty()
{
    static const juce::Identifier id{ "fkType" };
    return id;
}
} // namespace settings
