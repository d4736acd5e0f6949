// The device emulator page with the factory MIDI profiles and the F1 on a fake HID back end.

#include "audio/AudioEngine.h"
#include "controllers/hid/tests/ManagerTestSupport.h"
#include "ui/controllers/ControllerDeviceEmulatorComponent.h"

using namespace hidtest;

namespace
{
struct PageFixture : ::testing::Test
{
    AudioEngine engine{ nullptr };
    juce::TemporaryFile tempFolder;
    std::unique_ptr<juce::PropertiesFile> properties;
    std::unique_ptr<MidiActionRegistry> registry;
    std::unique_ptr<MidiMapper> mapper;
    std::shared_ptr<FakeHid> hid = std::make_shared<FakeHid>();
    std::unique_ptr<Manager> manager;

    void SetUp() override
    {
        ASSERT_TRUE (tempFolder.getFile().createDirectory());
        properties = std::make_unique<juce::PropertiesFile> (
            tempFolder.getFile().getChildFile ("settings.xml"), juce::PropertiesFile::Options{});
        // The real action table, so the F1 profile validates; dry runs never reach the engine.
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

    void startManager()
    {
        Manager::Options options;
        options.startThread = false;
        options.clock = [] { return 10000.0; };
        manager = std::make_unique<Manager> (*registry, properties.get(),
                                             std::make_unique<FakeHidBackend> (hid), std::move (options));
    }

    void TearDown() override
    {
        manager.reset();
        mapper.reset();
        registry.reset();
        tempFolder.getFile().deleteRecursively();
    }

    // Runs the message loop until the condition holds (the selection and clicks are async).
    static bool waitFor (const std::function<bool()>& condition)
    {
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (!condition() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        return condition();
    }

    static void click (juce::Button& b, const std::function<bool()>& done)
    {
        ASSERT_TRUE (b.isEnabled());
        b.triggerClick();
        ASSERT_TRUE (waitFor (done));
    }
};
} // namespace

TEST_F (PageFixture, WithoutHidManagerOnlyMidiItemsAndSelectionInfo)
{
    ControllerDeviceEmulatorComponent page (*mapper, nullptr);
    page.setSize (1000, 700);
    ASSERT_TRUE (waitFor ([&] { return page.getStatusLabel().getText().isNotEmpty(); }));
    const auto midi = mapper->getProfileLibrary().getProfiles();
    ASSERT_FALSE (midi.empty());
    auto& box = page.getProfileBox();
    ASSERT_EQ (box.getNumItems(), static_cast<int> (midi.size()));
    for (int i = 0; i < box.getNumItems(); ++i)
    {
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getItemText (i), juce::String::fromUTF8 ("MIDI \xc2\xb7 ") + midi[(size_t)i].name);
    }
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (page.getStatusLabel().getText(),
               juce::String (midi[0].mappings.size()) + juce::String::fromUTF8 (" Eingaben \xc2\xb7 ") +
                   juce::String (midi[0].feedback.size()) + " Feedbackfelder");
    EXPECT_TRUE (page.getDryRunToggle().getToggleState());
    EXPECT_FALSE (page.getExportButton().isEnabled());
    EXPECT_TRUE (page.getReportView().isEmpty());
}

TEST_F (PageFixture, RunsExportAndTheExportFileName)
{
    startManager();
    ControllerDeviceEmulatorComponent page (*mapper, manager.get());
    page.setSize (1000, 700);
    ASSERT_TRUE (waitFor ([&] { return page.getStatusLabel().getText().isNotEmpty(); }));
    auto& box = page.getProfileBox();
    const int last = box.getNumItems();
    ASSERT_TRUE (box.getItemText (last - 1).startsWith ("HID "));
    box.setSelectedId (last, juce::sendNotificationSync);
    EXPECT_EQ (page.getStatusLabel().getText(),
               juce::String::fromUTF8 ("52 Eingaben \xc2\xb7 40 Feedbackfelder"));

    click (page.getStartButton(), [&] { return page.getLastReport().has_value(); });
    ASSERT_TRUE (page.getLastReport().has_value());
    EXPECT_EQ (page.getLastReport()->passed, 53);
    EXPECT_EQ (page.getStatusLabel().getText(), page.getLastReport()->summaryLine());
    EXPECT_TRUE (
        page.getReportView().getText().startsWith ("Native Instruments Traktor Kontrol F1 (HID) [HID]\n"));
    EXPECT_TRUE (page.getExportButton().isEnabled());
    EXPECT_FALSE (registry->isDryRun());

    EXPECT_EQ (page.defaultExportFile().getFileName(), page.getLastReport()->profileId + "-emulation.json");
    EXPECT_EQ (
        ControllerDeviceEmulatorComponent::withJsonExtension (juce::File ("/tmp/bericht.txt")).getFileName(),
        "bericht.json");
    EXPECT_EQ (
        ControllerDeviceEmulatorComponent::withJsonExtension (juce::File ("/tmp/bericht.JSON")).getFileName(),
        "bericht.JSON");
    EXPECT_EQ (
        ControllerDeviceEmulatorComponent::withJsonExtension (juce::File ("/tmp/bericht")).getFileName(),
        "bericht.json");

    const auto txt = tempFolder.getFile().getChildFile ("bericht.txt");
    page.exportChosen (txt);
    const auto json = tempFolder.getFile().getChildFile ("bericht.json");
    EXPECT_TRUE (json.existsAsFile());
    EXPECT_FALSE (txt.exists());
    EXPECT_EQ (page.getStatusLabel().getText(), juce::String::fromUTF8 ("Pr\xc3\xbc"
                                                                        "fbericht gespeichert: ") +
                                                    json.getFullPathName());
    EXPECT_EQ (juce::JSON::parse (json.loadFileAsString())["passed"], juce::var (53));

    page.exportChosen (tempFolder.getFile().getChildFile ("bericht.json").getChildFile ("x.json"));
    EXPECT_EQ (page.getStatusLabel().getText(),
               juce::String::fromUTF8 ("Pr\xc3\xbc"
                                       "fbericht konnte nicht gespeichert werden"));

    click (page.getAllButton(), [&] { return !page.getLastReport().has_value(); });
    EXPECT_FALSE (page.getLastReport().has_value());
    EXPECT_FALSE (page.getExportButton().isEnabled());
    const auto status = page.getStatusLabel().getText();
    EXPECT_TRUE (
        status.startsWith (juce::String (box.getNumItems()) + juce::String::fromUTF8 (" Profile \xc2\xb7 ")))
        << status;
    EXPECT_TRUE (status.endsWith (juce::String::fromUTF8 (" \xc3\xbc"
                                                          "bersprungen")));
    const auto sep = "\n" + juce::String::repeatedString ("=", 60) + "\n\n";
    const auto text = page.getReportView().getText();
    EXPECT_TRUE (text.endsWith (sep));
    int count = 0;
    for (int at = text.indexOf (sep); at >= 0; at = text.indexOf (at + 1, sep))
        ++count;
    EXPECT_EQ (count, box.getNumItems());

    page.exportChosen (json);
    EXPECT_EQ (page.getStatusLabel().getText(),
               juce::String::fromUTF8 ("Pr\xc3\xbc"
                                       "fbericht konnte nicht gespeichert werden"));
}
