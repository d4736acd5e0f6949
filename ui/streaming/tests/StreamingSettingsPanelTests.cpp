#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "testing/PeerEvents.h"
#include "ui/streaming/StreamingSettingsPanel.h"
#include "ui/streaming/tests/PanelTestSupport.h"

#include <csignal>
#include <sys/stat.h>

namespace
{
using streaming::StreamingService;
using streaming::StreamingSettingsPanel;
using namespace paneltest;

constexpr int pageWidth = 760, pageHeight = 520;

std::unique_ptr<juce::PropertiesFile> makeFile (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    return std::make_unique<juce::PropertiesFile> (file, options);
}

TEST (StreamingSettingsPanel, StoredValuesShowAsTheNearestChoiceAndSaveAsListedValues)
{
    struct Case
    {
        int videoBitrate, width, height, fps, audioBitrate;
        const char* preset;
        const char* shownVideo;
        const char* shownSize;
        const char* shownFps;
        const char* shownAudio;
        int savedVideo, savedWidth, savedHeight;
    };
    const Case cases[] = {
        { 3000, 1700, 999, 27, 200, "veryfast", "2500 kbit/s", "1920 \xc3\x97 1080", "25 fps", "192 kbit/s",
          2500, 1920, 1080 },
        { 5250, 1600, 720, 55, 112, "slowish", "4500 kbit/s", "1280 \xc3\x97 720", "50 fps", "96 kbit/s",
          4500, 1280, 720 },
        { 30000, 320, 240, 10, 320, "medium", "12000 kbit/s", "854 \xc3\x97 480", "24 fps", "320 kbit/s",
          12000, 854, 480 },
    };
    for (const auto& c : cases)
    {
        streamtest::ServiceFixture f;
        auto s = f.settingsFor ("/usr/bin/ffmpeg");
        s.videoBitrate = c.videoBitrate;
        s.width = c.width;
        s.height = c.height;
        s.fps = c.fps;
        s.audioBitrate = c.audioBitrate;
        s.x264Preset = c.preset;
        s.videoSource = 1;
        f.service->setSettings (s);
        StreamingSettingsPanel page (*f.service, nullptr);
        EXPECT_EQ (page.getVideoBitrateBox().getText(), c.shownVideo);
        EXPECT_EQ (page.getResolutionBox().getText(), juce::String::fromUTF8 (c.shownSize));
        EXPECT_EQ (page.getFrameRateBox().getText(), c.shownFps);
        EXPECT_EQ (page.getAudioBitrateBox().getText(), c.shownAudio);
        EXPECT_EQ (page.getPresetBox().getText(), c.preset);
        EXPECT_EQ (page.getPresetBox().getSelectedItemIndex() < 0, juce::String (c.preset) == "slowish");
        EXPECT_EQ (page.getVideoSourceBox().getSelectedItemIndex(), 1);
        EXPECT_EQ (page.getKeyEditor().getPasswordCharacter(), (juce::juce_wchar)0x2022);

        const auto back = page.collectSettings();
        EXPECT_EQ (back.videoBitrate, c.savedVideo);
        EXPECT_EQ (back.width, c.savedWidth);
        EXPECT_EQ (back.height, c.savedHeight);
        EXPECT_EQ (back.x264Preset, c.preset);
        EXPECT_EQ (back.streamKey, s.streamKey);
    }
}

TEST (StreamingSettingsPanel, LowResourceModeLocksVideoAndKeepsItsStoredFields)
{
    streamtest::ServiceFixture f;
    auto s = f.settingsFor ("/usr/bin/ffmpeg");
    s.videoSource = 2;
    s.videoBitrate = 3000;
    s.width = 1700;
    s.fps = 27;
    s.x264Preset = "slowish";
    f.service->setSettings (s);
    StreamingSettingsPanel page (*f.service, nullptr);
    page.setSize (pageWidth, pageHeight);
    EXPECT_EQ (page.getTitleLabel().getText(), "Audio-/Videostreaming");
    EXPECT_TRUE (page.getVideoSourceBox().isEnabled());
    paintPanel (page, "settings-page");

    const ScopedLowRes low (true);
    // The page follows the switch at its next tick.
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return !page.getVideoSourceBox().isEnabled(); }, 1000));
    EXPECT_EQ (page.getTitleLabel().getText(), "Audio-Streaming (DaZO)");
    EXPECT_TRUE (page.getDescriptionLabel().getText().startsWith ("Im DaZO-Modus"));
    EXPECT_EQ (page.getVideoSourceBox().getText(), "Nur Audio");
    for (int row : { 4, 6, 7, 8, 9 })
        EXPECT_FALSE (page.getRowLabel (row).isEnabled()) << row;
    EXPECT_TRUE (page.getAudioBitrateBox().isEnabled());
    const auto back = page.collectSettings();
    EXPECT_EQ (back.videoSource, 2);
    EXPECT_EQ (back.videoBitrate, 3000);
    EXPECT_EQ (back.width, 1700);
    EXPECT_EQ (back.fps, 27);
    EXPECT_EQ (back.x264Preset, "slowish");
    paintPanel (page, "settings-page-lowres");
}

TEST (StreamingSettingsPanel, ApplySaysWhetherItSaved)
{
    const auto folder = kelvotest::freshFolder ("apply");
    struct Case
    {
        bool withFile;
        bool writable;
        const char* expected;
    };
    const Case cases[] = {
        { true, true, "Streaming-Einstellungen gespeichert." },
        { false, true, "Streaming-Einstellungen übernommen, aber nicht gespeichert." },
        { true, false, "Streaming-Einstellungen übernommen, aber nicht gespeichert." },
    };
    for (const auto& c : cases)
    {
        streamtest::ServiceFixture f;
        f.service->setSettings (f.settingsFor ("/usr/bin/ffmpeg"));
        const auto target = c.writable ? folder.getChildFile ("Kelvo Pro.settings")
                                       : juce::File ("/proc/kelvo-not-writable/Kelvo Pro.settings");
        auto file = c.withFile ? makeFile (target) : nullptr;
        StreamingSettingsPanel page (*f.service, file.get());
        page.getUrlEditor().setText ("  rtmp://new/live  ");
        page.getFrameRateBox().setSelectedItemIndex (4);
        page.applySettings();
        EXPECT_EQ (page.getStatusLabel().getText(), juce::String::fromUTF8 (c.expected));
        EXPECT_EQ (f.service->getSettings().serverUrl, "rtmp://new/live");
        EXPECT_EQ (f.service->getSettings().fps, 60);
        if (c.withFile && c.writable)
        {
            auto reread = makeFile (target);
            streaming::StreamingSettings loaded;
            loaded.load (*reread);
            EXPECT_EQ (loaded.serverUrl, "rtmp://new/live");
            EXPECT_EQ (loaded.fps, 60);
        }
    }
}

// The check runs the program: only FFmpeg's version line is "found", and every other file says
// why it is none, in red, where the button was pressed; the typed text is left alone.
TEST (StreamingSettingsPanel, CheckRunsTheProgramAndSaysWhyAFileIsNoEncoder)
{
    const ScopedPath noPath (kelvotest::freshFolder ("nopath").getFullPathName());
    const auto folder = kelvotest::freshFolder ("check-files");
    const auto fifo = folder.getChildFile ("ffmpeg");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0755), 0);
    const auto text = folder.getChildFile ("ffmpeg.txt");
    text.replaceWithText ("ffmpeg version 5\n");
    ::chmod (text.getFullPathName().toRawUTF8(), 0755);

    streamtest::ServiceFixture f;
    StreamingSettingsPanel page (*f.service, nullptr);
    page.setEncoderCheckTimeout (500);
    const auto check = [&] (const juce::String& typed, const char* mode)
    {
        streamtest::FakeEncoderRun run (mode);
        page.getPathEditor().setText (typed);
        page.checkFfmpeg();
        EXPECT_TRUE (page.isCheckingFfmpeg());
        EXPECT_TRUE (
            kelvotest::runMessageLoopUntil ([&] { return !page.isCheckingFfmpeg(); }, streamtest::waitMs));
        EXPECT_EQ (page.getPathEditor().getText(), typed);
        return page.getStatusLabel().getText();
    };

    EXPECT_EQ (check (juce::String ("  \"") + KELVO_FAKE_ENCODER + "\" ", "version"),
               juce::String::fromUTF8 ("FFmpeg gefunden: ") + KELVO_FAKE_ENCODER +
                   " (ffmpeg version 9.9-fake)");
    EXPECT_EQ (labelColour (page.getStatusLabel()), theme::colour (theme::statusReady));

    struct Case
    {
        juce::String typed;
        const char* mode;
        juce::String expected;
    };
    const Case cases[] = {
        { fifo.getFullPathName(), "version",
          juce::String::fromUTF8 ("Das ist keine gewöhnliche Datei (FIFO, Gerät oder Socket): ") +
              fifo.getFullPathName() },
        { folder.getFullPathName(), "version",
          juce::String::fromUTF8 ("Das ist ein Ordner, kein Programm: ") + folder.getFullPathName() },
        { text.getFullPathName(), "version",
          juce::String::fromUTF8 ("Diese Datei ist kein Programm: ") + text.getFullPathName() },
        { KELVO_FAKE_ENCODER, "mute",
          juce::String::fromUTF8 ("Das Programm antwortet nicht auf -version und wurde beendet: ") +
              KELVO_FAKE_ENCODER },
        { KELVO_FAKE_ENCODER, "banner",
          juce::String::fromUTF8 ("Das Programm meldet sich nicht als FFmpeg: ") + KELVO_FAKE_ENCODER +
              " (kelvo fake encoder 1.0, not the real one)" },
        { "/no/such/ffmpeg", "version",
          juce::String::fromUTF8 ("Unter diesem Pfad liegt keine Datei: /no/such/ffmpeg") },
        { "", "version", "FFmpeg nicht gefunden." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.toStdString() + " " + c.mode);
        EXPECT_EQ (check (c.typed, c.mode), c.expected);
        EXPECT_EQ (labelColour (page.getStatusLabel()), theme::colour (theme::accentDanger));
    }

    // In English the reason is English.
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    EXPECT_EQ (check (folder.getFullPathName(), "version"),
               "This is a folder, not a program: " + folder.getFullPathName());
    Localisation::instance().setLanguage (Localisation::germanId);
}

// Closing the page while a check waits for a program that never answers ends the program and
// does not wait for the time-out.
TEST (StreamingSettingsPanel, ClosingThePageEndsARunningCheck)
{
    streamtest::FakeEncoderRun run ("mute");
    streamtest::ServiceFixture f;
    auto page = std::make_unique<StreamingSettingsPanel> (*f.service, nullptr);
    page->setEncoderCheckTimeout (600000);
    page->getPathEditor().setText (KELVO_FAKE_ENCODER);
    page->checkFfmpeg();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return run.pid() > 0; }, streamtest::waitMs));
    const int pid = run.pid();
    page.reset();
    EXPECT_NE (::kill (pid, 0), 0) << "the program still runs";
}

TEST (StreamingSettingsPanel, StartStopButtonSavesStartsShowsTheStateAndStops)
{
    streamtest::FakeEncoderRun run ("silent");
    streamtest::ServiceFixture f;
    const auto target = kelvotest::freshFolder ("startstop").getChildFile ("Kelvo Pro.settings");
    auto file = makeFile (target);
    f.service->setSettings (f.settingsFor (KELVO_FAKE_ENCODER));
    StreamingSettingsPanel page (*f.service, file.get());
    page.setSize (pageWidth, pageHeight);
    EXPECT_EQ (page.getStatusLabel().getText(), "Offline");
    EXPECT_EQ (page.getStartStopButton().getButtonText(), "STREAM STARTEN");

    page.toggleStream();
    EXPECT_EQ (page.getStatusLabel().getText(), juce::String::fromUTF8 ("Verbindung wird aufgebaut …"));
    EXPECT_EQ (page.getStartStopButton().getButtonText(), "STREAM STOPPEN");
    EXPECT_FALSE (page.getUrlEditor().isEnabled());
    EXPECT_FALSE (page.getApplyButton().isEnabled());
    EXPECT_TRUE (makeFile (target)->containsKey ("streaming.serverUrl"));
    paintPanel (page, "settings-page-connecting");

    page.toggleStream();
    EXPECT_EQ (f.service->getStatus(), StreamingService::offline);
    EXPECT_EQ (page.getStatusLabel().getText(), "Offline");
    EXPECT_TRUE (page.getUrlEditor().isEnabled());

    // A failing start: the message in the warning colour; nothing runs, so the button offers a
    // new start.
    page.getPathEditor().setText ("/no/such/ffmpeg");
    page.getUrlEditor().setText ("");
    page.toggleStream();
    EXPECT_EQ (page.getStatusLabel().getText(), "Fehler: Streaming-Server/URL fehlt.");
    EXPECT_EQ (labelColour (page.getStatusLabel()), theme::colour (theme::accentWarning));
    EXPECT_EQ (page.getStartStopButton().getButtonText(), "STREAM STARTEN");
    paintPanel (page, "settings-page-error");
}

// A window on the display, so that clicks and focus go through the window system.
struct PageWindow
{
    streamtest::ServiceFixture f;
    std::unique_ptr<juce::PropertiesFile> file =
        makeFile (kelvotest::freshFolder ("page-window").getChildFile ("Kelvo Pro.settings"));
    std::unique_ptr<StreamingSettingsPanel> page;
    kelvotest::PeerMouse mouse;

    explicit PageWindow (const streaming::StreamingSettings& s)
    {
        f.service->setSettings (s);
        page = std::make_unique<StreamingSettingsPanel> (*f.service, file.get());
        page->setSize (pageWidth, pageHeight);
        page->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        page->setVisible (true);
        page->toFront (true);
        kelvotest::runMessageLoopUntil ([&] { return page->isShowing(); }, 5000);
    }
    ~PageWindow() { page.reset(); }

    void click (juce::Component& c)
    {
        mouse.click (*page, page->getLocalPoint (&c, c.getLocalBounds().getCentre()));
    }
};

// The address field shows passwords, passphrases and query values masked unless it is being
// edited, as a captured desktop would show it to every viewer; the settings keep the address.
TEST (StreamingSettingsPanel, AddressFieldMasksItsSecretsWhileNotEdited)
{
    const struct
    {
        int format;
        const char* url;
        const char* shown;
        const char* shownAfterTyping7;
    } cases[] = {
        { 1, "srt://127.0.0.1:9000?mode=caller&passphrase=SecretPass1234",
          "srt://127.0.0.1:9000?mode=***&passphrase=***", "srt://127.0.0.1:9000?mode=***&passphrase=***" },
        { 2, "http://source:IceSecret77@127.0.0.1:8000/m.mp3", "http://source:***@127.0.0.1:8000/m.mp3",
          "http://source:***@127.0.0.1:8000/m.mp37" },
        { 0, "rtmp://127.0.0.1:1935/live?token=abc", "rtmp://127.0.0.1:1935/live?token=***",
          "rtmp://127.0.0.1:1935/live?token=***" },
        { 0, "rtmp://127.0.0.1:1935/live", "rtmp://127.0.0.1:1935/live", "rtmp://127.0.0.1:1935/live7" },
    };
    for (const auto& c : cases)
    {
        streamtest::ServiceFixture settingsSource;
        auto s = settingsSource.settingsFor (KELVO_FAKE_ENCODER);
        s.format = c.format;
        s.serverUrl = c.url;
        PageWindow w (s);
        auto& editor = w.page->getUrlEditor();
        EXPECT_EQ (editor.getText(), c.shown) << c.url;
        if (c.format == 1)
            paintPanel (*w.page, "settings-page-masked-address");

        // Editing shows the address as it is; the end of the edit masks it again.
        w.click (editor);
        ASSERT_TRUE (editor.hasKeyboardFocus (false)) << c.url;
        EXPECT_EQ (editor.getText(), c.url);
        editor.moveCaretToEnd();
        editor.keyPressed (juce::KeyPress ('7', {}, '7'));
        w.click (w.page->getKeyEditor()); // on to the next field
        EXPECT_FALSE (editor.hasKeyboardFocus (false));
        EXPECT_EQ (editor.getText(), c.shownAfterTyping7) << c.url;

        w.click (w.page->getApplyButton());
        EXPECT_EQ (w.f.service->getSettings().serverUrl, juce::String (c.url) + "7");
        streaming::StreamingSettings saved;
        saved.load (*w.file);
        EXPECT_EQ (saved.serverUrl, juce::String (c.url) + "7");
    }
}

// The start/stop button follows the service: an encoder that ended leaves nothing running, so
// the button offers a start, and that start runs the stream again.
TEST (StreamingSettingsPanel, StartStopButtonFollowsTheServiceAfterAnError)
{
    streamtest::FakeEncoderRun run ("progress");
    streamtest::ServiceFixture settingsSource;
    PageWindow w (settingsSource.settingsFor (KELVO_FAKE_ENCODER));
    auto& button = w.page->getStartStopButton();
    const auto pump = [&]
    {
        w.f.render();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    };

    w.click (button);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            pump();
            return w.f.service->getStatus() == StreamingService::onAir;
        },
        streamtest::waitMs));
    EXPECT_EQ (button.getButtonText(), "STREAM STOPPEN");

    run.cue.replaceWithText ("go"); // the encoder ends by itself
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            pump();
            return button.getButtonText() == "STREAM STARTEN";
        },
        streamtest::waitMs));
    EXPECT_EQ (w.f.service->getStatus(), StreamingService::error);
    EXPECT_TRUE (w.page->getStatusLabel().getText().startsWith ("Fehler: FFmpeg wurde beendet:"));
    EXPECT_TRUE (w.page->getUrlEditor().isEnabled());
    paintPanel (*w.page, "settings-page-encoder-ended");

    run.cue.deleteFile();
    w.click (button);
    EXPECT_TRUE (StreamingService::isBusy (w.f.service->getStatus()));
    EXPECT_EQ (button.getButtonText(), "STREAM STOPPEN");
    w.click (button);
    EXPECT_EQ (w.f.service->getStatus(), StreamingService::offline);
    EXPECT_EQ (button.getButtonText(), "STREAM STARTEN");
}
} // namespace

namespace
{
// A stream key that the encoder's options pipe cannot carry: the page says so in the chosen
// language, nothing starts, and the key shows nowhere.
TEST (StreamingSettingsPanel, AKeyTooLongForTheEncoderIsRefusedWithAMessage)
{
    struct English
    {
        English() { Localisation::instance().setLanguage (Localisation::languageIdForCode ("en")); }
        ~English() { Localisation::instance().setLanguage (Localisation::germanId); }
    } english;
    streamtest::FakeEncoderRun run ("silent");
    streamtest::ServiceFixture settingsSource;
    PageWindow w (settingsSource.settingsFor (KELVO_FAKE_ENCODER));
    w.page->getKeyEditor().setText (juce::String::repeatedString ("k", 900), true);
    w.click (w.page->getStartStopButton());

    EXPECT_EQ (w.f.service->getStatus(), StreamingService::error);
    EXPECT_EQ (w.page->getStatusLabel().getText(),
               "Error: Stream key, password and passphrase may be at most 899 bytes long and must not "
               "contain a line break.");
    EXPECT_EQ (labelColour (w.page->getStatusLabel()), theme::colour (theme::accentWarning));
    EXPECT_EQ (w.page->getStartStopButton().getButtonText(), "START STREAM");
    EXPECT_FALSE (run.args.existsAsFile());                         // no encoder
    EXPECT_EQ (w.f.service->getSettings().streamKey.length(), 900); // applied as typed
}
} // namespace
