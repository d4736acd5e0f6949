/*
 * Reads driver logs with one regular expression per location format. Records leave parseCompileLog
 * with lines of the assembled shader, and offsetDiagnostics moves them to the user's source.
 * messageAtUserLine prints whatever line the record holds, so it belongs after that move.
 */
#include "vfx/editors/ShaderDiagnostics.h"

#include <regex>
#include <string>

namespace vfx
{
namespace
{
struct LogPatterns
{
    // 0(12) : error ...
    std::regex parenLine{ R"(^\s*\d+\((\d+)\)\s*:\s*(error|warning))" };
    // 0:7(14): warning ...  (Mesa)
    std::regex lineColumn{ R"(^\s*\d+:(\d+)\((\d+)\)\s*:\s*(error|warning)?)" };
    // ERROR: 0:33: ...
    std::regex capitalKind{ R"((?:ERROR|WARNING)\s*:\s*\d+:(\d+):)" };
    // The same three locations, as text to be replaced by the user's line.
    std::regex parenLocation{ R"(^\s*\d+\(\d+\)(?=\s*:\s*(?:error|warning)))" };
    // The kind is not required after the colon, because lineColumn accepts lines without one too.
    std::regex lineColumnLocation{ R"(^\s*\d+:\d+\(\d+\)(?=\s*:))" };
    std::regex capitalLocation{ R"(((?:ERROR|WARNING)\s*:\s*)\d+:\d+(?=:))" };
};

const LogPatterns& patterns()
{
    // Built once at first use, as compiling the expressions is costly; the language makes other
    // threads wait for that, and afterwards they are only read.
    static const LogPatterns p;
    return p;
}

int toInt (const std::ssub_match& m)
{
    // The capture is all digits; a number too long for an int saturates instead of throwing.
    const auto s = m.str();
    long long v = 0;
    for (char c : s)
    {
        // v is at most the largest int before each step, so ten times that plus a digit still fits
        // a long long.
        v = v * 10 + (c - '0');
        if (v > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
    }
    return (int)v;
}

bool equalsIgnoringCase (const std::ssub_match& m, const char* word)
{
    return juce::String (m.str()).equalsIgnoreCase (word);
}
} // namespace

std::vector<ShaderDiagnostic> parseCompileLog (const juce::String& log)
{
    const auto& p = patterns();
    std::vector<ShaderDiagnostic> out;

    juce::StringArray lines;
    lines.addLines (log); // \n, \r and \r\n all end a line

    for (const auto& raw : lines)
    {
        const auto trimmed = raw.trim();
        if (trimmed.isEmpty())
            continue;

        ShaderDiagnostic d;
        d.message = trimmed;
        // A first guess from the whole line, as records start out as errors. It stands where the
        // matched format captures no kind, as with a lineColumn match that has no word after the
        // colon.
        if (trimmed.containsIgnoreCase ("warning"))
            d.isError = trimmed.containsIgnoreCase ("error");

        // Only the text to be matched is cut; the message keeps the full line.
        const std::string text = trimmed.substring (0, maxMatchedLogLineLength).toStdString();
        std::smatch m;
        if (std::regex_search (text, m, p.parenLine))
        {
            d.line = toInt (m[1]);
            d.isError = equalsIgnoringCase (m[2], "error");
        }
        else if (std::regex_search (text, m, p.lineColumn))
        {
            d.line = toInt (m[1]);
            d.column = toInt (m[2]);
            if (m[3].matched)
                d.isError = equalsIgnoringCase (m[3], "error");
        }
        else if (std::regex_search (text, m, p.capitalKind))
        {
            d.line = toInt (m[1]);
            d.isError = trimmed.containsIgnoreCase ("error");
        }
        else
        {
            // A line without a known location, such as a closing count of errors, gives no record.
            continue;
        }
        out.push_back (std::move (d));
    }
    return out;
}

juce::String messageAtUserLine (const ShaderDiagnostic& diagnostic)
{
    const auto& p = patterns();
    const auto full = diagnostic.message.toStdString();
    const auto head = full.substr (0, (size_t)maxMatchedLogLineLength);
    const auto at = juce::String (diagnostic.line) +
                    (diagnostic.column > 0 ? ":" + juce::String (diagnostic.column) : juce::String());
    std::smatch m;
    size_t from = 0, length = 0;
    if (std::regex_search (head, m, p.parenLocation) || std::regex_search (head, m, p.lineColumnLocation))
    {
        from = (size_t)m.position (0);
        length = (size_t)m.length (0);
    }
    else if (std::regex_search (head, m, p.capitalLocation))
    {
        // The first group is the kind with its colon, which must stay: in "ERROR: 0:33: x" it
        // takes 7 of the 11 matched characters, so only "0:33" is replaced.
        from = (size_t)(m.position (0) + m.length (1));
        length = (size_t)(m.length (0) - m.length (1));
    }
    else
    {
        return diagnostic.message;
    }
    // The position was found in head but holds for full as well, since head is its beginning;
    // cutting full keeps the tail of a long message.
    return juce::String::fromUTF8 (full.substr (0, from).c_str()) + at +
           juce::String::fromUTF8 (full.substr (from + length).c_str());
}

std::vector<ShaderDiagnostic> offsetDiagnostics (const std::vector<ShaderDiagnostic>& diagnostics,
                                                 int lineOffset, int firstLine)
{
    std::vector<ShaderDiagnostic> out;
    out.reserve (diagnostics.size());
    for (auto d : diagnostics)
    {
        const long long moved = (long long)d.line + firstLine - lineOffset;
        d.line = (int)juce::jlimit<long long> (firstLine, std::numeric_limits<int>::max(), moved);
        out.push_back (std::move (d));
    }
    return out;
}

std::vector<ShaderDiagnostic> withUnsupportedNotes (const std::vector<ShaderDiagnostic>& diagnostics,
                                                    const std::vector<isf::UnsupportedFeature>& features)
{
    std::vector<ShaderDiagnostic> list;
    for (const auto& f : features)
        list.push_back ({ f.line, 1, f.text, false });
    list.insert (list.end(), diagnostics.begin(), diagnostics.end());
    return list;
}
} // namespace vfx
