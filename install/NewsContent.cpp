/*
 * Turns parsed news blocks into a column of child components and fetches the pictures in the
 * background. setBlocks() replaces the column, and layoutBlocks() asks each text or picture for
 * its height at the current width, stacks them and reports a changed total through
 * onHeightChanged. A picture's thread waits for one of the shared slots, fetches and decodes, then
 * posts the result to the message thread, where it is stored and the column laid out again.
 * Pictures must be cancelled before they are deleted, because their destructors wait for the
 * threads.
 */
#include "install/NewsContent.h"

#include "core/ChildSpawn.h"
#include "imaging/SafeImageDecoders.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/OutsideText.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kelvo::updates
{
namespace
{
constexpr const char* browserCommand = "xdg-open";

bool startsWithBytes (const juce::MemoryBlock& data, const char* magic, size_t size)
{
    // The size test comes first, so memcmp does not read past the end of short data.
    return data.getSize() >= size && std::memcmp (data.getData(), magic, size) == 0;
}
} // namespace

bool openLink (const juce::String& address)
{
    auto target = address.trim();
    // Without a colon, upToFirstOccurrenceOf returns the whole text, so a bare "http" would pass
    // as a scheme; that is why the test below also asks for the colon. Lower case is used for the
    // comparison only, and target keeps its spelling.
    const auto scheme = target.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    // "a@b" becomes "mailto:a@b"; with a slash, space or tab in it the text is not taken for an
    // e-mail address and, lacking a scheme, is refused.
    if (!target.containsChar (':') && target.containsChar ('@') && !target.containsAnyOf ("/ \t"))
        target = "mailto:" + target;
    else if (!(target.containsChar (':') && (scheme == "http" || scheme == "https" || scheme == "mailto")))
        return false;
    // An argument beginning with "-" would be read as an option.
    if (target.startsWithChar ('-'))
        return false;

    return kelvo::childspawn::launchDetached ({ browserCommand, target }) > 0;
}

juce::Image decodePicture (const juce::MemoryBlock& data)
{
    if (data.getSize() <= 4)
        return {};
    if (startsWithBytes (data, "\x89PNG", 4))
        return SafeImageDecoders::decodePng (data.getData(), data.getSize());
    if (startsWithBytes (data, "\xff\xd8\xff", 3))
        return SafeImageDecoders::decodeJpeg (data.getData(), data.getSize());
    // The four bytes are common to both GIF signatures, GIF87a and GIF89a.
    if (startsWithBytes (data, "GIF8", 4))
        return SafeImageDecoders::decodeGif (data.getData(), data.getSize());
    return {};
}
} // namespace kelvo::updates

namespace
{
using kelvo::updates::HtmlBlock;

constexpr float lineSpacing = 1.5f;
constexpr float maxLayoutHeight = 10000000.0f;
constexpr int bulletSize = 5;
constexpr int bulletX = 4;
constexpr int bulletY = 7;
constexpr juce::uint8 paragraphAlpha = 235;
constexpr float placeholderCorner = 4.0f;
constexpr float placeholderFontHeight = 12.0f;
constexpr int blockShownChars = 16 * 1024;
// Cancelling a picture does not notify the condition variable, so this is roughly the longest a
// queued thread sleeps before it looks at its stop flag again.
constexpr int slotWaitMs = 50;

struct KindStyle
{
    int padTop;
    float fontHeight;
    bool alwaysBold;
};

KindStyle styleOf (int kind)
{
    switch (kind)
    {
    case HtmlBlock::heading1:
        return { 16, 23.0f, true };
    case HtmlBlock::heading2:
        return { 14, 18.0f, true };
    case HtmlBlock::heading3:
        return { 10, 15.0f, true };
    // Takes in list items and any other kind without a heading style.
    default:
        return { 4, 14.5f, false };
    }
}

juce::Colour plainColour (int kind)
{
    switch (kind)
    {
    case HtmlBlock::heading1:
    case HtmlBlock::heading3:
        return theme::colour (theme::textPrimary);
    case HtmlBlock::heading2:
        return theme::colour (theme::accentPrimary);
    default:
        return theme::colour (theme::textPrimary).withAlpha (paragraphAlpha);
    }
}

// The picture's height at drawn width w, before it is limited.
int drawnHeight (const juce::Image& image, int w)
{
    // A null image has width 0; dividing by 1 instead gives height 0. An 800 x 600 picture drawn
    // 400 wide gives 400 * 600 / 800 = 300.
    const int divisor = image.getWidth() < 2 ? 1 : image.getWidth();
    return juce::roundToInt ((double)w * image.getHeight() / divisor);
}

// At most four pictures fetch at once; the others wait here, checking whether to give up.
class PictureSlots
{
public:
    static PictureSlots& get()
    {
        // One instance for the whole process, so the limit holds across all news pages together;
        // the language makes its first construction thread-safe.
        static PictureSlots slots;
        return slots;
    }

    // Returns true with a slot taken, which the caller must give back with release(), or false
    // with none taken. shouldStop is asked only while no slot is free, and it runs with the mutex
    // held, so it must be quick and must not call back into this class.
    template <typename ShouldStop>
    bool acquire (ShouldStop shouldStop)
    {
        std::unique_lock<std::mutex> lock (mutex);
        while (free == 0)
        {
            if (shouldStop())
                return false;
            // Gives up the mutex while asleep, so release() can get in. The loop tests free again
            // after each wake-up, which covers timeouts, spurious wake-ups and a slot that another
            // thread took first.
            wake.wait_for (lock, std::chrono::milliseconds (slotWaitMs));
        }
        --free;
        return true;
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            ++free;
        }
        // Called after the inner scope has unlocked the mutex, so the woken thread does not run
        // straight into a held lock.
        wake.notify_one();
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    int free = kelvo::updates::maxPicturesLoading;
};
} // namespace

//==============================================================================
TextBlockComp::TextBlockComp (HtmlBlock b) : block (std::move (b)) {}

// Builds the wrapped text and, from the finished glyph positions, the clickable rectangles. Only
// the width decides whether it runs again: a changed block, indent or theme colour does not show
// until a different width comes in.
void TextBlockComp::layoutForWidth (int width)
{
    // The stack lays a block out for its height and then sets that width: the second pass
    // would build the same layout again.
    if (width == laidOutWidth)
        return;
    laidOutWidth = width;
    const auto style = styleOf (block.kind);
    const bool listItem = block.kind == HtmlBlock::listItem;
    // At width 300 with indent 6 a paragraph wraps at 288 and a list item at 270. The floor of 10
    // keeps the wrap width positive in a very narrow column.
    wrapWidth = juce::jmax (10, width - 2 * indent - (listItem ? listIndent : 0));
    padTop = style.padTop;
    padBottom = 4;
    linkAreas.clear();

    juce::AttributedString text;
    text.setJustification (juce::Justification::left);
    text.setWordWrap (juce::AttributedString::byWord);
    text.setLineSpacing (lineSpacing);
    struct LinkRange
    {
        // Counted in characters of the assembled text, the same numbering as the layout's
        // stringRange, so length may grow only by what is really appended.
        juce::Range<int> range;
        juce::String href;
    };
    std::vector<LinkRange> links;
    int length = 0;
    // A paragraph from the page shows at most this many characters and then says its size.
    int room = blockShownChars;
    juce::int64 blockBytes = 0;
    bool cut = false;
    for (const auto& run : block.runs)
    {
        if (run.text.isEmpty())
            continue;
        // Counted before the room test, so the size note covers the runs that are left out too.
        blockBytes += (juce::int64)run.text.getNumBytesAsUTF8();
        if (room <= 0)
        {
            cut = true;
            continue;
        }
        const auto shown = ui::OutsideText::bounded (run.text, room, false);
        if (shown.cut)
            cut = true;
        const bool bold = style.alwaysBold || run.bold;
        const juce::String styleName =
            bold ? (run.italic ? "Bold Italic" : "Bold") : (run.italic ? "Italic" : "Regular");
        const juce::Font font (juce::Font::getDefaultSansSerifFontName(), styleName, style.fontHeight);
        const auto colour =
            run.href.isNotEmpty() ? theme::colour (theme::accentPrimary) : plainColour (block.kind);
        // A first run of 16000 characters leaves room for 384. If the next one is reported as cut,
        // its first 384 are appended, room drops to 0 and later runs only add to blockBytes.
        const auto runText = shown.cut ? run.text.substring (0, room) : run.text;
        text.append (runText, font, colour);
        const int runLength = runText.length();
        if (run.href.isNotEmpty())
            links.push_back ({ { length, length + runLength }, run.href });
        length += runLength;
        room -= runLength;
    }
    // Comes after the link ranges are recorded, so the note belongs to no link and shifts none of
    // them.
    if (cut)
        text.append (" " + ui::OutsideText::sizeNote (blockBytes, length),
                     juce::Font (juce::Font::getDefaultSansSerifFontName(), "Regular", style.fontHeight),
                     plainColour (block.kind));

    textLayout.createLayout (text, (float)wrapWidth, maxLayoutHeight);

    // Must equal the x offset that paint() draws the layout at, or the clickable areas drift away
    // from the words.
    const float left = (float)(indent + (listItem ? listIndent : 0));
    for (int l = 0; l < textLayout.getNumLines(); ++l)
    {
        const auto& line = textLayout.getLine (l);
        for (const auto* run : line.runs)
        {
            if (run->glyphs.isEmpty())
                continue;
            for (const auto& link : links)
            {
                // Half-open ranges: a link at 5 to 10 and a run at 10 to 15 only touch, since 10 <
                // 10 is false. A link wrapped over two lines overlaps a run on each and gets an
                // area for each.
                if (!(link.range.getStart() < run->stringRange.getEnd() &&
                      run->stringRange.getStart() < link.range.getEnd()))
                    continue;
                // Starting from the opposite extremes lets the first glyph set both ends. lowest()
                // is needed because min() of a float is the smallest positive value.
                float minX = std::numeric_limits<float>::max(), maxX = std::numeric_limits<float>::lowest();
                for (const auto& glyph : run->glyphs)
                {
                    minX = juce::jmin (minX, glyph.anchor.x);
                    maxX = juce::jmax (maxX, glyph.anchor.x + glyph.width);
                }
                // lineOrigin.y is the baseline, so the ascent is taken off to reach the top of the
                // line; padTop shifts it from layout to component coordinates.
                const float top = (float)padTop + line.lineOrigin.y - line.ascent;
                linkAreas.push_back (
                    { { left + line.lineOrigin.x + minX, top, maxX - minX, line.ascent + line.descent },
                      link.href });
            }
        }
    }
}

int TextBlockComp::heightForWidth (int width)
{
    layoutForWidth (width);
    // Rounded up so the last line is not clipped: a paragraph of 20.3 becomes 21 + 4 + 4 = 29.
    return (int)std::ceil (textLayout.getHeight()) + padTop + padBottom;
}

// Draws the layout already built and never builds one, so a width must have been laid out first.
// In a list item the bullet starts at x 10 and the text at 24.
void TextBlockComp::paint (juce::Graphics& g)
{
    const bool listItem = block.kind == HtmlBlock::listItem;
    if (listItem)
    {
        g.setColour (theme::colour (theme::accentPrimary));
        g.fillEllipse ((float)(indent + bulletX), (float)(padTop + bulletY), (float)bulletSize,
                       (float)bulletSize);
    }
    textLayout.draw (g, { (float)(indent + (listItem ? listIndent : 0)), (float)padTop, (float)wrapWidth,
                          textLayout.getHeight() });
}

void TextBlockComp::resized()
{
    layoutForWidth (getWidth());
}

juce::String TextBlockComp::linkAt (juce::Point<float> position) const
{
    for (const auto& area : linkAreas)
        if (area.bounds.contains (position))
            return area.href;
    return {};
}

void TextBlockComp::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (linkAt (e.position).isNotEmpty() ? juce::MouseCursor::PointingHandCursor
                                                     : juce::MouseCursor::NormalCursor);
}

void TextBlockComp::mouseUp (const juce::MouseEvent& e)
{
    const auto href = linkAt (e.position);
    if (href.isNotEmpty())
        kelvo::updates::openLink (href);
}

//==============================================================================
void RuleComp::paint (juce::Graphics& g)
{
    g.setColour (theme::colour (theme::borderSubtle));
    g.fillRect (6, getHeight() / 2, juce::jmax (0, getWidth() - 12), 1);
}

//==============================================================================
ImageBlockComp::ImageBlockComp (const juce::String& address) : juce::Thread ("NewsImg"), src (address)
{
    // The thread may finish before the creator has set onLoaded. As the result is posted to the
    // message thread, a creator on that thread completes its own code before the callback looks at
    // onLoaded.
    startThread();
}

// run() uses src and cancel, so the thread must have ended before the members are destroyed.
ImageBlockComp::~ImageBlockComp()
{
    cancelLoading();
    if (!waitForThreadToExit (stopWaitMs))
    {
        // Threads are never killed; the transfer is cancelled, so this wait ends soon.
        juce::Logger::writeToLog (juce::String::fromUTF8 ("NewsImg: Bild-Thread endet verspätet: ") + src);
        waitForThreadToExit (-1);
    }
}

// Both calls are needed: the exit flag is what a thread queued for a slot polls and what run()
// checks between steps, while cancel is what fetchBody was given.
void ImageBlockComp::cancelLoading()
{
    signalThreadShouldExit();
    cancel.cancel();
}

void ImageBlockComp::run()
{
    auto& slots = PictureSlots::get();
    // Nothing was taken on this path, so there is nothing to release. Past this point the code
    // must reach release(), because a lost slot would lower the limit for the rest of the process.
    if (!slots.acquire ([this] { return threadShouldExit(); }))
        return;
    int status = 0;
    juce::MemoryBlock data;
    const bool ok =
        kelvo::updates::fetchBody ({ src, {}, kelvo::updates::maxPictureBytes }, status, data, &cancel);
    // The slot is held through the decoding too, so at most four pictures are in memory twice.
    const auto picture = ok && !threadShouldExit() ? kelvo::updates::decodePicture (data) : juce::Image();
    slots.release();
    if (threadShouldExit())
        return;

    // The posted call can run after the component is deleted; self is then null and the picture is
    // dropped.
    juce::Component::SafePointer<ImageBlockComp> self (this);
    juce::MessageManager::callAsync (
        [self, picture]
        {
            if (auto* comp = self.getComponent())
            {
                // image and loadState are written here on the message thread, where painting and
                // layout read them, so they have no lock.
                comp->image = picture;
                comp->loadState = picture.isValid() ? loaded : failed;
                if (comp->onLoaded != nullptr)
                    comp->onLoaded();
                // A picture drawn 84 high needs 84 + 12 = 96, the same as the placeholder. Its
                // bounds then do not change, and without this call the placeholder would stay on
                // screen.
                comp->repaint();
            }
        });
}

int ImageBlockComp::heightForWidth (int width) const
{
    if (loadState == loading)
        return loadingHeight;
    // A failed picture collapses to nothing, leaving no gap in the column.
    if (loadState == failed || !image.isValid())
        return 0;
    // Pictures are shrunk but not enlarged. 1200 x 800 in a width of 512 gives w = 500 and h =
    // 333, so 345 with the margins; 600 x 3000 gives h = 2500 and is held at 640 + 12 = 652.
    const int w = juce::jmin (image.getWidth(), width - 2 * margin);
    const int h = drawnHeight (image, w);
    if (h <= minDrawnHeight - 1)
        return minDrawnHeight + 2 * margin;
    if (h <= maxDrawnHeight)
        return h + 2 * margin;
    return maxDrawnHeight + 2 * margin;
}

void ImageBlockComp::paint (juce::Graphics& g)
{
    if (loadState == loaded && image.isValid())
    {
        // Repeats the arithmetic of heightForWidth(); the two must change together, or the picture
        // no longer fits its bounds.
        const int w = juce::jmin (image.getWidth(), getWidth() - 2 * margin);
        const int h = drawnHeight (image, w);
        const juce::Rectangle<int> dest ((getWidth() - w) / 2, margin, juce::jmax (0, w),
                                         juce::jlimit (minDrawnHeight, maxDrawnHeight, h));
        // dest already has the picture's proportions unless the height was limited; then the
        // picture is squeezed or stretched, as with 600 x 3000 drawn at 500 x 640.
        g.drawImage (image, dest.toFloat(), juce::RectanglePlacement::stretchToFit);
        return;
    }
    if (loadState != loading)
        return;
    g.setColour (theme::colour (theme::backgroundPanel));
    g.fillRoundedRectangle (6.0f, 6.0f, (float)juce::jmax (0, getWidth() - 12),
                            (float)juce::jmax (0, getHeight() - 12), placeholderCorner);
    g.setColour (theme::colour (theme::textSecondary));
    g.setFont (placeholderFontHeight);
    g.drawFittedText (tr ("Bild wird geladen..."), getLocalBounds(), juce::Justification::centred, 1, 1.0f);
}

//==============================================================================
NewsContent::~NewsContent()
{
    // Every picture stops its transfer first, so the waits in the destructors are short.
    cancelPictures();
    removeBlocks();
}

void NewsContent::removeBlocks()
{
    // Detached from the end first: a child deleted while attached searches the list for itself,
    // which for a long page is quadratic.
    removeAllChildren();
    blocks.clear();
}

void NewsContent::cancelPictures()
{
    for (auto* block : blocks)
        if (auto* picture = dynamic_cast<ImageBlockComp*> (block))
            picture->cancelLoading();
}

void NewsContent::setBlocks (std::vector<HtmlBlock> newBlocks)
{
    // Cancelling them all first lets the threads wind down side by side, while removeBlocks()
    // waits for them one after another.
    cancelPictures();
    removeBlocks();
    for (auto& b : newBlocks)
    {
        juce::Component* comp = nullptr;
        if (b.kind == HtmlBlock::rule)
            comp = new RuleComp();
        else if (b.kind == HtmlBlock::image)
        {
            auto* picture = new ImageBlockComp (b.src);
            // The pictures belong to blocks and go before this object does, so the captured
            // pointer does not outlive it.
            picture->onLoaded = [this] { layoutBlocks(); };
            comp = picture;
        }
        else
            comp = new TextBlockComp (std::move (b));
        // blocks owns the component and its order is the order on the page; addAndMakeVisible only
        // attaches it.
        blocks.add (comp);
        addAndMakeVisible (comp);
    }
    layoutBlocks();
}

void NewsContent::layoutBlocks()
{
    const int width = juce::jmax (minWidth, getWidth());
    int y = margin;
    for (auto* comp : blocks)
    {
        // Stays in force for rules, which have a fixed height. A page with a single rule gives 8 +
        // 21 + 8 = 37.
        int h = RuleComp::height;
        if (auto* text = dynamic_cast<TextBlockComp*> (comp))
            h = text->heightForWidth (width);
        else if (auto* picture = dynamic_cast<ImageBlockComp*> (comp))
            h = picture->heightForWidth (width);
        comp->setBounds (0, y, width, h);
        y += h;
    }
    const int total = y + margin;
    if (total != totalHeight)
    {
        // Stored before the callback: an owner that resizes this component there comes back in
        // through resized(), finds the same total and the recursion ends.
        totalHeight = total;
        if (onHeightChanged != nullptr)
            onHeightChanged();
    }
}

void NewsContent::resized()
{
    layoutBlocks();
}
