// The status bar: master tempo, load figures from fed /proc samples, meter texts and colours,
// the recording switch against the test device, the bend boxes and the layout.

#include "ui/waveform/StatusBar.h"

#include "audio/AudioEngine.h"
#include "audio/tests/ToneTrack.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"
#include "testing/ThreadsByName.h"
#include "ui/look/FrameTimer.h"
#include "ui/look/tests/GlyphFontRecorder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include <sys/resource.h>

namespace
{
// Feeds a StatusBar with made-up load figures and checks what it then shows, paints, notifies or
// records. The fixture's three callbacks return the members times, memory and dsp, so a test sets
// a member, calls timerCallback() and reads the texts or a painted snapshot. The parser and
// elapsed-time tests need no bar and call the static functions with texts, temporary files or
// numbers. Recording tests open a test device and push blocks through it by hand, then let the
// message loop run until the recorder has caught up. Settings, signal handlers and file limits
// belong to the whole process, so the tests that change them save the old value first and put it
// back.
struct StatusBarTest : ::testing::Test
{
    // Declared before the bar, so it is destroyed after it: members go in reverse order, and the
    // bar is built on this engine.
    AudioEngine engine{ nullptr };
    std::unique_ptr<StatusBar> bar;
    // Empty stands for a failed reading, which is also the state at the start of each test.
    std::optional<systemload::ProcessorTimes> times;
    std::optional<int> memory;
    // A negative load means that there is no device; otherwise it is a fraction, where 1.0 is 100
    // %.
    double dsp = -1.0;

    void SetUp() override
    {
        // Starts from a known state without a device. RecordingWithoutDeviceShowsTheRecordersText
        // relies on it, and the recording tests open their own device afterwards.
        engine.getDeviceManager().closeAudioDevice();
        // The callbacks capture the fixture and read its members at the time of the call, so a
        // test can assign a new figure later without building the bar again.
        bar = std::make_unique<StatusBar> (engine, StatusBar::LoadSources{ [this] { return times; },
                                                                           [this] { return memory; },
                                                                           [this] { return dsp; } });
        bar->setBounds (0, 0, 1600, 38);
    }

    // Scale 1.0 keeps one image pixel per component unit, so areaHas can use the bar's cell bounds
    // as pixel positions directly.
    juce::Image snapshot() { return bar->createComponentSnapshot (bar->getLocalBounds(), true, 1.0f); }

    // Whether any pixel inside the area is close to the colour.
    bool areaHas (juce::Rectangle<int> area, juce::Colour c)
    {
        // Renders afresh on each call, so the answer reflects the state the bar has now and not an
        // earlier paint.
        const auto image = snapshot();
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // The channels are promoted to int before the subtraction, so a negative
                // difference does not wrap. A channel may differ by up to 11, and alpha is not
                // compared.
                if (std::abs (p.getRed() - c.getRed()) < 12 && std::abs (p.getGreen() - c.getGreen()) < 12 &&
                    std::abs (p.getBlue() - c.getBlue()) < 12)
                    return true;
            }
        return false;
    }
};

TEST_F (StatusBarTest, MasterBpmIsClampedShownShortestAndNotifiesOnlyWhenAsked)
{
    std::vector<double> calls;
    bar->onMasterBpmChanged = [&] (double v) { calls.push_back (v); };

    struct Case
    {
        double in;
        bool notify;
        const char* shown;
    };
    // The range is 60 to 200: 55 is raised to 60 and 250 lowered to 200. Whole numbers lose their
    // decimals, while 127.5 keeps its one. The 126 case changes the value with notify off and must
    // leave calls empty.
    for (const auto& c : { Case{ 55.0, true, "60" }, Case{ 250.0, true, "200" }, Case{ 127.5, true, "127.5" },
                           Case{ 126.0, false, "126" }, Case{ 60.0, true, "60" } })
    {
        calls.clear();
        bar->setMasterBpm (c.in, c.notify);
        EXPECT_EQ (bar->getMasterBpmText(), juce::String (c.shown)) << c.in;
        // The text must parse back to exactly the held value, so the field never shows a rounded
        // tempo that differs from the one in use.
        EXPECT_EQ (bar->getMasterBpm(), bar->getMasterBpmText().getDoubleValue());
        EXPECT_EQ (calls.size(), c.notify ? 1u : 0u) << c.in;
    }

    // The arrows step by one and still notify at the limits.
    bar->setMasterBpm (200.0, false);
    calls.clear();
    // triggerClick only posts the click, so the message loop has to run before the calls arrive.
    // Up at 200 stays at 200 but still reports it, then down gives 199.
    bar->getUpButton().triggerClick();
    bar->getDownButton().triggerClick();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return calls.size() >= 2u; }, 10000));
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0], 200.0);
    EXPECT_EQ (calls[1], 199.0);
}

TEST_F (StatusBarTest, TypedTempoThatIsNoNumberRestoresTheShownValueAndCallsNothing)
{
    int calls = 0;
    double last = 0.0;
    bar->onMasterBpmChanged = [&] (double v) { ++calls, last = v; };
    bar->setMasterBpm (127.5, false);

    // "12x" starts with a valid number and would pass a parser that stops at the first odd
    // character; "1e999" is well formed but too large for a double. Both have to be refused like
    // plain text.
    for (const char* text : { "abc", "", "12x", "  ", "1e999" })
    {
        // The synchronous notification runs the bar's handler before setText returns, so the
        // restored text can be checked at once.
        bar->getTempoField().setText (text, juce::sendNotificationSync);
        EXPECT_EQ (bar->getMasterBpmText(), "127.5") << text;
        EXPECT_EQ (bar->getMasterBpm(), 127.5) << text;
    }
    EXPECT_EQ (calls, 0);

    // A decimal comma is accepted as well as a point, and the handler hears the parsed number.
    bar->getTempoField().setText ("131,5", juce::sendNotificationSync);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (last, 131.5);
    // Blanks around the number are ignored, and typed values go through the same clamping: 40
    // becomes 60.
    bar->getTempoField().setText (" 40 ", juce::sendNotificationSync);
    EXPECT_EQ (last, 60.0);
    EXPECT_EQ (bar->getMasterBpmText(), "60");
}

TEST (SystemLoadParse, ProcFilesGiveTimesAndMemoryLoad)
{
    // User time is 100 + 20 = 120 and idle time is 400 + 50 = 450. The first eight fields add up
    // to 621, so kernel is 501 and includes the idle time; 9 and 10 are left out.
    const auto t = systemload::parseProcStat ("cpu  100 20 30 400 50 6 7 8 9 10\ncpu0 1 2 3 4 5 6 7 8\n");
    ASSERT_TRUE (t.has_value());
    EXPECT_EQ (t->user, 120u);
    EXPECT_EQ (t->idle, 450u);
    EXPECT_EQ (t->kernel + t->user, 621u); // first eight fields only
    // A per-core line must not pass for the total, and too few fields give nothing instead of a
    // partial sum.
    EXPECT_FALSE (systemload::parseProcStat ("cpu0 1 2 3 4 5 6 7 8\n").has_value());
    EXPECT_FALSE (systemload::parseProcStat ("cpu 1 2 3\n").has_value());
    EXPECT_FALSE (systemload::parseProcStat ("").has_value());

    // The load is the part that is not available: (1000 - 250) / 1000 = 75 %. MemFree does not
    // enter into it.
    EXPECT_EQ (systemload::parseMemInfo ("MemTotal: 1000 kB\nMemFree: 10 kB\nMemAvailable: 250 kB\n"), 75);
    EXPECT_FALSE (systemload::parseMemInfo ("MemTotal: 1000 kB\n").has_value());
    // A total of zero leaves no share to compute, so the result is empty and not 0 %.
    EXPECT_FALSE (systemload::parseMemInfo ("MemTotal: 0 kB\nMemAvailable: 0 kB\n").has_value());

    // The real files of this machine read.
    EXPECT_TRUE (systemload::readProcessorTimes().has_value());
    const auto ram = systemload::readMemoryLoad();
    ASSERT_TRUE (ram.has_value());
    EXPECT_GT (*ram, 0);
    EXPECT_LE (*ram, 100);
}

TEST (SystemLoadParse, DamagedOrOddProcStatTextsGiveTheCpuLineOrNothing)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool read;
        std::uint64_t idle, user, all;
    };
    const std::string longIntr = "intr 123456789" + std::string (4000, ' ') + "7\n";
    const Case cases[] = {
        { "tabs and a long interrupt line after", "cpu\t1 2 3 4 5 6 7 8\n" + longIntr, true, 9, 3, 36 },
        { "windows line ends", "cpu 1 2 3 4 5 6 7 8\r\nintr 1\r\n", true, 9, 3, 36 },
        { "no line end at all", "cpu 10 0 0 5 5 0 0 0", true, 10, 10, 20 },
        { "the cpu line below others", longIntr + "cpu 1 1 1 1 1 1 1 1\n", true, 2, 2, 8 },
        { "blanks before the name", "  cpu 1 2 3 4 5 6 7 8\n", true, 9, 3, 36 },
        { "a letter inside a field", "cpu 1 2 3 4x 5 6 7 8\n", false, 0, 0, 0 },
        { "a negative field", "cpu 1 2 3 -4 5 6 7 8\n", false, 0, 0, 0 },
        { "seven fields", "cpu 1 2 3 4 5 6 7\ncpu 1 2 3 4 5 6 7 8\n", false, 0, 0, 0 },
        { "only per-core lines", "cpu0 1 2 3 4 5 6 7 8\ncpu1 1 2 3 4 5 6 7 8\n", false, 0, 0, 0 },
        { "binary noise", std::string ("\0\xff\xfe cpu", 7), false, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto t = systemload::parseProcStat (c.text);
        // A wrong outcome ends the test here, so past the check below t holds a value.
        ASSERT_EQ (t.has_value(), c.read) << c.name;
        if (!t)
            continue;
        EXPECT_EQ (t->idle, c.idle) << c.name;
        EXPECT_EQ (t->user, c.user) << c.name;
        EXPECT_EQ (t->kernel + t->user, c.all) << c.name;
    }

    struct MemCase
    {
        const char* name;
        const char* text;
        std::optional<int> load;
    };
    // 1500 of 2000 and 30 of 40 are both 75 %, whichever key comes first. More available than
    // total is held at 0 instead of going negative. A key counts only at the start of its line.
    const MemCase memCases[] = {
        { "tabs and no unit", "MemTotal:\t2000\nMemAvailable:\t500\n", 75 },
        { "available above total", "MemTotal: 100 kB\nMemAvailable: 900 kB\n", 0 },
        { "available first", "MemAvailable: 10 kB\nMemTotal: 40 kB\n", 75 },
        { "a value without digits", "MemTotal: 1000 kB\nMemAvailable: kB\n", std::nullopt },
        { "a key inside a line", "xMemTotal: 1000 kB\nMemAvailable: 10 kB\n", std::nullopt },
        { "cut after the key", "MemTotal: 1000 kB\nMemAvailable:", std::nullopt },
    };
    for (const auto& c : memCases)
        EXPECT_EQ (systemload::parseMemInfo (c.text), c.load) << c.name;
}

TEST (SystemLoadParse, FilesAreReadFromTheirTopAndALineCutThereIsLeftOut)
{
    // The temporary files are deleted when these objects go out of scope.
    const juce::TemporaryFile stat, mem, cut;
    // The real shape: the total first, then per-core lines and one very long interrupt line.
    std::string statText = "cpu  100 20 30 400 50 6 7 8 9 10\n";
    for (int core = 0; core < 16; ++core)
        statText += "cpu" + std::to_string (core) + " 1 2 3 4 5 6 7 8 0 0\n";
    statText += "intr 1";
    for (int i = 0; i < 20000; ++i)
        statText += " " + std::to_string (i);
    statText += "\nctxt 123\n";
    // Makes sure that the text really is far longer than the part that is read; otherwise the test
    // would prove nothing about reading only the top.
    ASSERT_GT (statText.size(), systemload::headBytes * 4);
    ASSERT_TRUE (stat.getFile().replaceWithText (statText, false, false, "\n"));
    // The figures are the same as in the parser test above, so cutting the long interrupt line has
    // not touched the total.
    const auto times = systemload::readProcessorTimes (stat.getFile().getFullPathName().toRawUTF8());
    ASSERT_TRUE (times.has_value());
    EXPECT_EQ (times->idle, 450u);
    EXPECT_EQ (times->user, 120u);
    EXPECT_EQ (times->kernel + times->user, 621u);

    ASSERT_TRUE (mem.getFile().replaceWithText ("MemTotal: 1000 kB\nMemFree: 10 kB\nMemAvailable: 250 kB\n",
                                                false, false, "\n"));
    EXPECT_EQ (systemload::readMemoryLoad (mem.getFile().getFullPathName().toRawUTF8()), 75);

    // A figure that the limit cuts in two is no figure: "MemAvailable: 25" of "250" would read
    // as 98 %.
    const std::string head = "MemTotal: 1000 kB\n", cutLine = "MemAvailable: 25";
    // "Pad:" and "1 kB" with its line end take 9 characters, so head and padding fill headBytes
    // less the length of cutLine. The first headBytes bytes thus end exactly after "MemAvailable:
    // 25", and the final 0 lies outside.
    std::string cutText =
        head + "Pad:" + std::string (systemload::headBytes - head.size() - cutLine.size() - 9, ' ') +
        "1 kB\n" + "MemAvailable: 250 kB\n";
    // "250" must start two bytes before the limit. This guards the arithmetic above if one of the
    // texts or headBytes changes.
    ASSERT_EQ (cutText.find ("250"), systemload::headBytes - 2);
    // The plain line feed matters: JUCE would by default write two-byte line ends and shift the
    // cut.
    ASSERT_TRUE (cut.getFile().replaceWithText (cutText, false, false, "\n"));
    EXPECT_FALSE (systemload::readMemoryLoad (cut.getFile().getFullPathName().toRawUTF8()).has_value());

    EXPECT_FALSE (systemload::readProcessorTimes ("/nonexistent/stat").has_value());
    EXPECT_FALSE (systemload::readMemoryLoad ("/nonexistent/meminfo").has_value());
}

// On a window the bar samples on the program's tick, in the same wake-up as the other displays,
// not on a timer of its own.
TEST_F (StatusBarTest, OnAWindowTheSamplesRideTheProgramTick)
{
    int samples = 0;
    // Replaces the fixture's bar with one whose processor callback counts its calls. times stays
    // empty here, and a failed reading still counts as a sample.
    bar = std::make_unique<StatusBar> (engine, StatusBar::LoadSources{ [&]
                                                                       {
                                                                           ++samples;
                                                                           return times;
                                                                       },
                                                                       [this] { return memory; },
                                                                       [this] { return dsp; } });
    bar->setBounds (0, 0, 1600, 38);
    // Gives the bar a native window of its own, which the other tests do without.
    bar->addToDesktop (0);
    bar->setVisible (true);
    constexpr int waitMs = 20000;
    // A sample may still come from the bar's timer until the tick has taken it over.
    const auto refreshesBefore = ui::FrameTimer::getFrameRefreshCount();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return ui::FrameTimer::getFrameRefreshCount() > refreshesBefore; }, waitMs))
        << "the samples came from a timer";

    // From then on each sample is a refresh on the tick, and its own timer stays stopped: a
    // refresh that started it again would wake the framework's timer thread each time, only to
    // have the tick take it over once more. The window's own framework timers wake that thread
    // about once a second on a loaded machine.
    constexpr int watchedSamples = 10;
    // The three starting figures are taken together, after the tick has taken over, so the
    // hand-over itself is not counted.
    const auto refreshesThen = ui::FrameTimer::getFrameRefreshCount();
    const auto timerSleepsBefore = kelvotest::sleepsOfThreadsNamed ("JUCE Timer");
    const int samplesThen = samples;
    EXPECT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return samples >= samplesThen + watchedSamples; }, waitMs));
    // At least one frame refresh for each sample: if samples came from elsewhere, their number
    // would outrun the refreshes.
    EXPECT_GE (ui::FrameTimer::getFrameRefreshCount() - refreshesThen, samples - samplesThen);
    const auto timerSleeps = kelvotest::sleepsOfThreadsNamed ("JUCE Timer") - timerSleepsBefore;
    // A timer restarted by each refresh would wake the thread about 10 times over 10 samples. The
    // limit leaves room for the few wake-ups of the window's own timers.
    EXPECT_LT (timerSleeps, watchedSamples)
        << timerSleeps << " wake-ups of the framework's timer thread over " << watchedSamples << " samples";
    bar->removeFromDesktop();
}

TEST_F (StatusBarTest, CpuIsTheBusyShareBetweenTwoSamples)
{
    EXPECT_EQ (bar->getCpuText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93"))); // nothing read yet
    // The order is idle, kernel, user, and kernel contains the idle time.
    times = systemload::ProcessorTimes{ 5'000'000, 9'000'000, 3'000'000 };
    memory = 37;
    bar->timerCallback();
    EXPECT_EQ (bar->getCpuText(), "0%"); // no previous sample
    EXPECT_EQ (bar->getRamText(), "37%");

    // Since the last sample idle grew by 900,000, kernel by 1,000,000 and user by 500,000. Of
    // 1,500,000 in all, 600,000 were busy, which is 40 %.
    times = systemload::ProcessorTimes{ 5'900'000, 10'000'000, 3'500'000 };
    bar->timerCallback();
    EXPECT_EQ (bar->getCpuText(), "40%");
    EXPECT_TRUE (areaHas (bar->getCpuCellBounds(), theme::colour (theme::statusReady)));

    // A failed reading keeps the figures.
    times.reset();
    memory = 99;
    bar->timerCallback();
    EXPECT_EQ (bar->getCpuText(), "40%");
    EXPECT_EQ (bar->getRamText(), "37%");
}

TEST_F (StatusBarTest, LevelColoursSwitchAtSixtyAndEightyFive)
{
    const auto ready = theme::colour (theme::statusReady), warn = theme::colour (theme::accentWarning),
               danger = theme::colour (theme::accentDanger);
    // Each limit is tested from both sides: 60 is already a warning and 85 already danger.
    for (const auto& [percent, colour] : std::vector<std::pair<int, juce::Colour>>{
             { 0, ready }, { 59, ready }, { 60, warn }, { 84, warn }, { 85, danger }, { 100, danger } })
        EXPECT_EQ (StatusBar::levelColour (percent), colour) << percent;
}

TEST_F (StatusBarTest, DspCellShowsTheDeviceLoadOrADash)
{
    // The fraction becomes a percentage with one decimal: 12.34 is shown as 12.3%.
    dsp = 0.1234;
    bar->timerCallback();
    EXPECT_EQ (bar->getDspText(), "12.3%");
    EXPECT_TRUE (bar->getStatusLabel().getText().isEmpty());

    // A load above 1.0 is held at 100 %, so the text keeps its width and the colour is that of the
    // top level.
    dsp = 1.7;
    bar->timerCallback();
    EXPECT_EQ (bar->getDspText(), "100.0%");
    EXPECT_TRUE (areaHas (bar->getDspCellBounds(), theme::colour (theme::accentDanger)));

    dsp = -1.0; // no device
    bar->timerCallback();
    EXPECT_EQ (bar->getDspText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93")));
    EXPECT_FALSE (areaHas (bar->getDspCellBounds(), theme::colour (theme::accentDanger)));
    EXPECT_TRUE (bar->getStatusLabel().getText().startsWith ("Kein Audiog"));
}

TEST (StatusBarText, ElapsedTimeIsMinutesAndSeconds)
{
    // 4503 whole seconds plus 47999 samples is one sample short of the next second, so the time is
    // rounded down. Minutes run past 59 without an hours part.
    EXPECT_EQ (StatusBar::elapsedText ((75 * 60 + 3) * 48000LL + 47999, 48000.0), "75:03");
    EXPECT_EQ (StatusBar::elapsedText (44100, 44100.0), "0:01");
    // Without a sample rate there is nothing to divide by, and the clock shows zero.
    EXPECT_EQ (StatusBar::elapsedText (44100, 0.0), "0:00");
}

TEST_F (StatusBarTest, RecordingCellStartsAndStopsARecordingOfTheMaster)
{
    const auto folder = kelvotest::freshFolder ("recordings");
    const auto oldDir = settings::recordDir;
    settings::recordDir = folder.getFullPathName();
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, 256 });
    ASSERT_NE (device, nullptr);

    // Hands a made-up mouse event straight to mouseDown, so the bar needs no window. Only the
    // position matters to the bar's choice of cell.
    auto click = [&] (juce::Point<int> p)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent e (source, p.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, bar.get(), bar.get(),
                                  juce::Time::getCurrentTime(), p.toFloat(), juce::Time::getCurrentTime(), 1,
                                  false);
        bar->mouseDown (e);
    };

    click (bar->getCpuCellBounds().getCentre()); // elsewhere: ignored
    EXPECT_FALSE (engine.getRecorder().isRecording());

    click (bar->getRecordCellBounds().getCentre());
    ASSERT_TRUE (engine.getRecorder().isRecording());
    // The test device moves on only when told to, so these 200 blocks are the audio of the first
    // recording.
    for (int i = 0; i < 200; ++i)
        device->process();
    // While recording, each timer call flips the blink phase.
    bar->timerCallback();
    EXPECT_TRUE (bar->getBlinkPhase());
    bar->timerCallback();
    EXPECT_FALSE (bar->getBlinkPhase());
    click (bar->getRecordCellBounds().getCentre());
    EXPECT_FALSE (engine.getRecorder().isRecording());

    // A second recording in the same second gets its own file.
    click (bar->getRecordCellBounds().getCentre());
    device->process();
    click (bar->getRecordCellBounds().getCentre());
    // The recorder finishes its files on its disk thread.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !engine.getRecorder().isClosing(); }, 20000));

    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_GE (files.size(), 2);
    for (const auto& f : files)
        EXPECT_TRUE (f.getFileName().startsWith ("Kelvo "));
    // The order of the found files is not fixed, so the long recording is picked by size.
    auto largest = files[0];
    for (const auto& f : files)
        if (f.getSize() > largest.getSize())
            largest = f;
    // 200 blocks of 256 frames with 2 channels of 3 bytes are 307,200 bytes; the file header makes
    // the file strictly larger.
    EXPECT_GT (largest.getSize(), 200 * 256 * 3 * 2); // 24-bit stereo frames were written
    settings::recordDir = oldDir;
}

TEST_F (StatusBarTest, ARecordingTheDiskCannotTakeStopsWithAMessageOnce)
{
    const auto folder = kelvotest::freshFolder ("full-recordings");
    const auto oldDir = settings::recordDir;
    settings::recordDir = folder.getFullPathName();
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, 256 });
    ASSERT_NE (device, nullptr);
    engine.getDeck (0).installTrack (kelvotest::makeToneTrack (8.0, 440.0, 0.5f));
    engine.getDeck (0).togglePlay();

    juce::StringArray messages;
    // Collects the messages, so that both the text and the number of reports can be checked.
    bar->showError = [&] (const juce::String&, const juce::String& m) { messages.add (m); };
    bar->toggleRecording();
    ASSERT_TRUE (engine.getRecorder().isRecording());

    // A file size limit stands in for a full disk; the signal it raises is ignored.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit original{};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &original), 0);
    rlimit tiny = original;
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again
    // without special rights. At 1,536 bytes per block the limit is reached after about 65 blocks.
    tiny.rlim_cur = 100000;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &tiny), 0);
    // Each pass feeds one block and then runs the bar's timer call, until the bar has reported the
    // failure.
    const bool told = kelvotest::runMessageLoopUntil (
        [&]
        {
            device->process();
            bar->timerCallback();
            return !messages.isEmpty();
        },
        20000);
    // Limit, handler and folder go back before the assertions, because a failed ASSERT leaves the
    // function and later tests would inherit the limit.
    setrlimit (RLIMIT_FSIZE, &original);
    std::signal (SIGXFSZ, previousHandler);
    settings::recordDir = oldDir;

    ASSERT_TRUE (told) << "the recording went on silently";
    EXPECT_FALSE (engine.getRecorder().isRecording());
    // One more timer call after the stop must not repeat the message.
    bar->timerCallback();
    EXPECT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].contains (juce::String::fromUTF8 ("Datenträger voll")));
}

TEST_F (StatusBarTest, RecordingWithoutDeviceShowsTheRecordersText)
{
    juce::String title, message;
    bar->showError = [&] (const juce::String& t, const juce::String& m) { title = t, message = m; };
    bar->toggleRecording();
    EXPECT_FALSE (engine.getRecorder().isRecording());
    EXPECT_EQ (title, "Aufnahme");
    // The bar puts its own sentence first, then a blank line, then the reason given by the
    // recorder.
    EXPECT_TRUE (message.startsWith ("Aufnahme konnte nicht gestartet werden.\n\n"));
    EXPECT_TRUE (message.endsWith (juce::String::fromUTF8 ("Kein aktives Audiogerät")));
}

TEST_F (StatusBarTest, BendBoxesWriteTheItemIndexAndCallTheHook)
{
    const int oldMode = settings::waveClickMode, oldStrength = settings::waveBrakeStrength;
    int hookCalls = 0;
    // The hook is global and refers to a local counter, so it has to be cleared before this test
    // returns.
    settings::onWaveClickChanged = [&] { ++hookCalls; };

    auto& mode = bar->getClickModeBox();
    EXPECT_EQ (mode.getItemText (0), "Bend");
    EXPECT_EQ (mode.getItemText (1), "Aus");
    mode.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (settings::waveClickMode.load(), 1);
    mode.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (settings::waveClickMode.load(), 0);
    bar->getBendStrengthBox().setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (settings::waveBrakeStrength.load(), 3);
    // Three selections, two in the mode box and one in the strength box, give three calls of the
    // same hook.
    EXPECT_EQ (hookCalls, 3);

    settings::onWaveClickChanged = nullptr;
    // Assigned directly and after the hook is cleared, so restoring notifies nobody.
    settings::waveClickMode = oldMode;
    settings::waveBrakeStrength = oldStrength;
}

TEST_F (StatusBarTest, LowResourceModeDisablesTheStudioButtonUntilTheNextTick)
{
    const bool old = settings::daZoLowResMode;
    // Changing the setting alone does not reach the button; the bar reads it in its timer call,
    // hence the call after each change.
    settings::daZoLowResMode = true;
    bar->timerCallback();
    EXPECT_FALSE (bar->getVfxButton().isEnabled());
    EXPECT_EQ (bar->getVfxButton().getTooltip(),
               juce::String::fromUTF8 ("Im DaZO | LowRes - Mode nicht verfügbar"));
    settings::daZoLowResMode = false;
    bar->timerCallback();
    EXPECT_TRUE (bar->getVfxButton().isEnabled());
    settings::daZoLowResMode = old;
}

TEST_F (StatusBarTest, ButtonsCallTheOwnerAndUpdateMarkIsOneWay)
{
    int settingsCalls = 0, news = 0;
    std::vector<bool> autoMix;
    bar->onSettings = [&] { ++settingsCalls; };
    bar->onNews = [&] { ++news; };
    bar->onAutoMixToggled = [&] (bool on) { autoMix.push_back (on); };
    bar->getSettingsButton().triggerClick();
    bar->getNewsButton().triggerClick();
    bar->getAutoMixButton().triggerClick();
    // The clicks are posted, so the loop runs until each of the three callbacks has been heard.
    EXPECT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return settingsCalls > 0 && news > 0 && !autoMix.empty(); }, 10000));
    EXPECT_EQ (settingsCalls, 1);
    EXPECT_EQ (news, 1);
    EXPECT_EQ (autoMix, std::vector<bool>{ true });

    // The owner can set the state without being called back, which keeps the two from answering
    // each other in a circle.
    bar->setAutoMixActive (false);
    EXPECT_FALSE (bar->isAutoMixOn());
    EXPECT_EQ (autoMix.size(), 1u); // no call when set from outside

    bar->setUpdateAvailable ("2.1");
    EXPECT_TRUE (bar->getNewsButton().getButtonText().startsWith ("NEWS "));
    EXPECT_TRUE (bar->getNewsButton().getTooltip().contains ("v2.1"));
}

TEST_F (StatusBarTest, LayoutNeverGivesNegativeSizes)
{
    // The narrow widths are smaller than the panel's full width of 396, so the layout has to
    // shrink parts to nothing instead of letting a subtraction go below zero.
    for (int width : { 0, 30, 150, 400, 1200, 1920 })
    {
        bar->setSize (width, 38);
        for (auto* c : bar->getChildren())
            EXPECT_GE (c->getWidth(), 0) << width;
        EXPECT_GE (bar->getPanelBounds().getWidth(), 0) << width;
        EXPECT_LE (bar->getPanelBounds().getWidth(), 396);
        for (const auto& r : { bar->getRecordCellBounds(), bar->getDspCellBounds(), bar->getRamCellBounds() })
            EXPECT_GE (r.getWidth(), 0) << width;
    }
    bar->setSize (1920, 38);
    EXPECT_EQ (bar->getPanelBounds().getWidth(), 396);
    EXPECT_EQ (bar->getRecordCellBounds().getWidth(), 58);
    // The RAM cell takes what the fixed parts leave over: 396 less 344 is 52.
    EXPECT_EQ (bar->getRamCellBounds().getWidth(), 396 - 14 - 58 - 104 - 60 - 54 - 54);
}

// The badge stands beside the panel: at the window widths it covers neither the clock nor any
// other part of the bar, and the status text gives it the room.
TEST_F (StatusBarTest, OnAirBadgeCoversNothingAtTheWindowWidths)
{
    for (const int width : { 1280, 2560 })
    {
        SCOPED_TRACE (width);
        bar->setSize (width, 38);
        bar->setOnAir (true);
        EXPECT_TRUE (bar->isOnAir());
        const auto badge = bar->getOnAirBadgeBounds();
        ASSERT_FALSE (badge.isEmpty());
        EXPECT_TRUE (bar->getLocalBounds().contains (badge));
        EXPECT_FALSE (badge.intersects (bar->getClockBounds()));
        EXPECT_FALSE (badge.intersects (bar->getPanelBounds()));
        // Hidden children may lie under the badge, since they paint nothing there.
        for (auto* child : bar->getChildren())
            if (child->isVisible())
                EXPECT_FALSE (badge.intersects (child->getBounds())) << child->getName();
        EXPECT_TRUE (areaHas (badge, theme::colour (theme::accentDanger)));
        // Kept beside the test program for a look.
        const auto png = juce::File (KELVO_BINARY_DIR)
                             .getChildFile ("screenshots/statusbar-onair-" + juce::String (width) + ".png");
        png.getParentDirectory().createDirectory();
        // A JUCE file stream opens an existing file at its end, so an old picture has to go first
        // or the new one would be appended to it.
        png.deleteFile();
        if (juce::FileOutputStream out (png); out.openedOk())
            juce::PNGImageFormat().writeImageToStream (snapshot(), out);

        bar->setOnAir (false);
        EXPECT_TRUE (bar->getOnAirBadgeBounds().isEmpty());
        // badge is a copy of the earlier bounds, so this looks at the place where the badge was,
        // although the bar now reports empty bounds.
        EXPECT_FALSE (areaHas (badge, theme::colour (theme::accentDanger)));
        EXPECT_GT (bar->getStatusLabel().getRight(), badge.getX()); // the status text has its room back
    }
}

TEST_F (StatusBarTest, OwnPaintedTextFollowsTheUiScaleAndIsLargerInThai)
{
    // Captions, meter values, REC and the on-air badge: the bar paints these itself.
    bar->setOnAir (true);
    bar->setSize (1920, 38);
    juce::Component& panel = *bar;
    // Only the bar's own two paint steps are called, so text drawn by child components does not
    // enter into the comparison.
    looktest::expectTextFollowsScaleAndThai (1920, 38,
                                             [&] (juce::Graphics& g)
                                             {
                                                 panel.paint (g);
                                                 panel.paintOverChildren (g);
                                             });
}
} // namespace
