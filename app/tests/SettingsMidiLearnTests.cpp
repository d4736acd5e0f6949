// MIDI learn in the running program's settings window: LEARN on deck 1's play row, a note on
// from another thread (the way a device's input arrives), the row, the settings file and the
// deck that the next note on starts, the delete, and the two-deck layout.

#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "audio/AudioEngine.h"
#include "audio/tests/ToneTrack.h"
#include "controllers/midi/MidiMapper.h"
#include "settings/Localisation.h"
#include "testing/TestAudioDevice.h"
#include "ui/controllers/MidiLearnComponent.h"
#include "ui/settings/SettingsPanel.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
constexpr int waitMs = 20000;

bool waitFor (const std::function<bool()>& predicate, int timeoutMs = waitMs)
{
    return kelvotest::runMessageLoopUntil (predicate, timeoutMs);
}

AnalysisEngine::Result quickAnalysis (juce::AudioFormatManager&, const juce::File&,
                                      const AnalysisEngine::CancelCallback&,
                                      const AnalysisEngine::ProgressCallback&)
{
    AnalysisEngine::Result result;
    result.ok = true;
    result.bpm = 120.0;
    return result;
}

// A message from a device, delivered on a thread of its own as the MIDI input does.
void fromDevice (MidiMapper& mapper, const juce::MidiMessage& message)
{
    std::thread ([&mapper, message] { mapper.handleMidiFromDevice ("Learn Pad", message); }).join();
}

class SettingsMidiLearn : public ::testing::Test
{
protected:
    void TearDown() override
    {
        main.reset();
        Localisation::instance().setLanguage (0);
    }

    apptest::SettingsFolder settings{ "settings-midi-learn" };
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (SettingsMidiLearn, LearnedNoteIsShownStoredPlaysDeckOneAndIsDeleted)
{
    MainComponent::Options options;
    options.analyser = &quickAnalysis;
    main = std::make_unique<MainComponent> (settings.get(), std::move (options));
    ASSERT_TRUE (waitFor ([&] { return main->isLibraryReady(); }));
    auto* device = kelvotest::openTestDevice (main->getAudioEngine()->getDeviceManager(), {});
    ASSERT_NE (device, nullptr);
    auto& engine = *main->getAudioEngine();
    engine.getDeck (0).installTrack (kelvotest::makeToneTrack (30.0, 440.0, 0.5f, 44100.0));
    device->process();

    main->openSettingsWindow (SettingsPanel::midiPage);
    ASSERT_TRUE (waitFor ([&] { return main->getSettingsPanel() != nullptr; }));
    auto* page = main->getSettingsPanel()->getMidiLearn();
    ASSERT_NE (page, nullptr);
    ASSERT_TRUE (waitFor ([&] { return page->isShowing() && page->getLearnButton (0) != nullptr; }));
    auto& mapper = *main->getMidiMapper();
    ASSERT_EQ (mapper.getRegistry().getActions().front().id, "deck1.play");

    page->getLearnButton (0)->triggerClick();
    ASSERT_TRUE (waitFor ([&] { return mapper.getLearnTarget() == "deck1.play"; }));
    fromDevice (mapper, juce::MidiMessage::noteOn (2, 48, (juce::uint8)100));
    // The page hears of it through the mapper's change notice on the message thread.
    ASSERT_TRUE (waitFor ([&] { return page->getLearnButton (0)->getButtonText() == "LEARN"; }));
    EXPECT_TRUE (page->assignmentText (0).startsWith ("Kanal 2")) << page->assignmentText (0);
    EXPECT_TRUE (page->assignmentText (0).contains ("Note 48")) << page->assignmentText (0);

    // The settings file, read from disk as the next start reads it, holds the assignment.
    auto readBack = [&]
    {
        juce::PropertiesFile file (settings.user().getFile(), appstartup::settingsFileOptions());
        return file.getXmlValue (MidiMapper::settingsKey);
    };
    ASSERT_TRUE (waitFor ([&] { return readBack() != nullptr; }));
    const auto stored = readBack();
    ASSERT_NE (stored, nullptr);
    const auto* map = stored->getChildByName ("MAP");
    ASSERT_NE (map, nullptr);
    EXPECT_EQ (map->getStringAttribute ("action"), "deck1.play");
    EXPECT_EQ (map->getIntAttribute ("channel"), 2);
    EXPECT_EQ (map->getIntAttribute ("number"), 48);

    // The next note on plays deck 1: its position runs in the offline render.
    EXPECT_FALSE (mapper.getRegistry().getState ("deck1.play").value_or (true));
    fromDevice (mapper, juce::MidiMessage::noteOn (2, 48, (juce::uint8)100));
    ASSERT_TRUE (waitFor (
        [&]
        {
            device->process();
            return mapper.getRegistry().getState ("deck1.play").value_or (false);
        }));
    const double before = engine.getDeck (0).published.position.load();
    for (int i = 0; i < 20; ++i)
        device->process();
    EXPECT_GT (engine.getDeck (0).published.position.load(), before);

    // The right-click menu's delete.
    ASSERT_TRUE (page->canDeleteRow (0));
    page->deleteMenuChosen (0, 1);
    EXPECT_FALSE (mapper.hasMappingForAction ("deck1.play"));
    EXPECT_EQ (page->assignmentText (0), juce::String::fromUTF8 ("\xe2\x80\x94"));

    // In two decks a waiting deck 3 learn ends and its row's button is off.
    const auto& actions = mapper.getRegistry().getActions();
    int deck3 = -1;
    for (size_t i = 0; i < actions.size(); ++i)
        if (actions[i].id == "deck3.play")
            deck3 = (int)i;
    ASSERT_GE (deck3, 0);
    page->toggleLearn ("deck3.play");
    ASSERT_EQ (mapper.getLearnTarget(), "deck3.play");
    // What the settings panel does when the deck view changes (its own tests cover that path).
    page->setDeckCount (2);
    EXPECT_TRUE (mapper.getLearnTarget().isEmpty());
    page->getTable().scrollToEnsureRowIsOnscreen (deck3);
    ASSERT_TRUE (waitFor ([&] { return page->getLearnButton (deck3) != nullptr; }));
    EXPECT_FALSE (page->getLearnButton (deck3)->isEnabled());
}
