// A controller on the real actions: the XDJ-AZ factory profile and a learned mapping drive the
// decks' controls from the fake device thread, and the changed states come back as lights.

#include "controllers/midi/tests/MapperTestSupport.h"
#include "controllers/midi/tests/ProfileTestSupport.h"

#include <gtest/gtest.h>

using namespace mappertest;

TEST (MidiMapperEndToEnd, ProfileAndLearnedMappingDriveTheDecksAndLightsFollow)
{
    profiletest::RealRegistry real;
    ManualClock clock;
    MidiMapper mapper (real.registry, nullptr);
    mapper.setClock (clock.clock());

    auto fake = std::make_unique<FakeMidiBackend>();
    auto* backend = fake.get();
    backend->setInputs ({ device ("XDJ-AZ", "in-az") });
    backend->setOutputs ({ device ("XDJ-AZ", "out-az") });
    mapper.attach (std::move (fake));
    ASSERT_EQ (mapper.countOpenOutputs(), 1);

    auto& deck1 = real.engine.getDeck (0);
    auto& deck2 = real.engine.getDeck (1);
    auto lightsOf = [&] (int status, int number)
    {
        std::vector<int> values;
        for (const auto& s : backend->takeSent())
            if (s.message.getRawData()[0] == status && s.message.getRawData()[1] == number)
                values.push_back (s.message.getRawData()[2]);
        return values;
    };

    mapper.sendFeedback();
    EXPECT_EQ (lightsOf (0x90, 31), std::vector<int> ({ 0 })); // deck 1 sync light off

    // The profile: deck 1's sync button on channel 1, note 31.
    backend->deliver ("XDJ-AZ", noteOn (1, 31, 127));
    backend->deliver ("XDJ-AZ", noteOff (1, 31));
    ASSERT_TRUE (backend->waitUntilDelivered());
    EXPECT_TRUE (deck1.controls.sync.load());
    clock.advance (100.0);
    mapper.sendFeedback();
    EXPECT_EQ (lightsOf (0x90, 31), std::vector<int> ({ 127 }));

    // A learned control of a device the profile does not know toggles deck 2's key lock.
    mapper.startLearn ("deck2.keylock");
    backend->deliver ("Some Keyboard", noteOn (10, 64, 100));
    ASSERT_TRUE (backend->waitUntilDelivered());
    EXPECT_FALSE (deck2.controls.keyLock.load());
    backend->deliver ("Some Keyboard", noteOn (10, 64, 100));
    ASSERT_TRUE (backend->waitUntilDelivered());
    EXPECT_TRUE (deck2.controls.keyLock.load());
    clock.advance (100.0);
    mapper.sendFeedback();
    EXPECT_EQ (lightsOf (0x91, 17), std::vector<int> ({ 127 })); // deck 2 key lock light, channel 2
}
