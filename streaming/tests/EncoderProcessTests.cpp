// The encoder starts with its own pipes and nothing else of this program: what the program holds
// open without close-on-exec (the sound server's sockets, files and pipes of the framework)
// stays here.

#include "streaming/EncoderCommand.h"
#include "streaming/EncoderProcess.h"
#include "testing/ChildDescriptors.h"

#include <gtest/gtest.h>

#include <set>

// Launches /bin/sleep through EncoderProcess while this program deliberately holds six leaky
// descriptors, then checks what the child has open. Each case adds one more channel: the standard
// three, then the secret options, then the audio feed, where -1 stands for no feed. The child's
// table is judged twice, by descriptor number and by the object behind each number.
TEST (EncoderProcess, HoldsExactlyItsOwnDescriptors)
{
    const kelvotest::LeakyDescriptors leaky;
    ASSERT_EQ (leaky.all().size(), 6u);
    std::vector<kelvotest::OpenObject> ours;
    for (const int fd : leaky.all())
        ours.push_back (kelvotest::objectOf (fd));

    struct Case
    {
        const char* name;
        juce::String secret;
        int feedDescriptor;
        std::set<int> expected;
    };
    const Case cases[] = {
        { "output only", {}, -1, { 0, 1, 2 } },
        { "with the secret options",
          "rtmp_playpath=key\n",
          -1,
          { 0, 1, 2, streaming::secretOptionsDescriptor } },
        { "with the secret options and the audio feed",
          "rtmp_playpath=key\n",
          streaming::audioFeedDescriptor,
          { 0, 1, 2, streaming::secretOptionsDescriptor, streaming::audioFeedDescriptor } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        streaming::EncoderProcess encoder;
        ASSERT_TRUE (encoder.start ({ "/bin/sleep", "30" }, c.secret, streaming::secretOptionsDescriptor,
                                    c.feedDescriptor));
        EXPECT_TRUE (kelvotest::waitUntilAsleep (encoder.getPid()));
        // Taken while the child still sleeps, because its table is gone once terminate() has ended
        // it.
        const auto open = kelvotest::openDescriptors (encoder.getPid());
        encoder.terminate (1000);

        std::set<int> numbers;
        for (const auto& [fd, object] : open)
        {
            numbers.insert (fd);
            // A leaked object could sit on an expected number, which the comparison of numbers
            // below would accept, so the objects are compared too.
            for (const auto& leaked : ours)
                EXPECT_FALSE (object == leaked) << "descriptor " << fd << " is one of this program's";
        }
        EXPECT_EQ (numbers, c.expected);
        ASSERT_EQ (open.count (0), 1u);
        EXPECT_TRUE (open.at (0) == kelvotest::objectAt ("/dev/null"));
        // std::map::at throws on an absent key, so both counts are asserted first.
        ASSERT_EQ (open.count (1) + open.count (2), 2u);
        EXPECT_TRUE (open.at (1) == open.at (2)) << "output and error share one pipe";
    }
}
