#include "settings/SettingsStore.h"

#include "settings/DeckDisplayOptions.h"
#include "settings/JogOptions.h"

#include <juce_events/juce_events.h>

namespace settings
{
namespace
{
const GroupSpec& group (const char* name)
{
    for (const auto& g : plainGroups())
        if (juce::String (g.name) == name)
            return g;

    jassertfalse;
    return plainGroups().front();
}
} // namespace

void saveBuiltInDefaults (juce::PropertySet* props)
{
    if (props == nullptr)
        return;

    const auto builtIns = [props] (const char* name) { group (name).saveBuiltIns (*props); };

    saveJogFxBuiltIns (props);
    builtIns ("deckWarnSeconds");
    builtIns ("syncOffBehaviour");
    saveJogRingTextBuiltIns (props);
    builtIns ("meters");
    builtIns ("knobs");
    builtIns ("mixerKnobDetent");
    builtIns ("padStemColours");
    builtIns ("automix");
    deckdispopts::saveAllBuiltIns (props);
    builtIns ("stems");
    builtIns ("transport");
    builtIns ("waveClick");
    builtIns ("phaseAlign");
    builtIns ("zoom");
    builtIns ("recording");
    builtIns ("render");
    builtIns ("libraryOverlay");
    builtIns ("analysisQuality");
}

void loadAllGroups (juce::PropertySet* props)
{
    if (props == nullptr)
        return;

    loadJogFx (props);
    loadDeckWarnSeconds (props);
    loadSyncOffBehaviour (props);
    loadJogRingText (props);
    loadMeters (props);
    loadKnobs (props);
    loadMixerKnobDetent (props);
    loadPadStemColours (props);
    loadLibraryOverlay (props);
    loadAutomix (props);
    deckdispopts::loadAll (props);
    loadStems (props);
    loadAnalysisQuality (props);
    loadTransport (props);
    loadWaveClick (props);
    loadPhaseAlign (props);
    loadZoom (props);
    loadRecording (props);
    loadRender (props);
}

void saveAllGroups (juce::PropertySet* props)
{
    if (props == nullptr)
        return;

    saveJogFx (props);
    saveJogRingText (props);
    deckdispopts::saveAll (props);
    for (const auto& g : plainGroups())
        if (g.save != nullptr)
            g.save (props);
}

void groupEdited (std::atomic<int>* revision, const std::function<void()>& hook)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (revision != nullptr)
        revision->fetch_add (1, std::memory_order_relaxed);

    // An edit made while no hook is installed stays in the value but is not saved.
    if (hook)
        hook();
}
} // namespace settings
