// The deck panel's own painting (frame, separators, beat-jump caption, sync-warning ring, pitch
// ticks) and the drops through which tracks reach the deck.

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/deck/DeckPanel.h"
#include "ui/look/UiFont.h"
#include "ui/look/UiStyle.h"

namespace
{
// The styles paint() treats specially for the frame: retro and minimal get square corners, LCD
// caps the radius at 2 pixels, and any other style uses the theme's radius.
constexpr int renderStyleRetro = 1;
constexpr int renderStyleLcd = 4;
constexpr int renderStyleMinimal = 5;
// Alpha values on the 0 to 255 scale: 178 is about 70 percent, 46 about 18 and 217 about 85.
constexpr juce::uint8 separatorAlpha = 178;
constexpr juce::uint8 glowAlpha = 46;
constexpr juce::uint8 frameAlpha = 217;
// paint() divides the travel by 6.0, the number of gaps between seven ticks, so changing this
// count means changing that divisor too. An odd count keeps one tick in the exact middle.
constexpr int pitchTickCount = 7;
constexpr int minTickedSliderHeight = 31;
constexpr float captionSqueeze = 0.7f; // the beat-jump caption's, before it is cut
constexpr float leastCaptionHeight = 7.0f;
// Semicolon-separated, as File::hasFileExtension expects; it compares without regard to case, so
// "TRACK.WAV" matches as well.
const char* const audioExtensions = "wav;aif;aiff;flac;ogg;mp3;m4a;aac;wma";
} // namespace

// Draws the panel's own surface into somebody else's graphics context, limited to the given area.
// Going through paint() keeps both pictures identical.
void DeckPanel::paintBehind (juce::Graphics& g, juce::Rectangle<int> area)
{
    // The flag is set for the length of this call and restored on return; paint() reads it to
    // leave such calls out of ownPaints. It is a plain member, hence the message thread only.
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedValueSetter<bool> backdrop (paintingBackdrop, true);
    // Brings back the caller's clip region, which is narrowed next, and also the colours and fonts
    // paint() sets.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area);
    paint (g);
}

void DeckPanel::paint (juce::Graphics& g)
{
    if (!paintingBackdrop)
        ++ownPaints;
    const auto bounds = getLocalBounds().toFloat();
    // The panel says it is opaque, so nothing is painted behind it: its rounded corners show the
    // window's background, which it paints itself.
    g.fillAll (theme::colour (theme::backgroundPrimary));
    uistyle::drawPanelBackground (g, bounds);

    const int style = settings::renderStyle.load (std::memory_order_relaxed);
    const float themeCorner = theme::value (theme::cornerRadius);
    const float corner = (style == renderStyleRetro || style == renderStyleMinimal) ? 0.0f
                         : style == renderStyleLcd ? juce::jmin (2.0f, themeCorner)
                                                   : themeCorner;
    // Inset by half a pixel so that a stroke one pixel wide covers whole pixels instead of being
    // smeared over two.
    const auto frame =
        juce::Rectangle<float> (0.5f, 0.5f, bounds.getWidth() - 1.0f, bounds.getHeight() - 1.0f);
    // A drag over the panel wins over the playing state, so the drop target stays recognisable on
    // a running deck.
    if (dragHover)
    {
        g.setColour (deckColour);
        g.drawRoundedRectangle (frame, corner, 2.0f);
    }
    else if (deck.getState() == Deck::State::Playing)
    {
        if (style == renderStyleMinimal)
        {
            g.setColour (deckColour);
            g.drawRoundedRectangle (frame, corner, 1.0f);
        }
        else
        {
            g.setColour (deckColour.withAlpha (glowAlpha));
            // A stroke 3 pixels wide centred 1.5 pixels inside covers exactly the outermost 3
            // pixels. The sharper frame is drawn afterwards so that it lies on top of this glow.
            g.drawRoundedRectangle (1.5f, 1.5f, bounds.getWidth() - 3.0f, bounds.getHeight() - 3.0f, corner,
                                    3.0f);
            g.setColour (deckColour.withAlpha (frameAlpha));
            g.drawRoundedRectangle (frame, corner, 1.5f);
        }
    }
    else
    {
        g.setColour (theme::colour (theme::borderSubtle));
        g.drawRoundedRectangle (frame, corner, 1.0f);
    }

    const auto separator = theme::colour (theme::borderSubtle).withAlpha (separatorAlpha);
    // Empty bounds mean the info row has no place in the current layout; the separators would then
    // hang in the air.
    if (!remainingLabel.getBounds().isEmpty())
    {
        g.setColour (separator);
        // The lines run from the remaining-time label's top to the pitch-range label's bottom, 2
        // pixels short at either end, so both labels decide their height.
        const float top = (float)remainingLabel.getY() + 2.0f;
        const float bottom = (float)pitchRangeLabel.getBottom() - 2.0f;
        g.fillRect ((float)infoSeparatorX1, top, 1.0f, bottom - top);
        g.fillRect ((float)infoSeparatorX2, top, 1.0f, bottom - top);
    }

    // The caption, the warning ring and the pitch ticks belong to controls of deck mode 0; the
    // other modes end with the frame and the separators.
    if (deckMode != 0)
        return;

    if (!jumpCaption.isEmpty())
    {
        const auto box = jumpCaption.toFloat();
        uistyle::drawButtonFace (g, box.reduced (0.5f), theme::colour (theme::accentPrimary),
                                 theme::colour (theme::buttonIdle), 4.5f, false, false,
                                 theme::colour (theme::borderSubtle));
        g.setColour (theme::colour (theme::textSecondary));
        // On two lines where one is too narrow ("SALTO DE BEAT"), smaller where a single word is
        // ("ビートジャンプ").
        const auto caption = tr ("BEAT JUMP");
        // The font and the text below use this same inset box, so the measured width is the width
        // that is really available.
        const auto captionBox = jumpCaption.reduced (3, 1);
        const auto font = uistyle::uiFont (9.0f, juce::Font::bold);
        // A caption with a space can wrap onto the two lines allowed below and keeps its full
        // size. A single word cannot, so it shrinks, but only until it fits after squeezing: a box
        // 70 pixels wide allows for 100 pixels of unsqueezed text.
        g.setFont (caption.containsChar (' ')
                       ? font
                       : uistyle::shrunkToFit (font, caption, (float)captionBox.getWidth() / captionSqueeze,
                                               leastCaptionHeight));
        g.drawFittedText (caption, captionBox, juce::Justification::centred, 2, captionSqueeze);
        if (jumpSeparatorX > 0)
        {
            g.setColour (separator);
            g.fillRect ((float)jumpSeparatorX, (float)jumpCaption.getY() + 3.0f, 1.0f,
                        (float)jumpCaption.getHeight() - 6.0f);
        }
    }

    // refreshSync sets the value and asks for the repaint: 1 is a bar offset in the warning
    // colour, 2 a beat offset in the danger colour. The ring lies just outside the button, so the
    // panel has to draw it.
    if ((syncWarning == 1 || syncWarning == 2) && !bigSyncButton.getBounds().isEmpty())
    {
        g.setColour (theme::colour (syncWarning == 1 ? theme::accentWarning : theme::accentDanger));
        g.drawRoundedRectangle (bigSyncButton.getBounds().toFloat().expanded (1.5f),
                                theme::value (theme::buttonCornerRadius), 2.0f);
    }

    const auto slider = pitchSlider.getBounds();
    // On a shorter slider the seven pairs of ticks would crowd together, so they are left out.
    if (slider.getHeight() >= minTickedSliderHeight)
    {
        for (int i = 0; i < pitchTickCount; ++i)
        {
            const bool middle = i == pitchTickCount / 2;
            // The ticks keep 8 pixels from either end and share the rest evenly. A slider 100
            // pixels high puts them at 8, 22, 36, 50, 64, 78 and 92, so the fourth marks the
            // middle of the travel.
            const float y = (float)slider.getY() + 8.0f + (float)i * (float)(slider.getHeight() - 16) / 6.0f;
            const float length = middle ? 5.0f : 3.0f;
            g.setColour (theme::colour (theme::textSecondary)
                             .withAlpha ((juce::uint8)juce::roundToInt (255.0 * (middle ? 0.75 : 0.35))));
            g.fillRect ((float)slider.getX() + 1.0f, y, length, 1.0f);
            g.fillRect ((float)slider.getRight() - 1.0f - length, y, length, 1.0f);
        }
    }
}

//==============================================================================
// Drops

bool DeckPanel::isLoadableAudioPath (const juce::String& path)
{
    // Has to come first: juce::File expects an absolute path and asserts in debug builds when
    // given a relative one.
    if (path.isEmpty() || !juce::File::isAbsolutePath (path))
        return false;
    const juce::File file (path);
    return !file.isDirectory() && file.hasFileExtension (audioExtensions);
}

// A drag within the program describes itself either as an object with a "filePath" property or as
// the bare path. An unsuitable path gives an empty File, which the callers test for.
juce::File DeckPanel::droppedAudioFile (const juce::var& description)
{
    const auto path =
        description.isObject() ? description.getProperty ("filePath", {}).toString() : description.toString();
    return isLoadableAudioPath (path) ? juce::File (path) : juce::File();
}

// Uses the same check as itemDropped, so the panel lights up only for something it would also
// load.
bool DeckPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return droppedAudioFile (details.description) != juce::File();
}

void DeckPanel::itemDragEnter (const SourceDetails&)
{
    dragHover = true;
    repaint();
}

void DeckPanel::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void DeckPanel::itemDropped (const SourceDetails& details)
{
    // The highlight is cleared before the check below can return, so a refused drop does not leave
    // it on.
    dragHover = false;
    repaint();
    const auto file = droppedAudioFile (details.description);
    if (file == juce::File())
        return;
    // 0 stands for no playlist. It stays so for a bare path and for an object without the
    // property.
    juce::int64 playlistId = 0;
    if (details.description.isObject())
        playlistId = (juce::int64)details.description.getProperty ("kvoPlaylistId", 0);
    loadDroppedFile (file, playlistId);
}

bool DeckPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Any plain file is taken so that a wrong one can be refused with a message, not silently.
    for (const auto& path : files)
        if (juce::File::isAbsolutePath (path) && !juce::File (path).isDirectory())
            return true;
    return false;
}

// Loads the first suitable file and ignores the rest: dropping "cover.jpg" and "track.flac" loads
// the second. Only when none is suitable does a notice appear, naming the first file.
void DeckPanel::filesDropped (const juce::StringArray& files, int, int)
{
    dragHover = false;
    repaint();
    for (const auto& path : files)
        if (isLoadableAudioPath (path))
        {
            loadDroppedFile (juce::File (path), 0);
            return;
        }

    const auto first = files.isEmpty() ? juce::String() : juce::File (files[0]).getFileName();
    showDropNotice (tr (juce::String::fromUTF8 ("Keine unterstützte Audiodatei: ")) + first);
}

void DeckPanel::loadDroppedFile (const juce::File& file, juce::int64 playlistId)
{
    // Takes back the notice of an earlier refused drop, which would otherwise cover the second
    // line until its time runs out.
    dropNotice.clear();
    library.loadIntoDeck (deckIndex, file, playlistId);
}

void DeckPanel::showDropNotice (const juce::String& text)
{
    // Kept as well as shown, because refreshTexts rewrites the second label and lays the notice
    // over it again until dropNoticeUntil has passed.
    dropNotice = text;
    dropNoticeUntil = nowMs() + (std::uint32_t)dropNoticeMs;
    // Set directly so that the answer to the drop appears at once and not only with the next
    // refresh.
    secondLabel.setText (text, juce::dontSendNotification);
    secondLabel.setColour (juce::Label::textColourId, theme::colour (theme::accentDanger));
}
