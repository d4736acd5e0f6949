/*
 * Parses XML text into the framework's element tree or a flat document, and turns settings text
 * into a map of names and values. BoundedXmlReader moves a cursor through the text, keeps its own
 * stack of open elements and feeds a builder, which decides the form of the result.
 * readSettingsFile loads the text for readSettingsText, which checks the size, parses, and
 * collects the VALUE elements below PROPERTIES. The first problem ends the reading; for settings
 * it becomes a status without values. The input must outlive the parse, because names are kept as
 * views into it.
 */
#include "settings/SettingsFileReader.h"

#include "core/RegularFile.h"
#include "core/XmlGuard.h"
#include "settings/SettingsXmlValue.h"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace settings
{
namespace
{
// The framework's single-line writer indents an element that follows a text node and then writes a
// null line break inside it (a crash). Such mixed content is never a value of ours; the depth is
// bounded by the reader already.
bool singleLineWriterFails (const juce::XmlElement& element)
{
    // The flag covers only the element straight after text. Text, then an empty b, then an i
    // holding a u passes, because b clears the flag; text followed directly by that i fails.
    bool afterText = false;
    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->isTextElement())
        {
            afterText = true;
            continue;
        }
        // A text node counts as a first child too, so text followed by an element that holds
        // nothing but text also fails.
        if (afterText && child->getFirstChildElement() != nullptr)
            return true;
        // Mixed content may sit at a lower level, so each child is searched as well; one hit ends
        // the search.
        if (singleLineWriterFails (*child))
            return true;
        afterText = false;
    }
    return false;
}

bool isSpace (char c) noexcept
{
    // The range 9 to 13 covers tab, line feed, vertical tab, form feed and carriage return. Bytes
    // from 0x80 up never match, whether char is signed or not, so multi-byte characters stay
    // whole.
    return c == ' ' || (c >= 9 && c <= 13);
}

// Bytes of multi-byte characters count as name characters, as letters mostly are.
bool isNameChar (char c) noexcept
{
    // Without the cast a signed char would make bytes from 0x80 up negative, and a name would be
    // cut at its first multi-byte character.
    const auto u = static_cast<unsigned char> (c);
    return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           c == '_' || c == '-' || c == ':' || c == '.';
}

// The XML rules for the first and the further characters of a name. The name reader takes any
// byte of a multi-byte character, so a name may still break them: the framework's elements
// assert on such names and would write them out as a file no reader accepts.
bool isNameStartCodePoint (juce::uint32 c) noexcept
{
    return c == ':' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= 0xc0 && c <= 0xd6) || (c >= 0xd8 && c <= 0xf6) || (c >= 0xf8 && c <= 0x2ff) ||
           (c >= 0x370 && c <= 0x37d) || (c >= 0x37f && c <= 0x1fff) || (c >= 0x200c && c <= 0x200d) ||
           (c >= 0x2070 && c <= 0x218f) || (c >= 0x2c00 && c <= 0x2fef) || (c >= 0x3001 && c <= 0xd7ff) ||
           (c >= 0xf900 && c <= 0xfdcf) || (c >= 0xfdf0 && c <= 0xfffd) || (c >= 0x10000 && c <= 0xeffff);
}

// Digits, the hyphen and the dot are allowed here but not at the start: "a1" is a name, "1a" is
// not.
bool isNameCodePoint (juce::uint32 c) noexcept
{
    return isNameStartCodePoint (c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xb7 ||
           (c >= 0x300 && c <= 0x36f) || (c >= 0x203f && c <= 0x2040);
}

// A name as the name reader gives it: at least one byte, only name bytes.
bool isXmlName (std::string_view name) noexcept
{
    size_t i = 0;
    bool first = true;
    while (i < name.size())
    {
        const auto lead = static_cast<unsigned char> (name[i]);
        juce::uint32 c = lead;
        size_t length = 1;
        if (lead >= 0x80)
        {
            // The lead byte gives the length of the character; a byte from 0x80 to 0xbf cannot
            // begin one and gives 0. A name that ends inside a character is refused before its
            // absent bytes are read.
            length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
            if (length == 0 || i + length > name.size())
                return false;
            // The shifted mask keeps the payload bits of the lead: 0x1f for two bytes, 0x0f for
            // three, 0x07 for four. The bytes c3 bc give 3 here, and the loop makes (3 << 6) |
            // 0x3c = 0xfc, which may start a name.
            c = lead & (0x3fu >> (length - 1));
            for (size_t k = 1; k < length; ++k)
                c = (c << 6) | (static_cast<unsigned char> (name[i + k]) & 0x3fu);
        }
        if (!(first ? isNameStartCodePoint (c) : isNameCodePoint (c)))
            return false;
        first = false;
        i += length;
    }
    // first is still true only if the loop never ran, so an empty name is refused.
    return !first;
}

// Only text is lowered, so prefix has to be given in lower case, as the entity names in readEntity
// are.
bool startsWithIgnoringCase (std::string_view text, std::string_view prefix) noexcept
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar)text[i]) != (juce::juce_wchar)prefix[i])
            return false;
    return true;
}

// Writes c as one to four UTF-8 bytes; 0x20ac becomes e2 82 ac. readEntity has already refused
// zero, surrogates and values above 0x10ffff, so the last branch needs no upper check.
void appendCodePoint (std::string& out, juce::uint32 c)
{
    if (c < 0x80)
        out += (char)c;
    else if (c < 0x800)
    {
        out += (char)(0xc0 | (c >> 6));
        out += (char)(0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char)(0xe0 | (c >> 12));
        out += (char)(0x80 | ((c >> 6) & 0x3f));
        out += (char)(0x80 | (c & 0x3f));
    }
    else
    {
        out += (char)(0xf0 | (c >> 18));
        out += (char)(0x80 | ((c >> 12) & 0x3f));
        out += (char)(0x80 | ((c >> 6) & 0x3f));
        out += (char)(0x80 | (c & 0x3f));
    }
}

// Builds the framework's element tree. Names repeat thousands of times in a large file: each
// is made into a string once.
class TreeBuilder
{
public:
    using Node = std::unique_ptr<juce::XmlElement>;

    Node element (std::string_view tag) { return std::make_unique<juce::XmlElement> (pooledTag (tag)); }

    void attribute (Node& element, int nameIndex, std::string_view name, std::string_view value)
    {
        // The reader numbers names from 0 in order of first use and passes each new one on at
        // once. An unseen index therefore equals attributeIds.size(), and the appended entry lands
        // exactly there.
        if ((size_t)nameIndex >= attributeIds.size())
            attributeIds.emplace_back (juce::String::fromUTF8 (name.data(), (int)name.size()));
        element->setAttribute (attributeIds[(size_t)nameIndex],
                               juce::String::fromUTF8 (value.data(), (int)value.size()));
    }

    Node text (std::string_view content)
    {
        return Node (juce::XmlElement::createTextElement (
            juce::String::fromUTF8 (content.data(), (int)content.size())));
    }

    // Children are attached front to back, so that no append walks the list.
    static Node close (Node& element, std::vector<Node>& children)
    {
        // Prepending the last child first keeps document order: for a, b, c the list grows from c
        // to b c to a b c. release() hands ownership to the parent and leaves null pointers in the
        // vector.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            element->prependChildElement (it->release());
        return std::move (element);
    }

    // The tree needs no last step; the method lets the reader end both builders in the same way.
    static Node finish (Node root) { return root; }

private:
    const juce::String& pooledTag (std::string_view tag)
    {
        // A lookup by view creates no string for a tag already seen. The returned reference stays
        // valid, as an unordered_map does not move its values when it grows.
        auto it = tagNames.find (tag);
        if (it == tagNames.end())
            it = tagNames.emplace (tag, juce::String::fromUTF8 (tag.data(), (int)tag.size())).first;
        return it->second;
    }

    std::vector<juce::Identifier> attributeIds; // by name index
    std::unordered_map<std::string_view, juce::String> tagNames;
};

// Fills a flat document; a node is an element index.
class FlatBuilder
{
public:
    struct Node
    {
        // -1 means no node. The reader returns a default Node on failure and tests it just as it
        // tests TreeBuilder's null pointer.
        int index = -1;
        explicit operator bool() const noexcept { return index >= 0; }
    };

    // Asks for a quarter more than the length of the input: 4000 bytes of text reserve 5000.
    explicit FlatBuilder (size_t textBytes) { doc.reserve (textBytes + textBytes / 4); }

    Node element (std::string_view tag) { return { doc.addElement (tag) }; }
    void attribute (Node element, int, std::string_view name, std::string_view value)
    {
        doc.addAttribute (element.index, name, value);
    }
    Node text (std::string_view content) { return { doc.addText (content) }; }

    // An element has its index from the moment it is opened but gets its child list only here,
    // once its end tag was met. Elements that close themselves never come here. The index vector
    // is a member so that its memory is reused from one element to the next.
    Node close (Node element, std::vector<Node>& children)
    {
        indices.clear();
        for (const auto& c : children)
            indices.push_back (c.index);
        doc.setChildren (element.index, indices);
        return element;
    }

    // The root is set last, after its whole content was read, so an abandoned reading never sets
    // one.
    Node finish (Node root)
    {
        doc.setRoot (root.index);
        return root;
    }

    FlatXml doc;

private:
    std::vector<int> indices;
};

// One object reads one document: the cursor, the counters and the name table are never reset, and
// the text and the builder are only referenced. Methods return an empty Node or false after
// setting problem, and their callers pass that straight up.
template <typename Builder>
class BoundedXmlReader
{
public:
    using Node = typename Builder::Node;

    BoundedXmlReader (std::string_view textToRead, Builder& b) : text (textToRead), builder (b) {}

    Node read()
    {
        skipHeaderAndDocumentType();
        if (problem != XmlReadProblem::none)
            return {};

        skipSpaceAndComments();
        // An unterminated comment leaves the cursor at the end, so this test catches it too.
        if (atEnd() || text[pos] != '<')
            return fail (XmlReadProblem::malformed);

        std::vector<Frame> stack;
        if (!openElement (stack))
            return {};
        // An empty stack after a successful open means that the root closed itself and waits in
        // finishedRoot; there is no content to read.
        if (stack.empty())
            return builder.finish (std::move (finishedRoot));

        // The stack holds at least the root on every turn, so back() is valid. The loop ends when
        // the root is popped, and whatever follows its end tag is not read.
        for (;;)
        {
            // Kept so that text gets its leading white space back: for "  hi" the skip stops at h,
            // but the text node must begin with the two blanks.
            const auto beforeSpace = pos;
            skipSpaceAndComments();
            if (problem != XmlReadProblem::none)
                return {};
            if (atEnd())
                return fail (XmlReadProblem::malformed);

            if (text[pos] == '<' && next (1) == '/')
            {
                // An end tag closes the innermost open element; the name in it is not compared.
                // The finished element joins its parent only after its own children were attached.
                const auto close = text.find ('>', pos);
                if (close == std::string_view::npos)
                    return fail (XmlReadProblem::malformed);
                pos = close + 1;

                auto finished = builder.close (stack.back().element, stack.back().children);
                stack.pop_back();
                if (stack.empty())
                    return builder.finish (std::move (finished));
                stack.back().children.push_back (std::move (finished));
            }
            else if (text.substr (pos, 9) == "<![CDATA[")
            {
                // A CDATA section is taken as it stands: entities are not decoded, line ends are
                // not changed, and a blank section is not dropped as blank text is.
                pos += 9;
                const auto end = text.find ("]]>", pos);
                if (end == std::string_view::npos)
                    return fail (XmlReadProblem::malformed);
                auto node = makeTextElement (text.substr (pos, end - pos));
                if (!node)
                    return {};
                stack.back().children.push_back (std::move (node));
                pos = end + 3;
            }
            else if (text[pos] == '<')
            {
                if (!openElement (stack))
                    return {};
            }
            else
            {
                pos = beforeSpace;
                bool used = false;
                if (!readText (used))
                    return {};
                if (used)
                {
                    auto node = makeTextElement (value);
                    if (!node)
                        return {};
                    stack.back().children.push_back (std::move (node));
                }
            }
        }
    }

    XmlReadProblem problem = XmlReadProblem::none;

private:
    // Children wait here until the end tag, because builder.close takes them all at once.
    struct Frame
    {
        Node element;
        std::vector<Node> children;
    };

    bool atEnd() const noexcept { return pos >= text.size(); }
    // Gives 0 past the end, so looking ahead needs no bounds check at the call.
    char next (size_t offset) const noexcept { return pos + offset < text.size() ? text[pos + offset] : 0; }

    // Only the first problem is stored, so a caller may fail again on the way up without hiding
    // the cause.
    Node fail (XmlReadProblem p)
    {
        if (problem == XmlReadProblem::none)
            problem = p;
        return {};
    }

    bool stop (XmlReadProblem p)
    {
        fail (p);
        return false;
    }

    // Reads a start tag at pos: an element with content goes on the stack, an empty one to its
    // parent (or, as the root, to finishedRoot).
    bool openElement (std::vector<Frame>& stack)
    {
        bool hasContent = false;
        // The new element has no frame yet, hence the + 1: the root is read with an empty stack
        // and has depth 1.
        auto element = readStartTag ((int)stack.size() + 1, hasContent);
        if (!element)
            return false;
        if (hasContent)
            stack.push_back ({ std::move (element), {} });
        else if (stack.empty())
            finishedRoot = std::move (element);
        else
            stack.back().children.push_back (std::move (element));
        return true;
    }

    // The XML header is passed over as an ordinary processing instruction. An unterminated comment
    // or instruction sets problem and moves pos to the end, so that callers that test only atEnd()
    // stop as well.
    void skipSpaceAndComments()
    {
        for (;;)
        {
            while (!atEnd() && isSpace (text[pos]))
                ++pos;
            if (atEnd() || text[pos] != '<')
                return;

            if (text.substr (pos, 4) == "<!--")
            {
                const auto end = text.find ("-->", pos + 4);
                if (end == std::string_view::npos)
                {
                    fail (XmlReadProblem::malformed);
                    pos = text.size();
                    return;
                }
                pos = end + 3;
                continue;
            }
            if (next (1) == '?')
            {
                const auto end = text.find ("?>", pos + 2);
                if (end == std::string_view::npos)
                {
                    fail (XmlReadProblem::malformed);
                    pos = text.size();
                    return;
                }
                pos = end + 2;
                continue;
            }
            return;
        }
    }

    void skipHeaderAndDocumentType()
    {
        skipSpaceAndComments();
        if (text.substr (pos, 9) != "<!DOCTYPE")
            return;

        pos += 9;
        // depth starts at 1 for the '<' already passed. With one declaration inside the document
        // type it runs 1, 2, 1, 0, so the inner '>' does not end the skip. The ++pos also runs
        // after the last '>' and leaves the cursor behind it.
        for (int depth = 1; depth > 0; ++pos)
        {
            if (atEnd())
            {
                fail (XmlReadProblem::malformed);
                return;
            }
            if (text[pos] == '<')
                ++depth;
            else if (text[pos] == '>')
                --depth;
        }
    }

    // Returns an empty view and does not move when no name starts here; the callers have to test
    // for that.
    std::string_view readName()
    {
        const auto start = pos;
        while (!atEnd() && isNameChar (text[pos]))
            ++pos;
        return text.substr (start, pos - start);
    }

    // Runs before the element is built, so one beyond a limit is never created. Depth 64 passes
    // and 65 stops; the 100000th node passes and the next one stops. Text nodes draw on the same
    // count.
    bool countElement (int depth)
    {
        if (depth > maxXmlNestingDepth)
            return stop (XmlReadProblem::tooDeep);
        if (++elements > maxXmlElements)
            return stop (XmlReadProblem::tooManyElements);
        return true;
    }

    Node readStartTag (int depth, bool& hasContent)
    {
        if (!countElement (depth))
            return {};

        ++pos; // '<'
        auto tag = readName();
        if (tag.empty())
        {
            // White space or a comment between '<' and the name is accepted.
            skipSpaceAndComments();
            tag = readName();
            if (tag.empty())
                return fail (XmlReadProblem::malformed);
        }
        if (!isXmlName (tag))
            return fail (XmlReadProblem::malformed);

        auto element = builder.element (tag);
        // Holds the indices of this element only, whereas attributeNames grows over the whole
        // document.
        elementAttributes.clear();

        for (;;)
        {
            skipSpaceAndComments();
            if (problem != XmlReadProblem::none || atEnd())
                return fail (XmlReadProblem::malformed);

            if (text[pos] == '/' && next (1) == '>')
            {
                pos += 2;
                hasContent = false;
                return element;
            }
            if (text[pos] == '>')
            {
                ++pos;
                hasContent = true;
                return element;
            }

            const auto name = readName();
            if (name.empty())
                return fail (XmlReadProblem::malformed);
            skipSpaceAndComments();
            if (atEnd() || text[pos] != '=')
                return fail (XmlReadProblem::malformed);
            ++pos;
            skipSpaceAndComments();
            if (atEnd() || (text[pos] != '"' && text[pos] != '\''))
                return fail (XmlReadProblem::malformed);

            // The result sits in the member value, which the next quoted value or text run
            // overwrites. The builder gets it as a view that is good for that call only.
            if (!readQuoted())
                return {};

            auto known = attributeNames.find (name);
            if (known == attributeNames.end())
            {
                // A name is checked only when first met. The table holds nothing but names that
                // passed, so a repeated one costs just the lookup.
                if (!isXmlName (name))
                    return fail (XmlReadProblem::malformed);
                // Tested before the insertion: 64 different names fit, the 65th ends the reading.
                // The size before insertion is also the new name's index, so the first gets 0.
                if ((int)attributeNames.size() >= maxXmlAttributeNames)
                    return fail (XmlReadProblem::tooManyAttributeNames);
                known = attributeNames.emplace (name, (int)attributeNames.size()).first;
            }
            const int nameIndex = known->second;
            // Of a repeated attribute the first counts, as with the framework's parser.
            if (std::find (elementAttributes.begin(), elementAttributes.end(), nameIndex) ==
                elementAttributes.end())
            {
                elementAttributes.push_back (nameIndex);
                builder.attribute (element, nameIndex, name, value);
            }
        }
    }

    // Reads the quoted value at pos into value.
    bool readQuoted()
    {
        const char quote = text[pos++];
        value.clear();
        for (;;)
        {
            // Copies whole runs up to the closing quote or the next '&'. For a&lt;b it appends a,
            // then the decoded character, then b. The other kind of quote is plain content, and
            // line ends stay as they are, unlike in readText.
            const auto end =
                text.find_first_of (quote == '"' ? std::string_view ("\"&") : std::string_view ("'&"), pos);
            if (end == std::string_view::npos)
                return stop (XmlReadProblem::malformed);
            value.append (text.substr (pos, end - pos));
            pos = end;
            if (text[pos] == quote)
            {
                ++pos;
                return true;
            }
            if (!readEntity (value))
                return false;
        }
    }

    // At '&': appends what the entity stands for.
    bool readEntity (std::string& out)
    {
        ++pos;
        const auto rest = text.substr (pos);
        struct Named
        {
            std::string_view name;
            char c;
        };
        for (auto& e : { Named{ "amp;", '&' }, Named{ "quot;", '"' }, Named{ "apos;", '\'' },
                         Named{ "lt;", '<' }, Named{ "gt;", '>' } })
        {
            // The names include their semicolon, so a longer name that merely begins with "amp"
            // does not match.
            if (startsWithIgnoringCase (rest, e.name))
            {
                pos += e.name.size();
                out += e.c;
                return true;
            }
        }

        if (next (0) == '#')
        {
            ++pos;
            const bool hex = next (0) == 'x' || next (0) == 'X';
            if (hex)
                ++pos;
            juce::uint64 code = 0;
            int digits = 0;
            for (; !atEnd() && text[pos] != ';'; ++pos, ++digits)
            {
                const auto d = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar)text[pos]);
                // Leading zeros count as digits too. Eight hexadecimal or twelve decimal digits
                // fit well into 64 bits, so code cannot wrap round before its range is tested
                // below.
                if (d < 0 || (!hex && d > 9) || digits >= (hex ? 8 : 12))
                    return stop (XmlReadProblem::malformed);
                // For xFC, code is 15 after the first digit and 15 * 16 + 12 = 252 after the
                // second.
                code = code * (hex ? 16u : 10u) + (juce::uint64)d;
            }
            // Surrogate halves have no valid UTF-8 form, and a zero would end the string early
            // where it is read as a C string.
            if (atEnd() || digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return stop (XmlReadProblem::malformed);
            ++pos;
            appendCodePoint (out, (juce::uint32)code);
            return true;
        }

        // Unknown names stand for themselves (no document type defines any).
        const auto semicolon = text.find (';', pos);
        // An '&' needs a semicolon somewhere after it. "&nbsp;" adds the four letters nbsp,
        // without the '&' and the semicolon.
        if (semicolon == std::string_view::npos)
            return stop (XmlReadProblem::malformed);
        out.append (text.substr (pos, semicolon - pos));
        pos = semicolon + 1;
        return true;
    }

    // A run of character data into value, line ends as single '\n'. used tells whether it
    // holds more than white space (such runs are dropped).
    bool readText (bool& used)
    {
        value.clear();
        used = false;
        for (;;)
        {
            // Some element is still open while text is read, so the input may not end here.
            if (atEnd())
                return stop (XmlReadProblem::malformed);

            const char c = text[pos];
            if (c == '<')
            {
                // Skipped here as before the text, or the caller would step back over them forever.
                const bool comment = text.substr (pos, 4) == "<!--";
                if (!comment && next (1) != '?')
                    return true;
                const auto end = text.find (comment ? "-->" : "?>", pos + (comment ? 4 : 2));
                if (end == std::string_view::npos)
                    return stop (XmlReadProblem::malformed);
                // A comment does not split the text: ab, a comment and cd give the single value
                // abcd.
                pos = end + (comment ? 3 : 2);
                continue;
            }
            if (c == '&')
            {
                const auto before = value.size();
                if (!readEntity (value))
                    return false;
                // Looks only at what the entity added, so a run made of nothing but &#32; still
                // counts as blank.
                for (auto i = before; i < value.size(); ++i)
                    used = used || !isSpace (value[i]);
                continue;
            }
            if (c == '\r')
            {
                // Of a pair "\r\n" the first character is dropped and the next turn adds the
                // second; a lone '\r' becomes '\n'. One written as a character reference comes
                // through readEntity and is kept.
                if (next (1) != '\n')
                    value += '\n';
                ++pos;
                continue;
            }
            used = used || !isSpace (c);
            value += c;
            ++pos;
        }
    }

    Node makeTextElement (std::string_view content)
    {
        // Text counts towards the element limit but not towards the depth, hence no call of
        // countElement.
        if (++elements > maxXmlElements)
            return fail (XmlReadProblem::tooManyElements);
        return builder.text (content);
    }

    std::string_view text;
    Builder& builder;
    size_t pos = 0;
    int elements = 0;
    std::string value;
    // Distinct attribute names in order of first use, and those of the element being read.
    std::unordered_map<std::string_view, int> attributeNames;
    std::vector<int> elementAttributes;
    // Set only when the root closes itself; other roots are returned from the stack.
    Node finishedRoot;
};

SettingsFileContents withStatus (SettingsFileContents::Status status)
{
    SettingsFileContents c;
    c.status = status;
    return c;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseXmlBounded (const juce::String& text, XmlReadProblem* problem)
{
    // The view borrows the bytes of text, which the caller keeps alive for the length of the call.
    return parseXmlBoundedUtf8 (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()), problem);
}

std::unique_ptr<juce::XmlElement> parseXmlBoundedUtf8 (std::string_view utf8, XmlReadProblem* problem)
{
    TreeBuilder builder;
    BoundedXmlReader<TreeBuilder> reader (utf8, builder);
    auto result = reader.read();
    // Makes sure that a null result never goes out with the problem none, so callers may test
    // either one.
    if (result == nullptr && reader.problem == XmlReadProblem::none)
        reader.problem = XmlReadProblem::malformed;
    if (problem != nullptr)
        *problem = reader.problem;
    return result;
}

std::optional<FlatXml> parseFlatXmlBoundedUtf8 (std::string_view utf8, XmlReadProblem* problem)
{
    FlatBuilder builder (utf8.size());
    BoundedXmlReader<FlatBuilder> reader (utf8, builder);
    const auto root = reader.read();
    if (!root && reader.problem == XmlReadProblem::none)
        reader.problem = XmlReadProblem::malformed;
    if (problem != nullptr)
        *problem = reader.problem;
    if (!root)
        return std::nullopt;
    return std::move (builder.doc);
}

SettingsFileContents readSettingsText (const juce::String& text)
{
    using Status = SettingsFileContents::Status;

    // Tested before parsing, so a text over the limit builds no tree.
    if ((juce::int64)text.getNumBytesAsUTF8() > maxSettingsFileBytes)
        return withStatus (Status::tooLarge);

    XmlReadProblem problem = XmlReadProblem::none;
    auto root = parseXmlBounded (text, &problem);
    if (problem == XmlReadProblem::tooDeep)
        return withStatus (Status::tooDeep);
    if (problem == XmlReadProblem::tooManyElements)
        return withStatus (Status::tooManyElements);
    // Malformed text and too many attribute names both arrive here as a null root; only the two
    // limits above have a status of their own.
    if (root == nullptr || !root->hasTagName ("PROPERTIES"))
        return withStatus (Status::unreadable);

    SettingsFileContents contents;
    contents.status = Status::ok;
    int keys = 0;
    const auto oneLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();

    for (auto* e : root->getChildWithTagNameIterator ("VALUE"))
    {
        // Counted before the name is looked at, so nameless and repeated entries use up the limit
        // too. The entry after the 10000th discards everything collected so far, as withStatus
        // starts from an empty result.
        if (++keys > maxSettingsKeys)
            return withStatus (Status::tooManyKeys);

        const auto name = e->getStringAttribute ("name");
        if (name.isEmpty())
            continue;
        // A child takes precedence over the val attribute, and only the first child is used.
        auto* child = e->getFirstChildElement();
        if (child != nullptr)
        {
            // Mixed content has no status of its own and is reported as tooDeep.
            if (singleLineWriterFails (*child))
                return withStatus (Status::tooDeep);
            contents.values[name] = child->toString (oneLine);
            continue;
        }
        // The framework's own save hands every value to its XML parser, whose stack a value
        // nesting far deeper than the file may would overflow: such a file is not used.
        auto value = e->getStringAttribute ("val");
        // A nesting of INT_MAX selects tooCostly; any other value found unsafe is reported as too
        // deep.
        if (unsafeXmlValue (value))
            return withStatus (kelvo::xmlParserNesting (value.toRawUTF8()) == INT_MAX ? Status::tooCostly
                                                                                      : Status::tooDeep);
        contents.values[name] = std::move (value);
    }
    return contents;
}

SettingsFileContents readSettingsFile (const juce::File& file)
{
    using Status = SettingsFileContents::Status;

    auto problem = kelvo::FileReadProblem::none;
    const auto text = kelvo::readRegularTextFile (file, maxSettingsFileBytes, &problem);
    // Every problem returns from the switch, so text is dereferenced below only after a successful
    // read.
    switch (problem)
    {
    case kelvo::FileReadProblem::none:
        break;
    case kelvo::FileReadProblem::missing:
        return withStatus (Status::missing);
    case kelvo::FileReadProblem::tooLarge:
        return withStatus (Status::tooLarge);
    case kelvo::FileReadProblem::notRegular:
    case kelvo::FileReadProblem::unreadable:
        return withStatus (Status::unreadable);
    }
    // The parser would call an empty text malformed, and unreadable is not usable(). As missing it
    // is.
    if (text->isEmpty())
        return withStatus (Status::missing);
    return readSettingsText (*text);
}

juce::String describeSettingsStatus (SettingsFileContents::Status status)
{
    using Status = SettingsFileContents::Status;
    switch (status)
    {
    // The limit of 4 * 1024 * 1024 bytes divided by 1024 * 1024 is shown as 4 MB.
    case Status::tooLarge:
        return juce::String::fromUTF8 ("größer als ") + juce::String (maxSettingsFileBytes / (1024 * 1024)) +
               " MB";
    case Status::tooManyKeys:
        return "mehr als " + juce::String (maxSettingsKeys) + " Schlüssel";
    case Status::tooDeep:
        return "tiefer als " + juce::String (maxXmlNestingDepth) + " Ebenen verschachtelt";
    case Status::tooManyElements:
        return "mehr als " + juce::String (maxXmlElements) + " Elemente";
    case Status::tooCostly:
        return juce::String::fromUTF8 ("zu aufwendig f\xc3\xbcr den XML-Leser");
    case Status::unreadable:
        return "nicht lesbar";
    // Both count as usable, so there is nothing to explain and the text is empty.
    case Status::missing:
    case Status::ok:
        break;
    }
    return {};
}
} // namespace settings
