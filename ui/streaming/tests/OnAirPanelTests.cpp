#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "ui/streaming/OnAirPanel.h"
#include "ui/streaming/tests/PanelTestSupport.h"

namespace
{
using streaming::OnAirPanel;
using streaming::StreamingService;
using namespace paneltest;

constexpr int panelWidth = 420, panelHeight = 300;

juce::String panelTexts (juce::Component& panel)
{
    juce::StringArray texts;
    for (auto* child : panel.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child))
            texts.add (label->getText());
        else if (auto* button = dynamic_cast<juce::Button*> (child))
            texts.add (button->getButtonText());
    }
    return texts.joinIntoString ("\n");
}

TEST (OnAirPanel, OfflineAtFirstWithStartEnabledOnlyWithAnAddress)
{
    for (const bool withAddress : { false, true })
    {
        streamtest::ServiceFixture f;
        auto s = f.settingsFor ("/no/such/ffmpeg");
        s.serverUrl = withAddress ? "  " : "";
        f.service->setSettings (s);
        OnAirPanel panel (*f.service);
        EXPECT_EQ (panel.getTitleLabel().getText(), "STREAM OFFLINE");
        EXPECT_EQ (labelColour (panel.getTitleLabel()), theme::colour (theme::textSecondary));
        EXPECT_EQ (panel.getTimeLabel().getText(), "00:00:00");
        EXPECT_FALSE (panel.getStopButton().isEnabled());
        EXPECT_EQ (panel.getStartButton().getButtonText(), "STREAM STARTEN");
        EXPECT_EQ (panel.getStartButton().isEnabled(), withAddress); // spaces count as an address
        EXPECT_EQ (panel.getBufferLabel().getText(), "");            // no stream, no run before
        EXPECT_EQ (panel.getTimerInterval(), 50);
    }
}

TEST (OnAirPanel, AddressFormatAndTimeTexts)
{
    struct Case
    {
        int urlLength;
        bool low;
        int format, source;
        juce::String expectedFormat;
    };
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    const Case cases[] = {
        { 52, false, 0, 1, "RTMP(S) / FLV" + dot + "Desktop / Bildschirm" },
        { 53, false, 1, 2, "SRT / MPEG-TS" + dot + "Kelvo-Fenster" },
        { 80, true, 2, 2, "Icecast / MP3" + dot + "Nur Audio (DaZO)" },
    };
    for (const auto& c : cases)
    {
        const ScopedLowRes low (c.low);
        streamtest::ServiceFixture f;
        auto s = f.settingsFor ("/no/such/ffmpeg");
        s.serverUrl = "rtmp://" + juce::String::repeatedString ("a", c.urlLength - 7);
        s.format = c.format;
        s.videoSource = c.source;
        f.service->setSettings (s);
        OnAirPanel panel (*f.service);
        const auto shown = panel.getAddressLabel().getText();
        if (c.urlLength <= 52)
            EXPECT_EQ (shown, s.serverUrl);
        else
            EXPECT_EQ (shown, s.serverUrl.substring (0, 49) + juce::String::fromUTF8 ("\xe2\x80\xa6"));
        EXPECT_EQ (panel.getFormatLabel().getText(), c.expectedFormat);
        EXPECT_EQ (panel.getTimerInterval(), c.low ? 200 : 50);
    }

    const std::pair<double, const char*> times[] = {
        { 0.0, "00:00:00" },    { 0.9, "00:00:00" },       { 59.99, "00:00:59" },
        { 3661.0, "01:01:01" }, { 360000.0, "100:00:00" },
    };
    for (const auto& [seconds, text] : times)
        EXPECT_EQ (OnAirPanel::formatOnAirTime (seconds), text) << seconds;
}

TEST (OnAirPanel, LevelBarsJumpUpFallAndTurnHot)
{
    streamtest::ServiceFixture f;
    OnAirPanel panel (*f.service);
    panel.setSize (panelWidth, panelHeight);
    const float barWidth = (float)(panelWidth - 36);
    const int leftBarY = 18 + (panelHeight - 36) - 42 + 7; // middle of the left bar

    struct Case
    {
        float peak;
        const theme::ColourToken* end;
    };
    const Case cases[] = { { 1.2f, &theme::accentDanger }, { 0.5f, &theme::accentWarning } };
    for (const auto& c : cases)
    {
        panel.refreshStatus (true);
        f.engine.peakLeft = 0.0f;
        // Let the bars fall to nothing first.
        for (int i = 0; i < 200; ++i)
            panel.refreshStatus (false);
        f.engine.peakLeft = c.peak;
        f.engine.peakRight = 0.0f;
        panel.refreshStatus (false);
        EXPECT_FLOAT_EQ (panel.getLevel (0), c.peak);
        const auto image = paintPanel (panel, c.peak > 1.0f ? "onair-hot" : "onair-half");
        const int endX = 18 + (int)(barWidth * juce::jmin (1.0f, c.peak)) - 4;
        EXPECT_TRUE (near (image.getPixelAt (endX, leftBarY), theme::colour (*c.end), 40))
            << image.getPixelAt (endX, leftBarY).toDisplayString (true);
        if (c.peak < 1.0f)
            EXPECT_TRUE (near (image.getPixelAt (endX + 12, leftBarY), theme::colour (theme::insetBox), 8));
        f.engine.peakLeft = 0.0f;
        panel.refreshStatus (false);
        EXPECT_FLOAT_EQ (panel.getLevel (0), c.peak * OnAirPanel::levelFallFactor);
    }
}

TEST (OnAirPanel, FailedStartShowsTheMessageAndStaysOffline)
{
    const ScopedPath noPath (kelvotest::freshFolder ("nopath").getFullPathName());
    streamtest::ServiceFixture f;
    auto s = f.settingsFor ("/no/such/ffmpeg");
    f.service->setSettings (s);
    OnAirPanel panel (*f.service);
    panel.setSize (panelWidth, panelHeight);
    panel.getStartButton().triggerClick();
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return panel.getErrorLabel().getText().isNotEmpty(); }, 5000));
    EXPECT_EQ (panel.getErrorLabel().getText(),
               juce::String::fromUTF8 ("FFmpeg wurde nicht gefunden. Bitte den Pfad zu ffmpeg eintragen."));
    EXPECT_EQ (panel.getTitleLabel().getText(), "STREAM OFFLINE");
    paintPanel (panel, "onair-error");
}

TEST (OnAirPanel, FollowsTheStreamOnAirThroughReconnectAndStop)
{
    streamtest::FakeEncoderRun run;
    streamtest::ServiceFixture f;
    f.service->setSettings (f.settingsFor (KELVO_FAKE_ENCODER));
    OnAirPanel panel (*f.service);
    panel.setSize (panelWidth, panelHeight);
    panel.getStartButton().triggerClick();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            f.render();
            return panel.getTitleLabel().getText().contains ("ON AIR");
        },
        streamtest::waitMs));
    EXPECT_EQ (panel.getTitleLabel().getText(), juce::String::fromUTF8 ("\xe2\x97\x8f  ON AIR"));
    EXPECT_EQ (labelColour (panel.getTitleLabel()), theme::colour (theme::accentDanger));
    EXPECT_TRUE (panel.getStopButton().isEnabled());
    EXPECT_EQ (panel.getStartButton().getButtonText(), "NEU VERBINDEN");
    f.engine.peakLeft = 0.7f;
    f.engine.peakRight = 0.95f;
    panel.refreshStatus (false);
    paintPanel (panel, "onair-live");

    // Reconnect: stopped and started again with the same settings.
    panel.getStartButton().triggerClick();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return f.service->getStatus() == StreamingService::connecting; }, 5000));
    EXPECT_EQ (f.service->getSettings().serverUrl, "rtmp://127.0.0.1:1/live");

    panel.getStopButton().triggerClick();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !panel.getStopButton().isEnabled(); }, 5000));
    EXPECT_EQ (f.service->getStatus(), StreamingService::offline);
    EXPECT_EQ (panel.getTitleLabel().getText(), "STREAM OFFLINE");
    EXPECT_EQ (panel.getTimeLabel().getText(), "00:00:00");
}
} // namespace

namespace
{
TEST (OnAirPanel, EncoderEndingByItselfShowsItsMessageAndTheTimeStops)
{
    streamtest::FakeEncoderRun run;
    streamtest::ServiceFixture f;
    f.service->setSettings (f.settingsFor (KELVO_FAKE_ENCODER));
    streaming::OnAirPanel panel (*f.service);
    panel.setSize (panelWidth, panelHeight);
    ASSERT_TRUE (f.service->start());
    ASSERT_TRUE (f.waitForStatus (streaming::StreamingService::onAir));
    ASSERT_TRUE (streamtest::waitUntil ([&] { return f.service->getOnAirSeconds() >= 1.0; },
                                        streamtest::waitMs, [&] { f.render(); }));
    run.cue.replaceWithText ("go");
    ASSERT_TRUE (f.waitForStatus (streaming::StreamingService::error));
    panel.refreshStatus (false);
    EXPECT_EQ (panel.getTitleLabel().getText(), "STREAM OFFLINE");
    EXPECT_EQ (panel.getErrorLabel().getText(),
               juce::String ("FFmpeg wurde beendet:\nrtmp://127.0.0.1:1/live: Connection reset by peer"));
    EXPECT_EQ (panel.getStartButton().getButtonText(), "STREAM STARTEN");
    // The time shows how long the stream was on air (the service stops it at the end).
    EXPECT_NE (panel.getTimeLabel().getText(), "00:00:00");
    EXPECT_EQ (panel.getTimeLabel().getText(), OnAirPanel::formatOnAirTime (f.service->getOnAirSeconds()));
    paintPanel (panel, "onair-encoder-ended");
    f.service->stop();
}

// While a stream runs the buffer line counts live; once it ends, by a stop or by the encoder,
// the line speaks of the last run only, so no frozen buffer count reads as a running stream.
TEST (OnAirPanel, TheBufferLineSpeaksOfTheLastRunOnceTheStreamEnds)
{
    for (const bool stopped : { true, false })
    {
        SCOPED_TRACE (stopped ? "stopped" : "the encoder ended");
        streamtest::FakeEncoderRun run ("deaf"); // never reads its audio: the pipe fills, frames drop
        streamtest::ServiceFixture f;
        f.service->setSettings (f.settingsFor (KELVO_FAKE_ENCODER));
        OnAirPanel panel (*f.service);
        ASSERT_TRUE (f.service->start());
        ASSERT_TRUE (streamtest::waitUntil (
            [&] { return f.service->getDroppedFrames() > 0 && f.service->getBufferedFrames() > 0; },
            streamtest::waitMs, [&] { f.render(); }));
        panel.refreshStatus (false);
        EXPECT_TRUE (panel.getBufferLabel().getText().startsWith ("Audio-Puffer: "))
            << panel.getBufferLabel().getText();

        if (stopped)
            f.service->stop();
        else
        {
            run.cue.replaceWithText ("go");
            ASSERT_TRUE (f.waitForStatus (StreamingService::error));
        }
        const auto lost = f.service->getDroppedFrames();
        panel.refreshStatus (false);
        EXPECT_EQ (panel.getBufferLabel().getText(),
                   "Letzter Lauf: " + juce::String (lost) + " Frames verworfen");
        f.service->stop();
    }
}

// Apply in the settings window: the panel shows the new address and form at its next tick, and
// start is possible, without waiting for a change of the stream's state.
TEST (OnAirPanel, FollowsASettingsChangeAtOnce)
{
    streamtest::ServiceFixture f;
    auto s = f.settingsFor ("/no/such/ffmpeg");
    s.serverUrl = "";
    f.service->setSettings (s);
    OnAirPanel panel (*f.service);
    EXPECT_FALSE (panel.getStartButton().isEnabled());
    EXPECT_EQ (panel.getAddressLabel().getText(), "");

    s.serverUrl = "icecast://source:pw@127.0.0.1:8000/live";
    s.format = streaming::StreamingSettings::icecastMp3;
    f.service->setSettings (s);
    panel.refreshStatus (false); // one timer tick
    EXPECT_TRUE (panel.getStartButton().isEnabled());
    EXPECT_EQ (panel.getAddressLabel().getText(), "icecast://source:***@127.0.0.1:8000/live");
    EXPECT_TRUE (panel.getFormatLabel().getText().startsWith ("Icecast / MP3"));
}

// In English no German text shows: the video source, the encoder's end and a refused start.
TEST (OnAirPanel, ShowsItsTextsInTheChosenLanguage)
{
    struct English
    {
        English() { Localisation::instance().setLanguage (Localisation::languageIdForCode ("en")); }
        ~English() { Localisation::instance().setLanguage (Localisation::germanId); }
    } english;
    const auto table =
        juce::JSON::parse (juce::File (KELVO_SOURCE_DIR).getChildFile ("resources").getChildFile ("en.json"));
    ASSERT_NE (table.getDynamicObject(), nullptr);
    const auto germanIn = [&] (juce::Component& panel)
    {
        juce::StringArray found;
        const auto texts = panelTexts (panel);
        for (const auto& [key, value] : table.getDynamicObject()->getProperties())
        {
            const auto german = key.toString();
            if (german.length() >= 6 && value.toString() != german && texts.contains (german))
                found.add (german);
        }
        return found.joinIntoString (" | ");
    };

    streamtest::FakeEncoderRun run;
    streamtest::ServiceFixture f;
    auto s = f.settingsFor (KELVO_FAKE_ENCODER);
    s.videoSource = streaming::StreamingSettings::windowCapture;
    s.serverUrl = "mystream";
    f.service->setSettings (s);
    OnAirPanel panel (*f.service);
    EXPECT_TRUE (panel.getFormatLabel().getText().endsWith ("Kelvo window"))
        << panel.getFormatLabel().getText();
    panel.getStartButton().triggerClick();
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return panel.getErrorLabel().getText().isNotEmpty(); }, 5000));
    EXPECT_EQ (panel.getErrorLabel().getText(),
               "For RTMP(S) / FLV the target URL must begin with rtmp:// or rtmps://.");
    EXPECT_EQ (germanIn (panel), "");

    s.videoSource = streaming::StreamingSettings::audioOnly;
    s.serverUrl = "rtmp://127.0.0.1:1/live";
    f.service->setSettings (s);
    ASSERT_TRUE (f.service->start());
    ASSERT_TRUE (f.waitForStatus (StreamingService::onAir));
    run.cue.replaceWithText ("go");
    ASSERT_TRUE (f.waitForStatus (StreamingService::error));
    panel.refreshStatus (false);
    EXPECT_TRUE (panel.getErrorLabel().getText().startsWith ("FFmpeg has ended:\n"))
        << panel.getErrorLabel().getText();
    EXPECT_TRUE (panel.getFormatLabel().getText().endsWith ("Audio only"));
    EXPECT_EQ (germanIn (panel), "");
    f.service->stop();
}
} // namespace

namespace
{
// Window capture broadcasts the panel: no key, password or passphrase may show on it, on air or
// after the encoder echoed its target in an error.
TEST (OnAirPanel, SecretsOfEveryProtocolStayMasked)
{
    struct Case
    {
        int format;
        juce::String url, key, secret, shownAddress;
    };
    const Case cases[] = {
        { 0, "rtmp://127.0.0.1:1/live", "sk_live_SECRET42", "SECRET42", "rtmp://127.0.0.1:1/live" },
        { 2, "icecast://source:SecretPass1234@127.0.0.1:1/m", "", "SecretPass1234",
          "icecast://source:***@127.0.0.1:1/m" },
        { 1, "srt://127.0.0.1:19030?passphrase=SecretPass1234", "", "SecretPass1234",
          "srt://127.0.0.1:19030?passphrase=***" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url.toStdString());
        streamtest::FakeEncoderRun run;
        streamtest::ServiceFixture f;
        auto s = f.settingsFor (KELVO_FAKE_ENCODER);
        s.format = c.format;
        s.serverUrl = c.url;
        s.streamKey = c.key;
        f.service->setSettings (s);
        OnAirPanel panel (*f.service);
        panel.setSize (panelWidth, panelHeight);
        EXPECT_EQ (panel.getAddressLabel().getText(), c.shownAddress);
        ASSERT_TRUE (f.service->start());
        ASSERT_TRUE (f.waitForStatus (StreamingService::onAir));
        panel.refreshStatus (false);
        EXPECT_FALSE (panelTexts (panel).contains (c.secret)) << panelTexts (panel);
        run.cue.replaceWithText ("go");
        ASSERT_TRUE (f.waitForStatus (StreamingService::error));
        panel.refreshStatus (false);
        EXPECT_TRUE (panel.getErrorLabel().getText().contains ("Connection reset by peer"));
        EXPECT_FALSE (panelTexts (panel).contains (c.secret)) << panelTexts (panel);
        f.service->stop();
    }
}
} // namespace

namespace
{
// The pair of buttons in a panel of the width the mixer's page has: whole, side by side, inside
// the panel's inner width and painted there (at 1280 x 800 the page is about 280 pixels wide).
TEST (OnAirPanel, BothButtonsFitANarrowPanel)
{
    streamtest::ServiceFixture f;
    auto s = f.settingsFor ("/no/such/ffmpeg");
    s.serverUrl = "rtmp://127.0.0.1:1/live";
    f.service->setSettings (s);
    for (const int width : { 420, 300, 280, 240 })
    {
        SCOPED_TRACE (width);
        OnAirPanel panel (*f.service);
        panel.setSize (width, panelHeight);
        const auto stop = panel.getStopButton().getBounds();
        const auto start = panel.getStartButton().getBounds();
        const juce::Rectangle<int> inner (12, 0, width - 24, panelHeight);
        EXPECT_TRUE (inner.contains (stop)) << stop.toString();
        EXPECT_TRUE (inner.contains (start)) << start.toString();
        EXPECT_EQ (stop.getWidth(), start.getWidth());
        EXPECT_EQ (start.getX() - stop.getRight(), 8);
        EXPECT_EQ (stop.getCentreY(), start.getCentreY());
        EXPECT_EQ (juce::jmin (146, (width - 24 - 8) / 2), stop.getWidth());

        // Each button's face is painted inside the panel: its centre differs from the background.
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        const auto background = image.getPixelAt (4, 4);
        for (const auto& button : { stop, start })
            EXPECT_FALSE (
                near (image.getPixelAt (button.getCentreX(), button.getCentreY() - 8), background, 4))
                << button.toString();
    }
}

// Without a target address the start button is grey, and the line under the buttons and the
// button's tooltip say why and where it is set; once an address is stored both go.
TEST (OnAirPanel, AGreyStartButtonSaysWhy)
{
    struct English
    {
        English() { Localisation::instance().setLanguage (Localisation::languageIdForCode ("en")); }
        ~English() { Localisation::instance().setLanguage (Localisation::germanId); }
    } english;
    streamtest::ServiceFixture f;
    auto s = f.settingsFor ("/no/such/ffmpeg");
    s.serverUrl = "";
    f.service->setSettings (s);
    OnAirPanel panel (*f.service);
    panel.setSize (panelWidth, panelHeight);
    EXPECT_FALSE (panel.getStartButton().isEnabled());
    const auto why = panel.getErrorLabel().getText();
    EXPECT_TRUE (why.contains ("URL")) << why;
    EXPECT_TRUE (why.contains ("Settings")) << why;
    EXPECT_EQ (panel.getStartButton().getTooltip(), why);
    EXPECT_EQ (labelColour (panel.getErrorLabel()), theme::colour (theme::textSecondary));

    s.serverUrl = "rtmp://127.0.0.1:1/live";
    f.service->setSettings (s);
    panel.refreshStatus (false);
    EXPECT_TRUE (panel.getStartButton().isEnabled());
    EXPECT_TRUE (panel.getErrorLabel().getText().isEmpty());
    EXPECT_TRUE (panel.getStartButton().getTooltip().isEmpty());
}
} // namespace
