#pragma once

// The texts a window shows: what its components hold (labels, buttons, list entries, tab names,
// tooltips, prompts) and every text its paint code draws through the framework's glyph calls,
// read back from the glyph numbers of the fonts drawn with.

#include <juce_gui_extra/juce_gui_extra.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace apptest
{
// A software renderer that also writes down each glyph it draws, as its character, position and
// font height. Glyphs in one line at the spacing of one text make one run.
class PaintedTextRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit PaintedTextRecorder (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image)
    {
    }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        const auto& font = getFont();
        const auto c = characterOf (font, glyphNumber);
        if (font.isItalic() && juce::CharacterFunctions::isLetter (c) && drawnUpright (font, glyphNumber))
            uprightItalic = true;
        const float x = transform.getTranslationX(), y = transform.getTranslationY();
        const float h = font.getHeight();
        // Blanks are not drawn: a gap wider than a third of the height between a glyph's end and
        // the next glyph is one; a line break, a step back or a wide gap starts another run.
        const bool sameLine = runOpen && std::abs (y - lastY) < 0.5f && std::abs (h - lastHeight) < 0.01f &&
                              x >= lastX - 0.5f && x - lastEnd < 2.0f * h;
        if (!sameLine)
            closeRun();
        else if (x - lastEnd > h * 0.2f)
            current << ' ';
        current << c;
        runOpen = true;
        lastX = x;
        lastY = y;
        lastHeight = h;
        lastEnd = x + font.getStringWidthFloat (juce::String::charToString (c));
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    void setOrigin (juce::Point<int> o) override
    {
        closeRun();
        juce::LowLevelGraphicsSoftwareRenderer::setOrigin (o);
    }
    void addTransform (const juce::AffineTransform& t) override
    {
        closeRun();
        juce::LowLevelGraphicsSoftwareRenderer::addTransform (t);
    }
    void fillRect (const juce::Rectangle<int>& r, bool replace) override
    {
        closeRun();
        juce::LowLevelGraphicsSoftwareRenderer::fillRect (r, replace);
    }
    void fillRect (const juce::Rectangle<float>& r) override
    {
        closeRun();
        juce::LowLevelGraphicsSoftwareRenderer::fillRect (r);
    }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        closeRun();
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (p, t);
    }
    void drawImage (const juce::Image& i, const juce::AffineTransform& t) override
    {
        closeRun();
        juce::LowLevelGraphicsSoftwareRenderer::drawImage (i, t);
    }

    // The runs drawn so far.
    juce::StringArray takeRuns()
    {
        closeRun();
        auto out = runs;
        runs.clear();
        return out;
    }

    // The runs asked for in a slanted style whose letters came out upright: the face drawn with
    // has the same outline as the family's upright one.
    juce::StringArray takeUprightItalicRuns()
    {
        closeRun();
        auto out = uprightItalicRuns;
        uprightItalicRuns.clear();
        return out;
    }

private:
    void closeRun()
    {
        if (runOpen && current.trim().isNotEmpty())
        {
            runs.add (current.trim());
            if (uprightItalic)
                uprightItalicRuns.add (current.trim());
        }
        current.clear();
        runOpen = false;
        uprightItalic = false;
    }

    static bool drawnUpright (const juce::Font& font, int glyph)
    {
        auto style =
            font.getTypefaceStyle().replace ("Italic", "", true).replace ("Oblique", "", true).trim();
        const juce::Font upright (font.getTypefaceName(), style.isEmpty() ? "Regular" : style,
                                  font.getHeight());
        juce::Path slanted, straight;
        font.getTypefacePtr()->getOutlineForGlyph (glyph, slanted);
        upright.getTypefacePtr()->getOutlineForGlyph (glyph, straight);
        return !slanted.isEmpty() && slanted.toString() == straight.toString();
    }

    // The character a glyph number stands for in a typeface. The framework's own typefaces (the
    // FreeType ones of Linux among them) number a glyph by its character; another typeface's
    // glyphs are looked up among the letters, digits and signs of the scripts the program's
    // languages write, per typeface name and style, block by block, the most used first, until
    // the glyph is found (looking a character up loads its glyph, which is slow).
    juce::juce_wchar characterOf (const juce::Font& font, int glyph)
    {
        auto face = font.getTypefacePtr();
        if (dynamic_cast<juce::CustomTypeface*> (face.get()) != nullptr)
            return glyph > 0 ? (juce::juce_wchar)glyph : (juce::juce_wchar)0xfffd;

        static constexpr std::pair<int, int> blocks[] = {
            { 0x20, 0x7e },     { 0xa1, 0xff },     { 0x2010, 0x2044 }, { 0x2190, 0x21ff },
            { 0x25a0, 0x25ff }, { 0x400, 0x4ff },   { 0x100, 0x17f },   { 0x20ac, 0x20ac },
            { 0x2100, 0x214f }, { 0x2200, 0x22ff }, { 0x2700, 0x27ff }, { 0x2600, 0x26ff },
            { 0x370, 0x3ff },   { 0xe00, 0xe7f },   { 0x180, 0x24f },   { 0x2500, 0x259f },
        };
        static constexpr int blockCount = (int)(sizeof (blocks) / sizeof (blocks[0]));
        auto& known = tableOf (face->getName() + "\n" + face->getStyle());
        for (;;)
        {
            if (const auto found = known.characters.find (glyph); found != known.characters.end())
                return found->second;
            if (known.blocksRead >= blockCount)
                return (juce::juce_wchar)0xfffd;
            const auto [from, to] = blocks[known.blocksRead++];
            juce::String block;
            for (int c = from; c <= to; ++c)
                block << juce::String::charToString ((juce::juce_wchar)c);
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            face->getGlyphPositions (block, glyphs, offsets);
            auto p = block.getCharPointer();
            for (int i = 0; i < glyphs.size() && !p.isEmpty(); ++i)
            {
                const auto c = p.getAndAdvance();
                if (glyphs[i] > 0)
                    known.characters.emplace (glyphs[i], c);
            }
        }
    }

    struct FaceCharacters
    {
        std::map<int, juce::juce_wchar> characters;
        int blocksRead = 0;
    };

    // Shared by every recorder: the glyph numbers of a typeface do not change.
    static FaceCharacters& tableOf (const juce::String& face)
    {
        static std::map<juce::String, FaceCharacters> faces;
        return faces[face];
    }

    juce::StringArray runs, uprightItalicRuns;
    juce::String current;
    bool runOpen = false, uprightItalic = false;
    float lastX = 0, lastY = 0, lastHeight = 0, lastEnd = 0;
};

// What one component holds as text, without what the user typed.
inline juce::StringArray heldTexts (juce::Component& c)
{
    juce::StringArray texts;
    if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && !label->isEditable())
        texts.add (label->getText());
    if (auto* button = dynamic_cast<juce::Button*> (&c))
        texts.add (button->getButtonText());
    if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
    {
        for (int i = 0; i < box->getNumItems(); ++i)
            texts.add (box->getItemText (i));
        texts.add (box->getTextWhenNothingSelected());
    }
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
        texts.add (editor->getTextToShowWhenEmpty());
    if (auto* tip = dynamic_cast<juce::TooltipClient*> (&c))
        texts.add (tip->getTooltip());
    if (auto* window = dynamic_cast<juce::TopLevelWindow*> (&c))
        texts.add (window->getName());
    texts.removeEmptyStrings();
    return texts;
}

// The runs a component's paint draws, children included, into an image of its size.
inline juce::StringArray paintedRuns (juce::Component& c)
{
    if (c.getWidth() <= 0 || c.getHeight() <= 0)
        return {};
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    PaintedTextRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        c.paintEntireComponent (g, true);
    }
    return recorder.takeRuns();
}

// The runs a component's paint draws in a slanted style with upright letters.
inline juce::StringArray uprightItalicRuns (juce::Component& c)
{
    if (c.getWidth() <= 0 || c.getHeight() <= 0)
        return {};
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    PaintedTextRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        c.paintEntireComponent (g, true);
    }
    return recorder.takeUprightItalicRuns();
}

// Every visible component's texts, and every run its paint draws, with shader code editors left
// out: the window painted whole, and the whole content of each scrolled view, also the part
// scrolled out of sight.
inline juce::StringArray shownTexts (juce::Component& top)
{
    juce::StringArray texts;
    juce::Array<juce::Component*> hidden, scrolled;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (!c.isVisible())
            return;
        if (dynamic_cast<juce::CodeEditorComponent*> (&c) != nullptr)
        {
            hidden.add (&c);
            return;
        }
        if (auto* view = dynamic_cast<juce::Viewport*> (&c);
            view != nullptr && view->getViewedComponent() != nullptr)
            scrolled.add (view->getViewedComponent());
        texts.addArray (heldTexts (c));
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (top);
    for (auto* c : hidden)
        c->setVisible (false);
    texts.addArray (paintedRuns (top));
    for (auto* c : scrolled)
        texts.addArray (paintedRuns (*c));
    for (auto* c : hidden)
        c->setVisible (true);
    return texts;
}
} // namespace apptest
