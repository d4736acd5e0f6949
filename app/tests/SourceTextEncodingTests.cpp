// The sources' German and symbol texts are UTF-8, and juce::String reads a plain char pointer as
// ASCII: "Übergang" handed over as it stands shows up as "Ãœbergang". This scans every string
// literal of the sources for one with non-ASCII bytes that becomes a juce::String that way: the
// argument of a call that takes a juce::String (the logger, the constructor, the usual
// component setters, the tests' log counts), the initialiser of a juce::String or of a StringArray's element,
// or the left operand of a "+" with a juce::String. A literal read through fromUTF8, CharPointer_UTF8, tr or
// trCount, or appended to a juce::String (which reads UTF-8), is fine.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <regex>
#include <string>
#include <vector>

namespace
{
struct Literal
{
    size_t start = 0; // the prefix, or the opening quote
    size_t end = 0;   // past the closing quote
    std::string prefix;
    std::string body; // as written, escapes unresolved
};

bool isWordChar (char c)
{
    return std::isalnum ((unsigned char)c) != 0 || c == '_';
}

// Every string literal outside comments and character literals, adjacent ones joined.
std::vector<Literal> literalsOf (const std::string& src)
{
    std::vector<Literal> found;
    const size_t n = src.size();
    size_t i = 0;
    while (i < n)
    {
        if (src.compare (i, 2, "//") == 0)
        {
            const auto e = src.find ('\n', i);
            i = e == std::string::npos ? n : e;
            continue;
        }
        if (src.compare (i, 2, "/*") == 0)
        {
            const auto e = src.find ("*/", i + 2);
            i = e == std::string::npos ? n : e + 2;
            continue;
        }
        if (src[i] == '\'')
        {
            // A digit separator (1'000) is no character literal.
            if (i > 0 && std::isalnum ((unsigned char)src[i - 1]) && std::isdigit ((unsigned char)src[i - 1]))
            {
                ++i;
                continue;
            }
            size_t j = i + 1;
            while (j < n && src[j] != '\'')
                j += src[j] == '\\' ? 2 : 1;
            i = j + 1;
            continue;
        }
        if (src[i] != '"')
        {
            ++i;
            continue;
        }
        size_t k = i;
        while (k > 0 && isWordChar (src[k - 1]))
            --k;
        Literal lit;
        lit.start = k;
        lit.prefix = src.substr (k, i - k);
        if (!lit.prefix.empty() && lit.prefix.back() == 'R')
        {
            const auto open = src.find ('(', i);
            const auto delimiter = ")" + src.substr (i + 1, open - i - 1) + "\"";
            const auto close = src.find (delimiter, open);
            lit.body = src.substr (open + 1, close - open - 1);
            lit.end = close + delimiter.size();
        }
        else
        {
            size_t j = i + 1;
            while (j < n && src[j] != '"')
                j += src[j] == '\\' ? 2 : 1;
            lit.body = src.substr (i + 1, j - i - 1);
            lit.end = j + 1;
        }
        i = lit.end;
        // "a" "b" is one literal.
        if (!found.empty() && src.find_first_not_of (" \t\r\n\\", found.back().end) == lit.start)
        {
            found.back().body += lit.body;
            found.back().end = lit.end;
            continue;
        }
        found.push_back (std::move (lit));
    }
    return found;
}

bool hasNonAscii (const std::string& body)
{
    for (size_t i = 0; i < body.size(); ++i)
    {
        const auto c = (unsigned char)body[i];
        if (c > 127)
            return true;
        if (c != '\\' || i + 1 >= body.size())
            continue;
        const char e = body[i + 1];
        if (e == 'u' || e == 'U')
            return true;
        if (e == 'x')
        {
            size_t j = i + 2;
            while (j < body.size() && std::isxdigit ((unsigned char)body[j]))
                ++j;
            if (j > i + 2 && std::stoul (body.substr (i + 2, j - i - 2), nullptr, 16) > 127)
                return true;
        }
        else if (e >= '0' && e <= '7')
        {
            size_t j = i + 1;
            while (j < body.size() && j < i + 4 && body[j] >= '0' && body[j] <= '7')
                ++j;
            if (std::stoul (body.substr (i + 1, j - i - 1), nullptr, 8) > 127)
                return true;
        }
        ++i; // the escaped character
    }
    return false;
}

// Why a literal becomes a juce::String read as ASCII; empty when it does not.
std::string asciiConversionOf (const std::string& src, const Literal& lit)
{
    // A user-defined literal (the tests' "..."_u) reads its bytes itself.
    if (lit.end < src.size() && src[lit.end] == '_')
        return {};
    // Wide literals are read as what they are.
    if (lit.prefix == "L" || lit.prefix == "u" || lit.prefix == "U" || lit.prefix == "LR" ||
        lit.prefix == "uR" || lit.prefix == "UR")
        return {};
    auto before = src.substr (lit.start >= 240 ? lit.start - 240 : 0, std::min<size_t> (lit.start, 240));
    before = std::regex_replace (before, std::regex ("//[^\n]*"), "");
    before = before.substr (0, before.find_last_not_of (" \t\r\n\\") + 1);
    auto after = src.substr (lit.end, src.find (';', lit.end) - lit.end);
    after = after.substr (std::min (after.find_first_not_of (" \t\r\n\\"), after.size()));

    static const std::regex takesString (
        "(^|[^\\w])(writeToLog|String|var|setText|setButtonText|setTooltip|setName|setTitle|setHelpText|"
        "withTitle|withMessage|withButton|addItem|addSubMenu|addColouredItem|addTextEditor|addComboBox|"
        "addButton|setTextWhenNothingSelected|drawText|drawFittedText|setProperty|setDescription|fail|count)"
        "\\s*"
        "[({]$");
    static const std::regex stringVariable ("(^|[^\\w])(juce::)?String\\s*&?\\s+\\w+\\s*(=|\\{|\\()$");
    static const std::regex arrayElement ("StringArray\\s*\\w*\\s*\\(?\\{[^;{}]*[{,]$");
    static const std::regex appended ("(\\+|\\+=|<<)$");
    if (std::regex_search (before, takesString))
        return "the argument of a call that takes a juce::String";
    if (std::regex_search (before, stringVariable))
        return "the initialiser of a juce::String";
    if (std::regex_search (before, arrayElement))
        return "an element of a StringArray";
    // Bytes joined to a std::string stay bytes.
    const bool toStdString =
        after.find ("std::string") != std::string::npos || after.find ("toStdString") != std::string::npos;
    if (after.rfind ("+", 0) == 0 && after.rfind ("++", 0) != 0 && after.rfind ("+=", 0) != 0 &&
        !toStdString && !std::regex_search (before, appended) &&
        !std::regex_search (before, std::regex ("\\w$")))
        return "the left operand of a + (read as ASCII when the right one is a juce::String)";
    return {};
}

std::vector<juce::File> sourceFiles()
{
    const juce::File root (KELVO_SOURCE_DIR);
    std::vector<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*.cpp;*.h", juce::File::findFiles))
    {
        const auto path = entry.getFile().getRelativePathFrom (root);
        if (path.startsWith ("build") || path.startsWith (".git"))
            continue;
        files.push_back (entry.getFile());
    }
    return files;
}
} // namespace

TEST (SourceTextEncoding, TheScanFindsEveryWayALiteralIsReadAsAscii)
{
    struct Case
    {
        const char* code;
        bool readAsAscii;
    };
    // Written with escapes, so that this file holds no case itself.
    const Case cases[] = {
        { "juce::Logger::writeToLog (\"\\xc3\\x9c\");", true },
        { "juce::Logger::writeToLog (\n    \"[x] \"\n    \"\\xc3\\x9c\");", true },
        { "auto s = juce::String (\"\\u00dc\");", true },
        { "juce::String s = \"\\303\\234\";", true },
        { "label.setText (\"\\xc3\\x9c\", juce::dontSendNotification);", true },
        { "juce::StringArray list{ \"a\", \"\\xc3\\x9c\" };", true },
        { "f (\"\\xc3\\x9c\" + text);", true },
        { "EXPECT_EQ (log.count (\"\\xc3\\x9c\"), 1);", true },
        { "f (juce::String::fromUTF8 (\"\\xc3\\x9c\"));", false },
        { "f (juce::CharPointer_UTF8 (\"\\xc3\\x9c\"));", false },
        { "label.setText (tr (\"\\xc3\\x9c\"), juce::dontSendNotification);", false },
        { "f (text + \"\\xc3\\x9c\");", false },
        { "f (L\"\\xdc\");", false },
        { "juce::Logger::writeToLog (\"ASCII only\");", false },
        { "// juce::Logger::writeToLog (\"\\xc3\\x9c\");", false },
        { "const char* table[] = { \"\\xc3\\x9c\" };", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        const std::string src = c.code;
        bool ascii = false;
        for (const auto& lit : literalsOf (src))
            ascii = ascii || (hasNonAscii (lit.body) && !asciiConversionOf (src, lit).empty());
        EXPECT_EQ (ascii, c.readAsAscii);
    }
}

TEST (SourceTextEncoding, NoNonAsciiLiteralOfTheSourcesBecomesAStringReadAsAscii)
{
    const auto files = sourceFiles();
    ASSERT_GT (files.size(), 100u) << "the sources were not found at " << KELVO_SOURCE_DIR;
    int nonAscii = 0;
    for (const auto& file : files)
    {
        const auto src = file.loadFileAsString().toStdString();
        for (const auto& lit : literalsOf (src))
        {
            if (!hasNonAscii (lit.body))
                continue;
            ++nonAscii;
            if (const auto why = asciiConversionOf (src, lit); !why.empty())
            {
                const auto line = 1 + std::count (src.begin(), src.begin() + (std::ptrdiff_t)lit.start, '\n');
                ADD_FAILURE() << file.getRelativePathFrom (juce::File (KELVO_SOURCE_DIR)) << ":" << line
                              << ": " << why << ": \"" << lit.body.substr (0, 60) << "\"";
            }
        }
    }
    EXPECT_GT (nonAscii, 0) << "no non-ASCII literal found at all: the scan reads nothing";
}
