// hidapi's hidraw back end on this machine: it initialises, enumerates one vendor and product id
// pair, and a manager on it runs its thread and stops in time.

#include "controllers/hid/ControllerManager.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
TEST (HidapiBackend, InitialisesAndEnumeratesOnlyTheAskedPair)
{
    kelvo::hid::HidapiBackend backend;
    ASSERT_EQ (backend.init(), 0);
    for (const auto& d : backend.enumerate (0x17CC, 0x1120))
    {
        EXPECT_EQ (d.vendorId, 0x17CC);
        EXPECT_EQ (d.productId, 0x1120);
        EXPECT_TRUE (d.path.isNotEmpty());
    }
    EXPECT_EQ (backend.openPath ("/dev/no-such-hidraw-node"), nullptr);
    backend.exit();
}

TEST (HidapiBackend, ManagerOnHidrawRunsAndStopsInTime)
{
    MidiActionRegistry registry{ MidiActionTargets{} };
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    juce::PropertiesFile properties (folder.getFile().getChildFile ("settings.xml"), {});
    auto manager = std::make_unique<kelvo::hid::ControllerManager> (registry, &properties);
    EXPECT_TRUE (manager->isRunning());
    manager->requestRescan();
    const auto status = manager->getStatusText();
    EXPECT_TRUE (status.contains (" HID-Profile / ")) << status;
    EXPECT_FALSE (status.contains ("hidapi")) << status;

    const auto before = std::chrono::steady_clock::now();
    manager.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - before,
               std::chrono::milliseconds (kelvo::hid::ControllerManager::stopTimeoutMs));
    folder.getFile().deleteRecursively();
}
} // namespace
