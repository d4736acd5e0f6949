/*
 * Takes a test from a built bundle to a running instance: pluginFolder copies the wanted bundles
 * into a folder, describe reads a description out of one of the copies, and create turns that
 * description into an instance. The caller supplies the PluginHost, and create runs the message
 * loop itself while it waits.
 */
#pragma once

// The test VST3 plug-ins the build makes (audio/tests/plugins): copied into a folder of their
// own, described and created through the program's plug-in host.

#include "audio/PluginHost.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvotest
{
inline juce::File builtTestPlugins()
{
    return juce::File (KELVO_BINARY_DIR "/audio/tests/plugins/vst3");
}

inline juce::File pluginFolder (const juce::String& name, const juce::StringArray& bundles)
{
    auto folder = kelvotest::freshFolder (name);
    for (const auto& b : bundles)
        builtTestPlugins().getChildFile (b + ".vst3").copyDirectoryTo (folder.getChildFile (b + ".vst3"));
    return folder;
}

inline juce::PluginDescription describe (PluginHost& host, const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    // Asks the first registered format alone. A bundle in which it finds no type gives a
    // default-constructed description, so the caller has to check for that.
    host.getFormatManager().getFormat (0)->findAllTypesForFile (found, bundle.getFullPathName());
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

inline std::unique_ptr<juce::AudioPluginInstance> create (PluginHost& host, const juce::PluginDescription& d,
                                                          double rate = 44100.0, int block = 256)
{
    std::unique_ptr<juce::AudioPluginInstance> made;
    bool done = false;
    // done is kept apart from made because a failed creation may hand over null, which still has
    // to end the wait.
    host.createInstance (d, rate, block,
                         [&] (std::unique_ptr<juce::AudioPluginInstance> p, const juce::String&)
                         {
                             made = std::move (p);
                             done = true;
                         });
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return done; }, 20000));
    return made;
}
} // namespace kelvotest
