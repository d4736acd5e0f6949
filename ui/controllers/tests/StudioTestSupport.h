#pragma once

// What the learn page and studio page tests share: the real action table on an engine rendered
// offline, a mapper whose settings and profiles live in a temporary folder, a HID manager on the
// fake back end, message-loop waits and the alert windows the pages open.

#include "audio/AudioEngine.h"
#include "controllers/hid/FactoryProfiles.h"
#include "controllers/hid/tests/ManagerTestSupport.h"
#include "controllers/midi/tests/MapperTestSupport.h"
#include "settings/ThemeManager.h"
#include "testing/TestAudioDevice.h"

#include <gtest/gtest.h>

namespace studiotest
{
constexpr double sampleRate = 44100.0;
constexpr int bufferSize = 256;
constexpr int waitMs = 5000;

// Runs the message loop until the condition holds or the time-out passes.
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs = waitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    return condition();
}

// A click as a user makes it: the button posts it, so run the loop until it was handled.
inline void click (juce::Button& button)
{
    button.triggerClick();
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    waitFor ([done] { return *done; });
}

// Typing as a user does: the field tells its listeners through a posted message.
inline void typeInto (juce::TextEditor& field, const juce::String& text)
{
    field.setText (text, true);
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    waitFor ([done] { return *done; });
}

inline std::vector<juce::AlertWindow*> openAlerts()
{
    std::vector<juce::AlertWindow*> out;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* a = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            out.push_back (a);
    return out;
}

inline juce::AlertWindow* waitForAlert()
{
    EXPECT_TRUE (waitFor ([] { return !openAlerts().empty(); }));
    const auto alerts = openAlerts();
    return alerts.empty() ? nullptr : alerts.front();
}

inline juce::StringArray buttonTexts (juce::AlertWindow& window)
{
    juce::StringArray out;
    for (auto* child : window.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child))
            out.add (b->getButtonText());
    return out;
}

// Clicks the alert's button with this text and waits until the window is gone.
inline void pressAlertButton (juce::AlertWindow& window, const juce::String& text)
{
    juce::Component::SafePointer<juce::AlertWindow> safe (&window);
    for (auto* child : window.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
        {
            b->triggerClick();
            break;
        }
    EXPECT_TRUE (waitFor ([&] { return safe == nullptr; })) << text;
}

inline void closeAllAlerts()
{
    for (auto* a : openAlerts())
    {
        juce::Component::SafePointer<juce::AlertWindow> safe (a);
        a->exitModalState (0);
        waitFor ([&] { return safe == nullptr; });
    }
}

struct StudioFixture : ::testing::Test
{
    AudioEngine engine{ nullptr };
    kelvotest::TestAudioDevice* device = nullptr;
    juce::TemporaryFile tempFolder;
    juce::File settingsFile;
    std::unique_ptr<juce::PropertiesFile> properties;
    std::unique_ptr<MidiActionRegistry> registry;
    std::unique_ptr<MidiMapper> mapper;
    mappertest::FakeMidiBackend* midi = nullptr; // owned by the mapper
    std::shared_ptr<hidtest::FakeHid> hid = std::make_shared<hidtest::FakeHid>();
    std::unique_ptr<hidtest::Manager> manager;

    void SetUp() override
    {
        ASSERT_TRUE (tempFolder.getFile().createDirectory());
        engine.limiterOn = false;
        device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, bufferSize, sampleRate });
        ASSERT_NE (device, nullptr);
        settingsFile = tempFolder.getFile().getChildFile ("Kelvo Pro.settings");
        properties = std::make_unique<juce::PropertiesFile> (settingsFile, juce::PropertiesFile::Options{});
        auto targets = makeMidiTargets (engine);
        targets.browserMove = [] (int) {};
        targets.browserActivate = [] {};
        targets.browserBack = [] {};
        targets.browserFilter = [] {};
        targets.browserTag = [] {};
        targets.loadSelectedTrack = [] (int) {};
        targets.loadAdjacentTrack = [] (int, int) {};
        registry = std::make_unique<MidiActionRegistry> (targets);
        mapper = std::make_unique<MidiMapper> (*registry, properties.get());
    }

    void attachMidi()
    {
        auto backend = std::make_unique<mappertest::FakeMidiBackend>();
        midi = backend.get();
        midi->setInputs ({ mappertest::device ("Pad One", "pad-1") });
        mapper->attach (std::move (backend));
    }

    void startManager (std::function<void (hidtest::FakeHid&)> devices = {})
    {
        if (devices)
            devices (*hid);
        hidtest::Manager::Options options;
        options.startThread = false;
        options.clock = [] { return 10000.0; };
        manager = std::make_unique<hidtest::Manager> (*registry, properties.get(),
                                                      std::make_unique<hidtest::FakeHidBackend> (hid),
                                                      std::move (options));
    }

    void TearDown() override
    {
        closeAllAlerts();
        manager.reset();
        mapper.reset();
        registry.reset();
        properties.reset();
        tempFolder.getFile().deleteRecursively();
    }

    void render (int buffers = 4)
    {
        for (int i = 0; i < buffers; ++i)
            device->process();
    }

    int rowOf (const juce::String& actionId) const
    {
        const auto& actions = registry->getActions();
        for (size_t i = 0; i < actions.size(); ++i)
            if (actions[i].id == actionId)
                return (int)i;
        return -1;
    }

    juce::File profileFolder() const { return mapper->getProfileLibrary().getFolder(); }
};
} // namespace studiotest
