// The streaming panels' error text when the encoder ends with a long, many-line message: at the
// sizes the panels have in a 1280 x 800 and a 1920 x 1080 window the text stays inside its box,
// clear of the buttons above it, with no line cut at the box's edges; the whole message stays
// the label's text and tooltip.

#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/streaming/OnAirPanel.h"
#include "ui/streaming/StreamingSettingsPanel.h"
#include "ui/streaming/tests/PanelTestSupport.h"

#include <algorithm>

namespace
{
using streaming::StreamingService;
using ui::FittedMessageLabel;

// Pixels of the label's box in the warning colour, row by row.
std::vector<int> warningPixelsPerRow (juce::Component& panel, const juce::Label& label)
{
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    const auto warning = theme::colour (theme::accentWarning);
    const auto box = label.getBounds();
    std::vector<int> rows;
    for (int y = box.getY(); y < box.getBottom(); ++y)
    {
        int count = 0;
        for (int x = box.getX(); x < box.getRight(); ++x)
            count += paneltest::near (image.getPixelAt (x, y), warning, 40) ? 1 : 0;
        rows.push_back (count);
    }
    return rows;
}

// The ink of the drawn text lies within the laid-out text, from its first line to its last, and
// the box's edge rows hold none (a line cut by the box leaves glyph pixels there).
void expectInkInsideText (juce::Component& panel, const FittedMessageLabel& label)
{
    const auto rows = warningPixelsPerRow (panel, label);
    ASSERT_GE (rows.size(), 2u);
    EXPECT_EQ (rows.front(), 0);
    EXPECT_EQ (rows.back(), 0);
    const auto first = std::find_if (rows.begin(), rows.end(), [] (int n) { return n > 0; });
    ASSERT_NE (first, rows.end()) << "the text is drawn";
    const auto last = std::find_if (rows.rbegin(), rows.rend(), [] (int n) { return n > 0; });
    const float inkTop = (float)(first - rows.begin());
    const float inkBottom = (float)(rows.rend() - last);
    const auto text = label.getTextBounds();
    const float line = label.getFont().getHeight();
    EXPECT_GE (inkTop, text.getY() - 1.0f);
    EXPECT_LE (inkBottom, text.getBottom() + 1.0f);
    EXPECT_LT (inkTop - text.getY(), line) << "the first line is drawn";
    EXPECT_LT (text.getBottom() - inkBottom, line) << "the last line is drawn";
    EXPECT_TRUE (label.getShownText().startsWith (label.getText().upToFirstOccurrenceOf ("\n", false, false)))
        << label.getShownText();
}

void expectFitted (juce::Component& panel, FittedMessageLabel& label,
                   std::initializer_list<const juce::Component*> above, const juce::String& message)
{
    EXPECT_TRUE (label.getText().contains (message.fromLastOccurrenceOf ("\n", false, false)))
        << "the whole message stays the label's text";
    EXPECT_EQ (label.getTooltip(), label.getText());
    const auto box = label.getBounds();
    EXPECT_TRUE (panel.getLocalBounds().contains (box));
    const auto text = label.getTextBounds().translated ((float)box.getX(), (float)box.getY());
    EXPECT_FALSE (text.isEmpty());
    EXPECT_TRUE (box.toFloat().contains (text)) << text.toString() << " in " << box.toString();
    for (const auto* c : above)
    {
        EXPECT_FALSE (c->getBounds().intersects (box)) << c->getName();
        EXPECT_GE (text.getY(), (float)c->getBottom());
    }
    expectInkInsideText (panel, label);
}

struct Capture
{
    streamtest::FakeEncoderRun run{ "replay" };
    Capture()
    {
        const auto capture =
            juce::File (KELVO_SOURCE_DIR).getChildFile ("streaming/tests/data/ffmpeg-broken-pipe.txt");
        ::setenv ("KELVO_FAKE_REPLAY", capture.getFullPathName().toRawUTF8(), 1);
    }
};

// Width and height of each panel in the two windows (the mixer's page and the settings window's
// hosted page).
struct Size
{
    const char* window;
    int width, height;
};
constexpr Size onAirSizes[] = { { "1280x800", 296, 330 }, { "1920x1080", 376, 470 } };
constexpr Size pageSizes[] = { { "1280x800", 590, 700 }, { "1920x1080", 590, 700 } };
} // namespace

TEST (StreamingErrorText, TheOnAirPanelKeepsALongEncoderMessageInsideItsBox)
{
    for (const auto& size : onAirSizes)
    {
        SCOPED_TRACE (size.window);
        Capture capture;
        streamtest::ServiceFixture f;
        f.service->setSettings (f.settingsFor (KELVO_FAKE_ENCODER));
        streaming::OnAirPanel panel (*f.service);
        panel.setSize (size.width, size.height);
        panel.getStartButton().triggerClick();
        // The click goes through the message loop.
        ASSERT_TRUE (kelvotest::runMessageLoopUntil (
            [&]
            {
                f.render();
                return f.service->getStatus() == StreamingService::error;
            },
            streamtest::waitMs));
        panel.refreshStatus (false);
        const auto message = f.service->getLastError();
        ASSERT_GE (juce::StringArray::fromLines (message).size(), 5);
        expectFitted (panel, panel.getErrorLabel(), { &panel.getStopButton(), &panel.getStartButton() },
                      message);
        EXPECT_FALSE (panel.getErrorLabel().getBounds().intersects (panel.getBufferLabel().getBounds()));
        paneltest::paintPanel (panel, juce::String ("onair-long-error-") + size.window);
        f.service->stop();
    }
}

TEST (StreamingErrorText, TheSettingsPageKeepsALongEncoderMessageInsideItsBox)
{
    for (const auto& size : pageSizes)
    {
        SCOPED_TRACE (size.window);
        Capture capture;
        streamtest::ServiceFixture f;
        f.service->setSettings (f.settingsFor (KELVO_FAKE_ENCODER));
        streaming::StreamingSettingsPanel page (*f.service, nullptr);
        page.setSize (size.width, size.height);
        page.getStartStopButton().triggerClick();
        // The click goes through the message loop.
        ASSERT_TRUE (kelvotest::runMessageLoopUntil (
            [&]
            {
                f.render();
                return f.service->getStatus() == StreamingService::error;
            },
            streamtest::waitMs));
        page.refreshState (false);
        const auto message = f.service->getLastError();
        expectFitted (page, page.getStatusLabel(), { &page.getApplyButton(), &page.getStartStopButton() },
                      message);
        paneltest::paintPanel (page, juce::String ("settings-page-long-error-") + size.window);
        page.getStartStopButton().triggerClick();
    }
}

TEST (StreamingErrorText, AMessageTooLongForTheBoxEndsWithAnEllipsisAtAWholeLine)
{
    // Table: box height, and whether the text must be cut.
    struct Case
    {
        int height;
        bool cut;
    };
    const juce::String message =
        "FFmpeg wurde beendet:\n" + juce::String::repeatedString ("Broken pipe error line\n", 12).trim();
    for (const auto& c : { Case{ 200, false }, Case{ 42, true }, Case{ 30, true } })
    {
        SCOPED_TRACE (c.height);
        juce::Component parent;
        parent.setSize (320, c.height + 20);
        FittedMessageLabel label;
        label.setFont (juce::Font (11.0f));
        label.setColour (juce::Label::textColourId, theme::colour (theme::accentWarning));
        label.setJustificationType (juce::Justification::centred);
        label.setText (message, juce::dontSendNotification);
        parent.addAndMakeVisible (label);
        label.setBounds (10, 10, 300, c.height);
        const auto text = label.getTextBounds();
        EXPECT_LE (text.getHeight(), (float)c.height - 2.0f) << "inside the label's border";
        EXPECT_GE (text.getY(), 1.0f);
        expectInkInsideText (parent, label);
        EXPECT_EQ (label.getShownText().endsWith (juce::String::fromUTF8 ("\xe2\x80\xa6")), c.cut);
        EXPECT_EQ (label.getText(), message);
        // A cut text fills the box nearly: a whole line more would not fit.
        if (c.cut)
            EXPECT_GT (text.getHeight(), (float)c.height - 2.0f - 2.0f * FittedMessageLabel::minFontHeight);
    }
}
