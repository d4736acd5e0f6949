// The mapper's two threads at once: the fake device thread dispatches a stream of notes, control
// changes and pitch bends through learn, user mappings and profiles while the message thread
// learns, saves, deletes, imports, reads stored mappings and sends feedback. Built and run under
// ThreadSanitizer as well.

#include "controllers/midi/tests/MapperTestSupport.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace mappertest;

namespace
{
using Profile = MidiControllerProfile;

// Profile, fake input, fake output and every delivered message use this one name, which is what
// links the stream to the profile.
constexpr const char* padName = "Test Pad";
// A multiple of six, so each of the six cases in the main loop runs ten times.
constexpr int rounds = 60;
constexpr int messagesPerBurst = 40;

// One row for each kind of handling: a state, a condition on it, pickup, a controller with low
// bits, relative jog, pitch bend and a plain note. The test saves it again and again while
// messages pass through it.
Profile padProfile()
{
    auto p = profileFor ("pad", padName);
    auto shift = mapping (Profile::messageNote, 1, 20, {});
    // Note 20 only switches the state that the row for note 21 and the light both depend on, so
    // handling one message changes what the next one does.
    shift.setState = "shift";
    shift.releaseStateValue = "0";
    auto shifted = mapping (Profile::messageNote, 1, 21, "test.button");
    shifted.when = "shift";
    auto fader = mapping (Profile::messageCc, 1, 7, "test.fader", Profile::modeAbsolute);
    fader.takeover = Profile::takeoverPickup;
    auto fine = mapping (Profile::messageCc, 1, 8, "test.fader");
    fine.lsb = 40;
    auto jog = mapping (Profile::messageCc, 1, 9, "test.jog", Profile::modeCenteredVelocity);
    p.mappings = { shift,
                   shifted,
                   fader,
                   fine,
                   jog,
                   mapping (Profile::messagePitch, 1, 0, "test.fader"),
                   mapping (Profile::messageNote, 1, 22, "test.other") };

    MidiControllerProfile::FeedbackOutput light;
    light.action = "test.button";
    light.number = 21;
    light.when = "shift";
    MidiControllerProfile::FeedbackOutput level;
    level.type = Profile::feedbackCc;
    level.value = Profile::valueContinuous;
    level.action = "test.fader";
    level.number = 7;
    level.maxRateHz = 120.0;
    p.feedback = { light, level };
    return p;
}

// Steps 0 to 3 press shift, press and release note 21, then release shift, so the conditional row
// gets its turn while shift is held.
juce::MidiMessage streamMessage (int i)
{
    switch (i % 7)
    {
    case 0:
        return noteOn (1, 20, 127);
    case 1:
        return noteOn (1, 21, 100);
    case 2:
        return noteOff (1, 21);
    case 3:
        return noteOff (1, 20);
    case 4:
        // Cycles through CC 7, 8 and 9 from one group of seven to the next: i = 4 sends CC 7 with
        // 52, i = 11 sends CC 8 with 15.
        return cc (1, 7 + (i / 7) % 3, (i * 13) % 128);
    case 5:
        return pitch (1, (i * 97) % 16384);
    default:
        // The velocity alternates between 0 and 100, as i = 6 is even and i = 13 odd. A note-on
        // with velocity 0 counts as a release in MIDI.
        return noteOn (1, 22, (i % 2) * 100);
    }
}
} // namespace

TEST (MidiMapperConcurrency, DeviceThreadDispatchesWhileTheMessageThreadChangesEverything)
{
    const auto folder = kelvotest::freshFolder ("mapper-concurrency");
    juce::PropertiesFile::Options options;
    // A negative delay turns off the automatic timed save, so the file is written only on an
    // explicit save.
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile settings (folder.getChildFile ("Kelvo Pro.settings"), options);
    const auto mixxxFile = folder.getChildFile ("Pad.midi.xml");
    mixxxFile.replaceWithText (
        "<MixxxControllerPreset><info><name>Other Pad</name></info><controller id=\"o\">"
        "<controls><control><group>[Channel1]</group><key>play</key><status>0x90</status>"
        "<midino>0x01</midino></control></controls></controller></MixxxControllerPreset>");

    TestActions actions;
    auto mapper = std::make_unique<MidiMapper> (actions.registry, &settings);
    ASSERT_TRUE (mapper->saveControllerProfile (padProfile()).wasOk());

    auto fake = std::make_unique<FakeMidiBackend>();
    // Kept because attach() takes over the unique_ptr. The pointer must not be used after
    // mapper.reset() at the end.
    auto* backend = fake.get();
    backend->setInputs ({ device (padName, "in-1") });
    backend->setOutputs ({ device (padName, "out-1") });
    mapper->attach (std::move (fake));

    std::atomic<bool> stop{ false };
    std::atomic<int> queued{ 0 };
    std::thread producer (
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
            {
                backend->deliver (padName, streamMessage (i));
                queued.fetch_add (1);
                // Bounded: each burst is handed over before the next, so the stream interleaves.
                if (i % messagesPerBurst == 0)
                    backend->waitUntilDelivered();
            }
        });

    for (int round = 0; round < rounds; ++round)
    {
        switch (round % 6)
        {
        case 0:
            // Alternates the action, test.other in rounds 0, 12, 24 and test.button in rounds 6,
            // 18, 30. A learn not yet finished by a message is cancelled in the sixth case.
            mapper->startLearn (round % 12 == 0 ? "test.other" : "test.button");
            break;
        case 1:
            mapper->removeMappingsForAction ("test.other");
            break;
        case 2:
            mapper->saveControllerProfile (padProfile());
            break;
        case 3:
            mapper->importControllerProfiles (mixxxFile);
            break;
        case 4:
            mapper->deleteControllerProfile ("mixxx-otherpad");
            break;
        default:
        {
            const auto xml = mapper->createUserMappingsXml();
            mapper->readUserMappings (xml.get());
            mapper->cancelLearn();
            break;
        }
        }
        // Called by hand so the timer's work happens in every round and doesn't depend on real
        // time passing.
        mapper->timerCallback();
        mapper->sendFeedback();
        mapper->getStatusText();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    // The order matters: stop, join so that nothing new is queued, then wait for the rest. Only
    // then do the checks below see a finished stream.
    stop = true;
    producer.join();
    ASSERT_TRUE (backend->waitUntilDelivered (30000));
    EXPECT_GT (queued.load(), 0);
    EXPECT_FALSE (actions.listener.take().empty());
    EXPECT_FALSE (backend->takeSent().empty());

    // Still a working mapper afterwards: a learn from the device thread lands and plays.
    mapper->startLearn ("test.fader");
    // Neither the profile nor the stream uses channel 5 with CC 99, so only the learn can claim
    // it. The events were emptied above, and the single one expected later has value 0, so the
    // learning message itself must not play.
    backend->deliver (padName, cc (5, 99, 127));
    ASSERT_TRUE (backend->waitUntilDelivered());
    EXPECT_TRUE (mapper->hasMappingForAction ("test.fader"));
    backend->deliver (padName, cc (5, 99, 0));
    ASSERT_TRUE (backend->waitUntilDelivered());
    const auto events = actions.listener.take();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].id, "test.fader");
    EXPECT_EQ (events[0].value, 0.0f);

    // Gone while the device thread still delivers.
    for (int i = 0; i < 500; ++i)
        backend->deliver (padName, streamMessage (i));
    // No wait before this: the mapper is destroyed while some of the 500 messages may still be on
    // their way.
    mapper.reset();
}
