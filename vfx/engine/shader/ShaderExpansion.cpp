/*
 * Bounds the token count of a shader's preprocessed text by arithmetic on sizes.
 * checkShaderExpansion turns away an oversized source; a fresh Checker then blanks comments,
 * collects the macro definitions and gathers the remaining code as one token list. That list is
 * sized after the last line has been read, so a definition counts wherever it stands in the
 * source. evaluate, formOf and invoke call one another: the first walks tokens, the second sizes
 * and caches a macro, the third adds a call with its arguments. Tokens and map keys are views into
 * the Checker's storage string.
 */
#include "vfx/engine/shader/ShaderExpansion.h"

#include "settings/Localisation.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vfx::isf
{
namespace
{
// Sizes saturate here, far above every limit, so that no product overflows.
constexpr double saturated = 1.0e18;

// The detail goes to the log alone; the caller gets the line and the general, translated message.
std::optional<ExpansionProblem> refuse (int line, const juce::String& detail)
{
    juce::Logger::writeToLog (juce::String::fromUTF8 ("VFX: Shader nicht kompiliert, Zeile ") +
                              juce::String (line) + ": " + detail);
    return ExpansionProblem{ line,
                             Localisation::instance().translate (juce::String::fromUTF8 (
                                 "Der Shader ist für den Compiler zu groß (Quelltext oder Makro-Erweiterung "
                                 "über der Grenze) und wird nicht kompiliert.")) };
}

struct Token
{
    // Points into Checker::storage, so a token must not outlive the Checker or a change to that
    // string.
    std::string_view text;
    bool identifier = false;
    int line = 0;
};

struct Macro
{
    // Kept apart from params because a macro defined as "F()" has no parameters and still needs
    // parentheses to expand.
    bool functionLike = false;
    std::vector<std::string_view> params;
    std::vector<Token> body;
};

// A size bound: c tokens plus m[k] times the size of the k-th argument.
struct Form
{
    // "SQ(x) x*x" gives c = 1 for the star and m[0] = 2 for the two uses, so SQ(a+b) is sized 1 +
    // 2 * 3 = 7.
    double c = 0.0;
    std::vector<double> m;
};

// Two values at the cap multiply to 1e36, far inside a double's range, before the result is cut
// back here.
double bounded (double v)
{
    return std::min (v, saturated);
}

bool isIdentifierStart (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isIdentifierPart (char c)
{
    return isIdentifierStart (c) || (c >= '0' && c <= '9');
}

bool isBlank (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The source with comments blanked and continued lines joined; line ends stay where they were,
// so that line numbers keep their meaning.
std::string withoutCommentsAndContinuations (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    int pendingNewlines = 0; // of joined lines, put back after the logical line
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\n')
        {
            ++pendingNewlines;
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/')
        {
            while (i < text.size() && text[i] != '\n')
                ++i;
            // Steps back so that the loop's increment lands on the line end, which the branch
            // below must see to write it out.
            --i;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*')
        {
            i += 2;
            out += ' ';
            while (i < text.size() && !(text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/'))
            {
                if (text[i] == '\n')
                    ++pendingNewlines;
                ++i;
            }
            ++i;
            continue;
        }
        if (c == '\n')
        {
            // A #define spread over three lines leaves here as one line and two empty ones, so the
            // code after it keeps its number.
            out.append ((size_t)pendingNewlines + 1, '\n');
            pendingNewlines = 0;
            continue;
        }
        out += c;
    }
    return out;
}

// Appends to out without clearing it. Longer operators are split, "<=" into two tokens and "1e-5"
// into three, which raises the count and never lowers it. "##" stays whole so that its second half
// is not taken for the stringifying "#".
void tokenise (std::string_view line, int lineNumber, std::vector<Token>& out)
{
    size_t i = 0;
    while (i < line.size())
    {
        const char c = line[i];
        if (isBlank (c))
        {
            ++i;
            continue;
        }
        size_t end = i + 1;
        bool identifier = false;
        if (isIdentifierStart (c))
        {
            while (end < line.size() && isIdentifierPart (line[end]))
                ++end;
            identifier = true;
        }
        else if (c >= '0' && c <= '9')
        {
            // Letters and dots belong to the number, so 0x1F and 1.0f are one token each and their
            // letters are not looked up as macro names.
            while (end < line.size() && (isIdentifierPart (line[end]) || line[end] == '.'))
                ++end;
        }
        else if (c == '#' && end < line.size() && line[end] == '#')
        {
            ++end;
        }
        out.push_back ({ line.substr (i, end - i), identifier, lineNumber });
        i = end;
    }
}

// Good for one run: the token list, the macros and the cached sizes are filled but not reset.
class Checker
{
public:
    struct TooDeep
    {
    };

    std::optional<ExpansionProblem> run (const std::string& source)
    {
        const auto text = withoutCommentsAndContinuations (source);
        // The views taken below point into this member, not into the local string; it must not
        // change from here on.
        storage = text;
        std::string_view all (storage);
        int lineNumber = 0;
        size_t start = 0;
        int definitions = 0;
        // An empty last line still gets its turn; once no line end is left, start becomes size + 1
        // and the loop stops.
        while (start <= all.size())
        {
            ++lineNumber;
            auto end = all.find ('\n', start);
            if (end == std::string_view::npos)
                end = all.size();
            auto line = all.substr (start, end - start);
            start = end + 1;

            size_t p = 0;
            while (p < line.size() && isBlank (line[p]))
                ++p;
            // Directives are not code: a #define is stored, the condition of #if and #elif is
            // counted, and others such as #version add nothing. #undef is not followed either, so
            // a definition stays in force, which keeps the result an upper bound.
            if (p < line.size() && line[p] == '#')
            {
                std::vector<Token> tokens;
                tokenise (line.substr (p + 1), lineNumber, tokens);
                if (!tokens.empty() && tokens[0].text == "define")
                {
                    if (++definitions > maxMacroDefinitions)
                        return refuse (lineNumber,
                                       "mehr als " + juce::String (maxMacroDefinitions) + " Makros");
                    define (line.substr (p + 1), lineNumber);
                }
                else if (!tokens.empty() && (tokens[0].text == "if" || tokens[0].text == "elif"))
                {
                    // The condition is expanded too.
                    text_.insert (text_.end(), tokens.begin() + 1, tokens.end());
                }
                continue;
            }
            tokenise (line, lineNumber, text_);
        }

        try
        {
            int overLine = 0;
            // There are no parameters at the top level, so c alone is the answer.
            const auto total = evaluate (text_, 0, text_.size(), {}, 0, &overLine);
            if (total.c > maxExpandedTokens)
                return refuse (overLine, "mehr als " + juce::String ((juce::int64)maxExpandedTokens) +
                                             juce::String::fromUTF8 (" Token nach dem Präprozessor"));
        }
        catch (const TooDeep&)
        {
            return refuse (deepLine,
                           "Makros tiefer als " + juce::String (maxMacroNesting) + " Ebenen verschachtelt");
        }
        return std::nullopt;
    }

private:
    std::string storage;
    std::vector<Token> text_;
    // A name keeps all its definitions, since either branch of a conditional may be the one that
    // applies.
    std::unordered_map<std::string_view, std::vector<Macro>> macros;
    // A macro used a thousand times is sized once; without this cache the work would grow with the
    // expansion instead of the source.
    std::unordered_map<std::string_view, Form> forms;
    std::unordered_set<std::string_view> inProgress;
    int deepLine = 0;

    // directive is the text after the "#". The caller has seen "define" as its first token, so the
    // search below finds it.
    void define (std::string_view directive, int lineNumber)
    {
        // "define NAME body" or "define NAME(a, b) body": a parameter list only when the
        // parenthesis follows the name at once.
        size_t p = directive.find ("define") + 6;
        while (p < directive.size() && isBlank (directive[p]))
            ++p;
        const auto nameStart = p;
        while (p < directive.size() && isIdentifierPart (directive[p]))
            ++p;
        if (p == nameStart)
            return;
        const auto name = directive.substr (nameStart, p - nameStart);
        Macro macro;
        if (p < directive.size() && directive[p] == '(')
        {
            macro.functionLike = true;
            const auto close = directive.find (')', p);
            if (close == std::string_view::npos)
                return;
            std::vector<Token> params;
            tokenise (directive.substr (p + 1, close - p - 1), lineNumber, params);
            for (const auto& t : params)
                if (t.identifier || t.text == "...")
                    macro.params.push_back (t.text);
            p = close + 1;
        }
        tokenise (directive.substr (p), lineNumber, macro.body);
        macros[name].push_back (std::move (macro));
    }

    bool isFunctionLike (std::string_view name) const
    {
        const auto found = macros.find (name);
        if (found == macros.end())
            return false;
        for (const auto& m : found->second)
            if (m.functionLike)
                return true;
        return false;
    }

    // The function-like macro an object-like one ends in, whose arguments may follow it.
    std::string_view tailFunction (std::string_view name) const
    {
        // Stops the walk when macros end in each other.
        std::unordered_set<std::string_view> seen;
        while (seen.insert (name).second)
        {
            const auto found = macros.find (name);
            if (found == macros.end())
                return {};
            std::string_view next;
            for (const auto& m : found->second)
                if (!m.functionLike && !m.body.empty() && m.body.back().identifier)
                    next = m.body.back().text;
            if (next.empty())
                return {};
            if (isFunctionLike (next))
                return next;
            name = next;
        }
        return {};
    }

    // name must be a key of macros; the callers look it up first.
    const Form& formOf (std::string_view name, int depth, int line)
    {
        static const Form oneToken{ 1.0, {} };
        if (const auto known = forms.find (name); known != forms.end())
            return known->second;
        if (inProgress.count (name) != 0)
            return oneToken; // a macro is not expanded inside itself
        if (depth > maxMacroNesting)
        {
            deepLine = line;
            throw TooDeep{};
        }
        inProgress.insert (name);
        Form result;
        for (const auto& m : macros.at (name))
        {
            const auto body = evaluate (m.body, 0, m.body.size(), m.params, depth + 1, nullptr);
            // Taking the larger value per coefficient covers each definition: 5 + x and 1 + 3x
            // combine to 5 + 3x.
            result.c = std::max (result.c, body.c);
            if (result.m.size() < body.m.size())
                result.m.resize (body.m.size(), 0.0);
            for (size_t k = 0; k < body.m.size(); ++k)
                result.m[k] = std::max (result.m[k], body.m[k]);
        }
        inProgress.erase (name);
        return forms[name] = std::move (result);
    }

    static int paramIndex (const std::vector<std::string_view>& params, std::string_view name)
    {
        for (size_t k = 0; k < params.size(); ++k)
            if (params[k] == name)
                return (int)k;
        return -1;
    }

    // Adds the invocation of the function-like macro whose "(" is at open; returns the index
    // after its ")".
    size_t invoke (std::string_view name, const std::vector<Token>& tokens, size_t open, size_t end,
                   const std::vector<std::string_view>& params, int depth, Form& into, double less)
    {
        const auto& f = formOf (name, depth, tokens[open].line);
        const Form fn = f; // the map may grow while the arguments are evaluated
        std::vector<Form> args;
        size_t i = open + 1, argStart = i;
        int nesting = 0;
        for (; i < end; ++i)
        {
            // Only round brackets nest, so "F(a, g(b, c))" has two arguments and the inner comma
            // stays in the second.
            const auto& t = tokens[i].text;
            if (t == "(")
                ++nesting;
            else if ((t == ")" && nesting == 0) || (t == "," && nesting == 0))
            {
                // params are those of the body holding the call, so a parameter passed on to
                // another macro is recorded in the argument's own m.
                args.push_back (evaluate (tokens, argStart, i, params, depth + 1, nullptr));
                argStart = i + 1;
                if (t == ")")
                    break;
            }
            else if (t == ")")
                --nesting;
        }
        if (i >= end && argStart < end)
            args.push_back (evaluate (tokens, argStart, end, params, depth + 1, nullptr));

        // less is 1 when an object-like macro supplied the name, because that macro's size already
        // counts the name as a token.
        into.c = bounded (into.c + std::max (0.0, fn.c - less));
        for (size_t k = 0; k < std::min (fn.m.size(), args.size()); ++k)
        {
            // Each use of a parameter repeats the whole argument. With "D0(x) x x" and "D1(x)
            // D0(x) D0(x)" the factor is 2, then 4; after twenty such levels one token has become
            // 1048576 and is over the limit.
            into.c = bounded (into.c + fn.m[k] * args[k].c);
            for (size_t j = 0; j < args[k].m.size() && j < into.m.size(); ++j)
                into.m[j] = bounded (into.m[j] + fn.m[k] * args[k].m[j]);
        }
        return std::min (i + 1, end);
    }

    Form evaluate (const std::vector<Token>& tokens, size_t begin, size_t end,
                   const std::vector<std::string_view>& params, int depth, int* overLine)
    {
        // Arguments add a level as well as bodies, so deeply nested calls end here before the
        // recursion can exhaust the stack.
        if (depth > maxMacroNesting)
        {
            deepLine = begin < tokens.size() ? tokens[begin].line : 0;
            throw TooDeep{};
        }
        Form form;
        form.m.assign (params.size(), 0.0);
        size_t i = begin;
        while (i < end)
        {
            const auto& t = tokens[i];
            const bool callFollows = i + 1 < end && tokens[i + 1].text == "(";
            if (t.text == "#" && i + 1 < end && paramIndex (params, tokens[i + 1].text) >= 0)
            {
                form.c += 1.0; // a stringified argument is one token
                i += 2;
            }
            else if (!t.identifier)
            {
                form.c += 1.0;
                ++i;
            }
            else if (const int k = paramIndex (params, t.text); k >= 0)
            {
                // Tested before the macro table: inside a body a parameter stands for its argument
                // even if a macro has the same name.
                form.m[(size_t)k] += 1.0;
                ++i;
            }
            else if (macros.count (t.text) == 0)
            {
                form.c += 1.0;
                ++i;
            }
            else if (isFunctionLike (t.text))
            {
                // Without a parenthesis after it, a function-like name is not expanded and stays
                // one token.
                if (callFollows)
                    i = invoke (t.text, tokens, i + 1, end, params, depth, form, 0.0);
                else
                {
                    form.c += 1.0;
                    ++i;
                }
            }
            else if (const auto tail = tailFunction (t.text); !tail.empty() && callFollows)
            {
                // The object-like macro ends in a function-like one that takes what follows.
                form.c = bounded (form.c + formOf (t.text, depth, t.line).c);
                // With "F(x) x+x" and "G 2 + F", G(a) is 3 for G, 1 - 1 for the plus in F and 2
                // for the uses of a: 5 tokens, as in "2 + a+a".
                i = invoke (tail, tokens, i + 1, end, params, depth, form, 1.0);
            }
            else
            {
                form.c = bounded (form.c + formOf (t.text, depth, t.line).c);
                ++i;
            }

            if (overLine != nullptr && form.c > maxExpandedTokens)
            {
                *overLine = t.line;
                // Stopping at the first excess reports the line of the code that caused it, not of
                // the macro's definition, and spares the rest.
                return form;
            }
        }
        return form;
    }
};
} // namespace

std::optional<ExpansionProblem> checkShaderExpansion (const juce::String& source)
{
    if ((int)source.getNumBytesAsUTF8() > maxShaderSourceBytes)
        return refuse (1, juce::String::fromUTF8 ("Quelltext größer als ") +
                              juce::String (maxShaderSourceBytes / 1024) + " KB");
    return Checker().run (source.toStdString());
}
} // namespace vfx::isf
