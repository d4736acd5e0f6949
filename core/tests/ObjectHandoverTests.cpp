// The hand-over from the message thread to the audio thread, stepped on one thread: each call
// stands for the side named in its comment. The concurrent run is in RealtimeConcurrencyTests.

#include "core/realtime/ObjectHandover.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace
{
// Enters its number in the set when built and removes it when destroyed, so a test can see which
// objects exist without touching one that may be gone. The set is held by reference and must
// outlive the objects, which is why each test declares it before the hand-over.
struct Tracked
{
    Tracked (int n, std::set<int>& alive) : id (n), living (alive) { living.insert (id); }
    ~Tracked() { living.erase (id); }
    const int id;
    std::set<int>& living;
};

using Handover = kelvo::ObjectHandover<Tracked>;
} // namespace

TEST (ObjectHandover, TheAudioThreadAdoptsTheNewestObjectWithItsTagAndTheOthersGoAtTheNextRelease)
{
    std::set<int> alive;
    Handover handover;
    handover.publish (std::make_unique<Tracked> (1, alive), 11);
    // The first object is replaced before anyone adopted it, yet both stay retained: publishing
    // frees nothing, only releaseUnused does.
    auto* second = handover.publish (std::make_unique<Tracked> (2, alive), 12);
    EXPECT_EQ (handover.numRetained(), 2u);

    std::uint32_t tag = 0;
    EXPECT_EQ (handover.adopt (&tag), second); // audio thread
    EXPECT_EQ (tag, 12u) << "the tag travels with its object";
    EXPECT_EQ (handover.adopt (&tag), nullptr) << "nothing new waits";

    handover.releaseUnused(); // message thread
    EXPECT_EQ (alive, (std::set<int>{ 2 })) << "the one never adopted goes, the one in use stays";

    auto* third = handover.publish (std::make_unique<Tracked> (3, alive), 13);
    handover.releaseUnused();
    EXPECT_EQ (alive, (std::set<int>{ 2, 3 })) << "in use and pending both stay";
    EXPECT_EQ (handover.adopt(), third);
    handover.releaseUnused();
    EXPECT_EQ (alive, (std::set<int>{ 3 })) << "the one replaced in use goes";
}

TEST (ObjectHandover, AWithdrawnObjectIsNeverAdopted)
{
    std::set<int> alive;
    Handover handover;
    handover.publish (std::make_unique<Tracked> (1, alive));
    // The withdrawal comes before any adopt, so the object was never in use and the next release
    // may free it at once.
    handover.withdraw();
    EXPECT_EQ (handover.adopt(), nullptr);
    handover.releaseUnused();
    EXPECT_TRUE (alive.empty());
    EXPECT_EQ (handover.numRetained(), 0u);
    EXPECT_EQ (handover.publish (nullptr), nullptr);
    EXPECT_EQ (handover.numRetained(), 0u) << "nothing is published for no object";
}

TEST (ObjectHandover, AClearLetsTheAudioThreadGoOfItsObjectBeforeItIsFreed)
{
    std::set<int> alive;
    Handover handover;
    auto* first = handover.publish (std::make_unique<Tracked> (1, alive));
    ASSERT_EQ (handover.adopt(), first);
    EXPECT_FALSE (handover.takeClearRequest());

    handover.publish (std::make_unique<Tracked> (2, alive));
    // Two objects are affected differently: 2 was only pending and goes at the next release, while
    // 1 is in use and has to wait for the audio thread.
    handover.clear(); // message thread: the new one is withdrawn too
    handover.releaseUnused();
    EXPECT_EQ (alive, (std::set<int>{ 1 })) << "still in use until the audio thread takes the request";

    // Taking the request is what ends the use of object 1, so only a release after this call frees
    // it.
    EXPECT_TRUE (handover.takeClearRequest()); // audio thread
    EXPECT_FALSE (handover.takeClearRequest()) << "once";
    EXPECT_EQ (handover.adopt(), nullptr);
    handover.releaseUnused();
    EXPECT_TRUE (alive.empty());
}

TEST (ObjectHandover, TheMessageThreadsOwnObjectIsKeptAndDroppingTheOneInUseFreesIt)
{
    std::set<int> alive;
    // With shared_ptr as the owner type the hand-over holds one reference among others, so letting
    // go of an object need not destroy it.
    kelvo::ObjectHandover<Tracked, std::shared_ptr<Tracked>> handover;
    auto current = std::make_shared<Tracked> (1, alive);
    handover.publish (current);
    ASSERT_EQ (handover.adopt(), current.get());
    handover.dropInUse(); // audio thread: an eject
    // The object is no longer in use, so only the argument keeps it retained. The same call
    // without it, below, lets it go.
    handover.releaseUnused (current.get());
    EXPECT_EQ (handover.numRetained(), 1u) << "kept for the message thread";
    handover.releaseUnused();
    EXPECT_EQ (handover.numRetained(), 0u);
    EXPECT_EQ (alive, (std::set<int>{ 1 })) << "the caller's own reference still holds it";
    current.reset();
    EXPECT_TRUE (alive.empty());
}
