// libFuzzer target for imported settings files: any bytes go through the bounded settings reader
// and the import's key filter, and what is taken goes through every group loader, as an import
// does. No protected key passes, and the loaded values stay inside their ranges.

#include "core/Utf8.h"
#include "settings/DeckDisplayOptions.h"
#include "settings/JogOptions.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsTransfer.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
void check (bool condition)
{
    if (!condition)
        std::abort();
}

bool within (double v, double lo, double hi)
{
    return std::isfinite (v) && v >= lo && v <= hi;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // A file reaches the reader as text already made safe (broken UTF-8 as U+FFFD).
    const auto text = kelvo::stringFromUtf8 (reinterpret_cast<const char*> (data), size);
    const auto imported = settings::readSettingsImportText (text);
    if (!imported.usable())
    {
        check (imported.values.empty());
        return 0;
    }
    check ((int)imported.values.size() <= settings::maxSettingsKeys);
    for (const auto& [key, value] : imported.values)
        check (!settings::isImportProtectedKey (key));
    for (const auto& key : imported.keptKeys)
        check (settings::isImportProtectedKey (key) && imported.values.count (key) == 0);

    juce::PropertySet props;
    for (const auto& [key, value] : imported.values)
        props.setValue (key, value);
    settings::loadAllGroups (&props);

    check (within (settings::deckWarnSeconds.load(), 5.0, 120.0));
    check (within (settings::transportStartTime.load(), 0.05, 5.0));
    check (within (settings::transportStopTime.load(), 0.05, 8.0));
    for (int d = 0; d < settings::deckCount; ++d)
    {
        const auto& fx = settings::jogFx (d);
        check (fx.displayType.load() >= 0 && fx.displayType.load() <= 1);
        check (fx.effect.load() >= 0 && fx.effect.load() <= 8);
        check (within (fx.speed.load(), 0.25, 3.0));
        check (fx.gradientCount.load() >= 1 && fx.gradientCount.load() <= settings::jogFxGradientColourCount);
        const auto& visual = deckdispopts::jogVisualOptions (d);
        check (visual.audioView.load() >= 0 && visual.audioView.load() <= 6);
        check (visual.layerCount.load() >= 2 && visual.layerCount.load() <= 6);
        check (within (visual.opacity.load(), 0.1, 1.0));
        check (within (visual.angleDegrees.load(), -180.0, 180.0));
        check (within (deckdispopts::jogOptions (d).bpm.size.load(), deckdispopts::elemSizeMin,
                       deckdispopts::elemSizeMax));
        const auto& ring = settings::jogRingText (d);
        check (ring.text.length() <= settings::ringTextMaxLength);
        check (ring.font.length() <= settings::ringFontNameMaxLength);
        check (within (ring.size.load(), 0.3, 3.0));
    }

    // Written back and read again, the values stay where they are.
    juce::PropertySet written;
    settings::saveAllGroups (&written);
    const double warn = settings::deckWarnSeconds.load();
    const auto ringText = settings::jogRingText (2).text;
    settings::loadAllGroups (&written);
    check (settings::deckWarnSeconds.load() == warn);
    check (settings::jogRingText (2).text == ringText);
    return 0;
}
