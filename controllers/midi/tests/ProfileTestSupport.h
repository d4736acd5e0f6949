/*
 * Lets tests check that two controller profiles match and that action ids resolve against a real
 * action table. The profile comparison handles the head fields itself, then passes each mapping
 * and feedback row to a row helper with a label, so a failure names the profile and the row index.
 * The registry half builds an engine, derives targets from it and hands out a lookup predicate
 * that reads the registry it lives beside.
 */
#pragma once

// Field-by-field comparison of profile rows, and a registry over a real engine whose id lookup
// is the known-action predicate the mapper uses.

#include "audio/AudioEngine.h"
#include "controllers/midi/MidiActionRegistry.h"
#include "controllers/midi/MidiControllerProfile.h"

#include <gtest/gtest.h>

#include <memory>

namespace profiletest
{
// Each field is a non-fatal check, so one run reports every difference in the row. Numbers are
// compared exactly, with no tolerance.
inline void expectSameMapping (const MidiControllerProfile::Mapping& a,
                               const MidiControllerProfile::Mapping& b, const juce::String& where)
{
    SCOPED_TRACE (where.toStdString());
    EXPECT_EQ (a.type, b.type);
    EXPECT_EQ (a.mode, b.mode);
    EXPECT_EQ (a.takeover, b.takeover);
    EXPECT_EQ (a.direction, b.direction);
    EXPECT_EQ (a.channel, b.channel);
    EXPECT_EQ (a.number, b.number);
    EXPECT_EQ (a.lsb, b.lsb);
    EXPECT_EQ (a.step, b.step);
    EXPECT_EQ (a.pickupTolerance, b.pickupTolerance);
    EXPECT_EQ (a.action, b.action);
    EXPECT_EQ (a.when, b.when);
    EXPECT_EQ (a.setState, b.setState);
    EXPECT_EQ (a.stateValue, b.stateValue);
    EXPECT_EQ (a.releaseStateValue, b.releaseStateValue);
    EXPECT_EQ (a.sysex, b.sysex);
    EXPECT_EQ (a.prefix, b.prefix);
}

inline void expectSameOutput (const MidiControllerProfile::FeedbackOutput& a,
                              const MidiControllerProfile::FeedbackOutput& b, const juce::String& where)
{
    SCOPED_TRACE (where.toStdString());
    EXPECT_EQ (a.type, b.type);
    EXPECT_EQ (a.value, b.value);
    EXPECT_EQ (a.channel, b.channel);
    EXPECT_EQ (a.number, b.number);
    EXPECT_EQ (a.off, b.off);
    EXPECT_EQ (a.on, b.on);
    EXPECT_EQ (a.min, b.min);
    EXPECT_EQ (a.max, b.max);
    EXPECT_EQ (a.inverted, b.inverted);
    EXPECT_EQ (a.maxRateHz, b.maxRateHz);
    EXPECT_EQ (a.action, b.action);
    EXPECT_EQ (a.when, b.when);
    EXPECT_EQ (a.lsb, b.lsb);
    EXPECT_EQ (a.scaleMax, b.scaleMax);
    EXPECT_EQ (a.hidden, b.hidden);
    EXPECT_EQ (a.visibleWhen, b.visibleWhen);
    EXPECT_EQ (a.sysex, b.sysex);
}

// Row labels use a's id; when the ids differ, the first check has already reported it.
inline void expectSameProfile (const MidiControllerProfile& a, const MidiControllerProfile& b)
{
    EXPECT_EQ (a.id, b.id);
    EXPECT_EQ (a.name, b.name);
    EXPECT_EQ (a.manufacturer, b.manufacturer);
    EXPECT_EQ (a.author, b.author);
    EXPECT_EQ (a.source, b.source);
    EXPECT_EQ (a.sourceLicense, b.sourceLicense);
    EXPECT_EQ (a.devices, b.devices);
    EXPECT_EQ (a.outputDevices, b.outputDevices);
    EXPECT_EQ (a.support, b.support);
    // These two are fatal because the loops below index b with a's size. A mismatch leaves only
    // this function; the calling test carries on.
    ASSERT_EQ (a.mappings.size(), b.mappings.size());
    ASSERT_EQ (a.feedback.size(), b.feedback.size());
    for (size_t i = 0; i < a.mappings.size(); ++i)
        expectSameMapping (a.mappings[i], b.mappings[i], a.id + " mapping " + juce::String ((int)i));
    for (size_t i = 0; i < a.feedback.size(); ++i)
        expectSameOutput (a.feedback[i], b.feedback[i], a.id + " output " + juce::String ((int)i));
}

// One engine and registry for a whole test suite: building the action table takes a moment.
struct RealRegistry
{
    // Must stay declared before the registry: members are built in order, and the registry's
    // initialiser takes the engine. Destruction runs the other way, so the registry goes first.
    AudioEngine engine{ nullptr };
    MidiActionRegistry registry{ allTargets (engine) };

    // Every hook filled, so that every action the program can have exists.
    static MidiActionTargets allTargets (AudioEngine& engine)
    {
        // Start from the targets the engine provides, then fill the browser and track loading
        // hooks with empty functions; actions bound to them do nothing when fired.
        auto t = makeMidiTargets (engine);
        t.browserMove = [] (int) {};
        t.browserActivate = [] {};
        t.browserBack = [] {};
        t.browserFilter = [] {};
        t.browserTag = [] {};
        t.loadSelectedTrack = [] (int) {};
        t.loadAdjacentTrack = [] (int, int) {};
        return t;
    }

    MidiControllerProfile::KnownActionPredicate predicate() const
    {
        // The lambda keeps a pointer to this object, so the predicate must not be used after the
        // RealRegistry is gone.
        return [this] (const juce::String& id) { return registry.findAction (id) != nullptr; };
    }
};
} // namespace profiletest
