/*
 * Runs the shader tokeniser over juce::CodeDocument text and compares the characters consumed, the
 * token types and the colours with fixed expectations. The table test goes through tokenise, which
 * calls readNextToken until the text ends and keeps each slice; the other two tests drive the
 * iterator directly. Token types also serve as indexes into the colour scheme, so the order of the
 * type constants is part of what is checked.
 */
#include "vfx/editors/VfxGlslTokeniser.h"

#include "settings/ThemeManager.h"
#include "testing/Watchdog.h"

#include <gtest/gtest.h>

namespace
{
using T = vfx::VfxGlslTokeniser;

struct Token
{
    juce::String text;
    int type;
};

// Every token of the text with the exact characters it consumed, white space trimmed.
std::vector<Token> tokenise (const juce::String& text)
{
    // The iterator reads from the document while the slices are cut from text, so both must hold
    // the same characters for the positions to agree.
    juce::CodeDocument doc;
    doc.replaceAllContent (text);
    T tokeniser;
    juce::CodeDocument::Iterator it (doc);
    std::vector<Token> out;
    // The cap ends the loop even when the end of the text is never reported; the table below
    // expects at most six tokens for a text.
    for (int guard = 0; guard < 10'000; ++guard)
    {
        it.skipWhitespace();
        if (it.isEOF())
            break;
        const auto start = it.getPosition();
        const int type = tokeniser.readNextToken (it);
        if (it.getPosition() == start && it.peekNextChar() == 0)
            break; // end of text, reported as type 0 without consuming
        // Without progress the same position would come back until the cap, so one failure is
        // recorded and the tokens found so far are returned.
        if (it.getPosition() == start)
        {
            ADD_FAILURE() << "no progress at " << start;
            break;
        }
        // Positions count characters, not bytes, so the two-byte ä moves the slice by one. White
        // space was skipped before start was taken, so trim only drops what a token took at its
        // end.
        out.push_back ({ text.substring (start, it.getPosition()).trim(), type });
    }
    return out;
}

struct Case
{
    const char* text;
    std::vector<std::pair<const char*, int>> tokens;
};

TEST (VfxGlslTokeniser, SplitsAndClassifiesTokens)
{
    const Case cases[] = {
        { "DJ_BASS DJ_ANYTHING DJ_ dj_bass",
          { { "DJ_BASS", T::hostUniform },
            { "DJ_ANYTHING", T::hostUniform },
            { "DJ_", T::hostUniform },
            { "dj_bass", T::identifier } } },
        { "TIME RENDERSIZE isf_FragNormCoord IMG_NORM_PIXEL Time",
          { { "TIME", T::hostUniform },
            { "RENDERSIZE", T::hostUniform },
            { "isf_FragNormCoord", T::hostUniform },
            { "IMG_NORM_PIXEL", T::hostUniform },
            { "Time", T::identifier } } },
        { "Texture2D texture2D sampler2D precision fwidth vec4x",
          { { "Texture2D", T::identifier },
            { "texture2D", T::builtin },
            { "sampler2D", T::keyword },
            { "precision", T::keyword },
            { "fwidth", T::builtin },
            { "vec4x", T::identifier } } },
        { "a /* x */ b", { { "a", T::identifier }, { "/* x */", T::comment }, { "b", T::identifier } } },
        { "a /*/ b */ c", { { "a", T::identifier }, { "/*/ b */", T::comment }, { "c", T::identifier } } },
        { "x /* never closed\nvoid main",
          { { "x", T::identifier }, { "/* never closed\nvoid main", T::comment } } },
        { "x // to the end\ny",
          { { "x", T::identifier }, { "// to the end", T::comment }, { "y", T::identifier } } },
        { "\"a\\\"b\" c", { { "\"a\\\"b\"", T::string }, { "c", T::identifier } } },
        { "\"never closed\nvoid", { { "\"never closed\nvoid", T::string } } },
        { ".5 . 1.0e-3 0x1F 1+2",
          { { ".5", T::number },
            { ".", T::punctuation },
            { "1.0e-3", T::number },
            { "0x1F", T::number },
            { "1+2", T::number } } },
        { "a # define X 1\nb",
          { { "a", T::identifier }, { "# define X 1", T::preprocessor }, { "b", T::identifier } } },
        { "#version 150\n", { { "#version 150", T::preprocessor } } },
        { "a / b", { { "a", T::identifier }, { "/", T::punctuation }, { "b", T::identifier } } },
        { "f(x);",
          { { "f", T::identifier },
            { "(", T::punctuation },
            { "x", T::identifier },
            { ")", T::punctuation },
            { ";", T::punctuation } } },
        { "_private9 \xc3\xa4rger", { { "_private9", T::identifier }, { "\xc3\xa4rger", T::identifier } } },
    };
    for (const auto& c : cases)
    {
        // The literals hold UTF-8 bytes, and juce::String takes a plain char pointer as ASCII, so
        // both sides are decoded explicitly.
        const auto text = juce::String::fromUTF8 (c.text);
        SCOPED_TRACE (text);
        const auto got = tokenise (text);
        // The loop below indexes both lists with one counter, so a difference in count has to end
        // the test here.
        ASSERT_EQ (got.size(), c.tokens.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ (got[i].text, juce::String::fromUTF8 (c.tokens[i].first));
            EXPECT_EQ (got[i].type, c.tokens[i].second) << got[i].text;
        }
    }
}

TEST (VfxGlslTokeniser, EndOfTextIsTypeZeroAndSchemeFollowsTheTheme)
{
    juce::CodeDocument doc;
    doc.replaceAllContent ("   \n ");
    juce::CodeDocument::Iterator it (doc);
    T tokeniser;
    EXPECT_EQ (tokeniser.readNextToken (it), T::error);

    // The theme is shared by the whole process. The old colour goes back before the first ASSERT
    // that could leave the test early.
    const auto saved = theme::colour (theme::statusReady);
    theme::set (theme::statusReady, juce::Colour (0xff123456));
    // The tokeniser was built before the colour changed, so the scheme must read the theme when it
    // is asked for.
    const auto scheme = tokeniser.getDefaultColourScheme();
    theme::set (theme::statusReady, saved);

    // In the order of the type constants, since an entry's index is its token type.
    const char* names[] = { "Error",        "Comment", "Keyword", "Builtin",     "HostUniform",
                            "Preprocessor", "String",  "Number",  "Punctuation", "Identifier" };
    ASSERT_EQ (scheme.types.size(), (int)std::size (names));
    for (int i = 0; i < scheme.types.size(); ++i)
        EXPECT_EQ (scheme.types[i].name, names[i]);
    EXPECT_EQ (scheme.types[T::hostUniform].colour, juce::Colour (0xff123456));
    EXPECT_EQ (scheme.types[T::error].colour, theme::colour (theme::accentDanger));
    EXPECT_EQ (scheme.types[T::number].colour, theme::colour (theme::deckC));
}
} // namespace

namespace
{
// A pasted shader of one word of about this many bytes, made of names run together.
juce::String oneWord (int bytes)
{
    // Whole parts are appended until the size is reached, then the overshoot is cut. One round is
    // 28 bytes, so 1,000,000 bytes end four letters into "Level". All parts are ASCII, so bytes
    // and characters agree.
    juce::MemoryOutputStream out;
    static const char* const parts[] = { "DJ_bass", "Level", "smoothstep", "uv", "2024" };
    for (int i = 0; (int)out.getDataSize() < bytes; ++i)
        out << parts[i % 5];
    return out.toUTF8().substring (0, bytes);
}
} // namespace

// A name of any length is one token of its kind, read to its end exactly and in time linear in
// its length (the code view tokenises a whole line each time it draws it).
TEST (VfxGlslTokeniser, ANameOfAnyLengthIsOneTokenOfItsKind)
{
    const kelvotest::Watchdog watchdog ("the shader tokeniser", 120'000);
    // The two long words share their tail and differ only in the prefix, which alone must decide
    // the kind although "smoothstep" and "DJ_bass" recur inside.
    const struct
    {
        juce::String word;
        int kind;
    } cases[] = {
        { "DJ_" + oneWord (1'000'000), T::hostUniform },
        { "x" + oneWord (1'000'000), T::identifier },
        { "_" + oneWord (40), T::identifier },
        { "smoothstep", T::builtin },
        { "smoothstepx", T::identifier },
        { "isf_FragNormCoord", T::hostUniform },
        { "noperspective", T::keyword },
    };
    for (const auto& c : cases)
    {
        // A failure prints only the first 16 characters instead of a million.
        SCOPED_TRACE (c.word.substring (0, 16));
        juce::CodeDocument document;
        // The text after the word shows whether the first token stopped at the word's end.
        document.replaceAllContent (c.word + " +");
        juce::CodeDocument::Iterator source (document);
        T tokeniser;
        EXPECT_EQ (tokeniser.readNextToken (source), c.kind);
        EXPECT_EQ (source.getPosition(), c.word.length());
        // The iterator still stands on the space, so this call also has to skip white space by
        // itself.
        EXPECT_EQ (tokeniser.readNextToken (source), T::punctuation);
    }
}
