// Output reports: field and colour writing, the value pass through buildOutputReports, and on a
// device the rate limit, change detection and write failures, with the test's clock.

#include "controllers/hid/tests/ManagerTestSupport.h"

#include <cmath>

using namespace hidtest;

namespace
{
const juce::String padPath ("/dev/hidraw-pad");

// Takes ints so the tables can list bytes without casts. The state is otherwise left at its
// defaults, and the dirty check below relies on a new state not being dirty.
Manager::OutputReportState reportOf (std::vector<int> bytes)
{
    Manager::OutputReportState s;
    for (auto b : bytes)
    {
        const auto byte = (juce::uint8)b;
        s.bytes.append (&byte, 1);
    }
    return s;
}

// MemoryBlock hands out char, which is signed on many platforms; without the cast to an unsigned
// byte 0x80 would come back as -128 and match no expected value.
std::vector<int> bytesOf (const juce::MemoryBlock& block)
{
    std::vector<int> v;
    for (size_t i = 0; i < block.getSize(); ++i)
        v.push_back ((juce::uint8)block[i]);
    return v;
}

// Every case starts from a report with given bytes, writes one value through one mapping and
// compares the whole report, so a write to a neighbouring byte or bit shows up as well.
TEST (HidOutputFields, FieldsKeepForeignBitsAndStayInsideTheirReport)
{
    struct Case
    {
        const char* name;
        int offset, width;
        P::Endian endian;
        std::uint32_t mask;
        int shift, value;
        std::vector<int> before, after;
    };
    const auto big = P::Endian::big, little = P::Endian::little;
    // The same value lands differently by byte order. 0xAB shifted by 4 is 0x0AB0. Big endian
    // reads F0 0F as 0xF00F, keeps the bits outside 0x0FF0 and stores 0xFABF as FA BF. Little
    // endian reads 0x0FF0, clears it entirely and stores 0x0AB0 as B0 0A. In the clamping case,
    // masking 300 without the clamp would leave 0x2C instead of 0xFF. A shift of 33 counts as 1,
    // since C++ leaves shifting a 32-bit value that far undefined.
    const Case cases[] = {
        { "low seven bits beside a foreign top bit",
          1,
          1,
          little,
          0x7F,
          0,
          127,
          { 0x80, 0x80, 0 },
          { 0x80, 0xFF, 0 } },
        { "clearing leaves the foreign bit", 1, 1, little, 0x7F, 0, 0, { 0x80, 0xFF, 0 }, { 0x80, 0x80, 0 } },
        { "top bit beside foreign low bits", 1, 1, little, 0x80, 7, 1, { 0x80, 0x7F, 0 }, { 0x80, 0xFF, 0 } },
        { "big endian middle bits", 1, 2, big, 0x0FF0, 4, 0xAB, { 0x80, 0xF0, 0x0F }, { 0x80, 0xFA, 0xBF } },
        { "little endian middle bits",
          1,
          2,
          little,
          0x0FF0,
          4,
          0xAB,
          { 0x80, 0xF0, 0x0F },
          { 0x80, 0xB0, 0x0A } },
        { "value clamped to max", 1, 1, little, 0xFF, 0, 300, { 0x80, 0, 0 }, { 0x80, 0xFF, 0 } },
        { "shift taken modulo 32", 1, 1, little, 0x02, 33, 1, { 0x80, 0, 0 }, { 0x80, 0x02, 0 } },
        { "field past the end is skipped", 2, 2, little, 0xFFFF, 0, 0xFFFF, { 0x80, 0, 0 }, { 0x80, 0, 0 } },
        { "negative offset is skipped", -1, 1, little, 0xFF, 0, 0xFF, { 0x80, 0, 0 }, { 0x80, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        P::OutputMapping m;
        m.offset = c.offset;
        m.width = c.width;
        m.endian = c.endian;
        m.mask = c.mask;
        m.shift = c.shift;
        auto s = reportOf (c.before);
        Manager::writeOutputField (m, s, c.value);
        EXPECT_EQ (bytesOf (s.bytes), c.after);
        // The dirty flag may be raised only when a byte really changed; a skipped field or an
        // equal value must leave it down.
        EXPECT_EQ (s.dirty, c.before != c.after);
    }
}

TEST (HidOutputFields, ColourOrdersAndScaling)
{
    struct Case
    {
        P::ColourOrder order;
        std::uint32_t colour;
        int max;
        std::vector<int> bytes;
    };
    // Channels are scaled by max / 255 and rounded: with a max of 127, 0x80 gives 128 * 127 / 255
    // = 63.75, so 64, and 0x40 gives 31.87, so 32. A max of 1000 still ends at 255, the most a
    // byte holds. The bgr case has a zero alpha and keeps its full colour, so alpha plays no part.
    const Case cases[] = {
        { P::ColourOrder::rgb, 0xFF112233, 255, { 0x11, 0x22, 0x33 } },
        { P::ColourOrder::rbg, 0xFF112233, 255, { 0x11, 0x33, 0x22 } },
        { P::ColourOrder::grb, 0xFF112233, 255, { 0x22, 0x11, 0x33 } },
        { P::ColourOrder::gbr, 0xFF112233, 255, { 0x22, 0x33, 0x11 } },
        { P::ColourOrder::brg, 0xFF112233, 255, { 0x33, 0x11, 0x22 } },
        { P::ColourOrder::bgr, 0x00112233, 255, { 0x33, 0x22, 0x11 } },
        { P::ColourOrder::grb, 0xFFFF0000, 255, { 0, 255, 0 } },
        { P::ColourOrder::rgb, 0xFFFFFFFF, 127, { 127, 127, 127 } },
        { P::ColourOrder::rgb, 0xFF804000, 127, { 64, 32, 0 } },
        { P::ColourOrder::rgb, 0xFFFFFFFF, 1000, { 255, 255, 255 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (P::colourOrderName (c.order) + " " + juce::String::toHexString ((int)c.colour));
        P::OutputMapping m;
        m.offset = 1;
        m.value = P::OutputValue::colour;
        m.colourOrder = c.order;
        m.max = c.max;
        auto s = reportOf ({ 0x80, 0, 0, 0 });
        Manager::writeOutputColour (m, s, c.colour);
        EXPECT_EQ (bytesOf (s.bytes), (std::vector<int>{ 0x80, c.bytes[0], c.bytes[1], c.bytes[2] }));
    }

    // The three bytes would sit at 2, 3 and 4 of a report that ends at 3. Nothing is written, not
    // even the two channels that would fit.
    P::OutputMapping outside;
    outside.offset = 2;
    outside.value = P::OutputValue::colour;
    auto s = reportOf ({ 0x80, 0, 0, 0 });
    Manager::writeOutputColour (outside, s, 0xFFFFFFFF);
    EXPECT_EQ (bytesOf (s.bytes), (std::vector<int>{ 0x80, 0, 0, 0 }))
        << "three bytes past the end are skipped";
}

// No device is added to the fake here: the reports are built from the stored profile and the
// current feedback alone.
TEST_F (ManagerFixture, BuiltReportsFollowFeedbackAndConditions)
{
    auto p = padProfile();
    p.outputs[1].colourOrder = P::ColourOrder::grb;
    store (p);
    start();

    struct Case
    {
        const char* name;
        int button;
        const char* colourAction;
        std::uint32_t colour;
        float level;
        const char* colourWhen;
        std::vector<int> bytes;
    };
    // Byte 1 is the light, bytes 2 to 4 the colour in green, red, blue order, and byte 5 the
    // level. Half level is 0.5 * 127 = 63.5, which becomes 64. The action "t.colour" has no state,
    // so its colour shows by itself, while "t.toggle" has one and shows its colour only when the
    // button state is above 0.
    const Case cases[] = {
        { "all off", 0, "t.colour", 0, 0.0f, "", { 0x80, 0, 0, 0, 0, 0, 0, 0 } },
        { "lit, red in grb, half level rounds to even",
          1,
          "t.colour",
          0xFFFF0000,
          0.5f,
          "",
          { 0x80, 127, 0, 255, 0, 64, 0, 0 } },
        { "toggle that is off gives no colour",
          -1,
          "t.toggle",
          0xFFFFFFFF,
          1.0f,
          "",
          { 0x80, 0, 0, 0, 0, 127, 0, 0 } },
        { "toggle that is on gives its colour",
          1,
          "t.toggle",
          0xFF0000FF,
          0.0f,
          "",
          { 0x80, 127, 0, 0, 255, 0, 0, 0 } },
        { "condition that does not hold keeps the colour off",
          1,
          "t.colour",
          0xFFFFFFFF,
          0.0f,
          "shift=1",
          { 0x80, 127, 0, 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case edits a fresh copy, so an action or condition from the case before cannot leak
        // into it.
        auto changed = p;
        changed.outputs[1].action = c.colourAction;
        changed.outputs[1].when = c.colourWhen;
        // The id stays the same, so this replaces the stored profile, and the next build has to
        // use the new one without a turn in between.
        const auto saved = manager->saveProfile (changed);
        ASSERT_TRUE (saved.wasOk()) << saved.getErrorMessage();
        feedback.buttonState = c.button;
        feedback.colour = c.colour;
        feedback.value = c.level;

        std::vector<Manager::OutputReport> reports;
        ASSERT_TRUE (manager->buildOutputReports ("test-pad", reports).wasOk());
        ASSERT_EQ (reports.size(), 1u);
        EXPECT_EQ (reports[0].type, (int)P::ReportType::output);
        EXPECT_EQ (reports[0].reportId, padOutputReport);
        EXPECT_EQ (bytesOf (reports[0].bytes), c.bytes);
    }

    // Starts with one element so that the last check can tell a cleared list from one that was
    // never touched.
    std::vector<Manager::OutputReport> reports (1);
    EXPECT_EQ (manager->buildOutputReports ("missing", reports).getErrorMessage(),
               "HID-Profil nicht gefunden");
    EXPECT_TRUE (reports.empty());
}

TEST_F (ManagerFixture, ReportsGoOutAtTheirRateAndOnlyWhenChanged)
{
    struct Case
    {
        const char* name;
        std::vector<double> rates; // of the three mappings of report 0x80
        double gapMs;
    };
    // The three mappings share one report, so the slowest of them sets its rate. The clock moves
    // in whole milliseconds: 30 Hz is an interval of 33.3 ms, and the first step past it is 34.
    // Rates above 30 Hz are held at 30, and 0.5 Hz is raised to 1, giving 1000 ms.
    const Case cases[] = {
        { "default 30 Hz", { 30, 30, 30 }, 34 },
        { "one mapping at 10 Hz", { 30, 10, 30 }, 100 },
        { "60 Hz still sends at 30", { 60, 60, 60 }, 34 },
        { "below 1 Hz counts as 1 Hz", { 0.5, 30, 30 }, 1000 },
    };
    // Makes the level differ at each read, so that change detection never holds a report back and
    // the gaps measure the rate limit alone.
    feedback.changingValue = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = padProfile();
        for (size_t i = 0; i < p.outputs.size(); ++i)
            p.outputs[i].maxRateHz = c.rates[i];
        store (p);
        // A new fake for each case, so neither the device nor queued writes carry over from the
        // previous manager.
        hid = std::make_shared<FakeHid>();
        hid->add (padVid, padPid, padPath);
        start();
        turn();
        ASSERT_EQ (listed (padPath).profileId, "test-pad");
        // Discards the report sent on connecting; only sends after this point are timed.
        writesOf (padPath, padOutputReport);

        std::vector<double> sent;
        // Three seconds leave room for at least two sends even at 1 Hz, the slowest case, which
        // the ASSERT below needs before any gap can be measured.
        for (int ms = 1; ms <= 3000; ++ms)
        {
            turn (1.0);
            if (!writesOf (padPath, padOutputReport).empty())
                sent.push_back (now.load());
        }
        ASSERT_GE (sent.size(), 2u);
        // Comparing doubles exactly is fine because the clock only ever holds whole milliseconds.
        for (size_t i = 1; i < sent.size(); ++i)
            EXPECT_EQ (sent[i] - sent[i - 1], c.gapMs) << i;
        // Without this the next start would construct the new manager while the old one was still
        // alive, since the assignment destroys the old one last.
        manager.reset();
    }
    feedback.changingValue = false;
}

TEST_F (ManagerFixture, UnchangedFeedbackWritesNothingAfterTheFirstSend)
{
    store (padProfile());
    hid->add (padVid, padPid, padPath);
    start();
    turn();
    auto first = writesOf (padPath, padOutputReport);
    // The first report goes out although it equals the blank report in the profile: what the
    // device shows before that is unknown.
    ASSERT_EQ (first.size(), 1u);
    EXPECT_EQ (first[0].bytes, (Bytes{ 0x80, 0, 0, 0, 0, 0, 0, 0 }));

    feedback.buttonState = 1;
    // The change is not lost when the interval holds it back; it goes out on the next turn that is
    // late enough, here 41 ms after the first send.
    turn (1.0);
    EXPECT_TRUE (writesOf (padPath, padOutputReport).empty()) << "within the 30 Hz interval";
    turn (40.0);
    auto lit = writesOf (padPath, padOutputReport);
    ASSERT_EQ (lit.size(), 1u);
    EXPECT_EQ (lit[0].bytes[1], 127);

    // Some 800 ms without a change must pass without a write, so there is no periodic resend.
    for (int i = 0; i < 20; ++i)
        turn (40.0);
    EXPECT_TRUE (writesOf (padPath, padOutputReport).empty());
    const auto recent = manager->getRecentReports();
    EXPECT_EQ (recent.back().direction, "out");
    EXPECT_EQ (recent.back().bytes, "80 7F 00 00 00 00 00 00");
}

TEST_F (ManagerFixture, FailedWritesCountAndASuccessClearsTheText)
{
    store (padProfile());
    hid->add (padVid, padPid, padPath);
    start();
    turn();
    writesOf (padPath, padOutputReport);
    feedback.buttonState = 1;
    {
        const std::lock_guard<std::mutex> g (hid->lock);
        // The next two writes fail and those after them succeed. The fake's lock is held because
        // its fields are shared with whatever thread runs the manager.
        hid->failWrites = 2;
    }

    const juce::String once ("HID-Ausgabereport fehlgeschlagen");
    turn (40.0);
    EXPECT_EQ (listed (padPath).lastError, once);
    // One millisecond after the failure nothing is tried, so a failed write uses up its rate
    // interval just as a successful one does.
    turn (1.0);
    EXPECT_EQ (listed (padPath).lastError, once) << "no retry within the rate interval";
    turn (40.0);
    EXPECT_EQ (listed (padPath).lastError, once + " (2x)");
    // The device's text counts the failed writes, but the status line says 1 after two failures of
    // the same pad.
    EXPECT_TRUE (manager->getStatusText().endsWith ("1 Zugriffsfehler"));
    EXPECT_TRUE (listed (padPath).open);

    // The feedback has not changed since the first failure. The report still goes out, so a failed
    // write has to stay pending and may not be taken as the state the device shows.
    turn (40.0);
    EXPECT_TRUE (listed (padPath).lastError.isEmpty());
    EXPECT_FALSE (manager->getStatusText().contains ("Zugriffsfehler"));
    // Four turns made three attempts, because the turn 1 ms after the first failure was held back.
    // The fake lists failed writes too, marked as not ok.
    const auto attempts = writesOf (padPath, padOutputReport);
    ASSERT_EQ (attempts.size(), 3u);
    EXPECT_FALSE (attempts[0].ok);
    EXPECT_FALSE (attempts[1].ok);
    EXPECT_TRUE (attempts[2].ok);
}
} // namespace
