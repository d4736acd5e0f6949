// The bound on what a shader's macros expand to, checked before the driver compiles it.
#include "settings/EmbeddedResources.h"
#include "vfx/engine/repository/FactoryVisuals.h"
#include "vfx/engine/shader/FragmentAssembly.h"
#include "vfx/engine/shader/ShaderExpansion.h"

#include <gtest/gtest.h>

namespace
{
using vfx::isf::checkShaderExpansion;

// depth nested "#define" lines, each naming the one before fan times: fan^depth tokens.
juce::String objectBomb (int depth, int fan, bool used = true)
{
    juce::String text = "#define L0 x\n";
    for (int d = 1; d <= depth; ++d)
    {
        text << "#define L" << d;
        for (int k = 0; k < fan; ++k)
            text << " L" << (d - 1);
        text << "\n";
    }
    text << "void main() {\n";
    // Without this line the definitions stay but nothing expands them, which separates the cost of
    // defining a macro from the cost of using it.
    if (used)
        text << "    float v = L" << depth << ";\n";
    text << "}\n";
    return text;
}

// Builds the calls from the inside out: depth 2 gives F(F(1.0)). With a body that repeats its
// parameter four times, each layer multiplies the tokens by four, so 6 layers make 4,096 and 12
// make 16,777,216.
juce::String nestedCalls (const char* name, int depth)
{
    juce::String call = "1.0";
    for (int d = 0; d < depth; ++d)
        call = juce::String (name) + "(" + call + ")";
    return "float v = " + call + ";\n";
}
} // namespace

TEST (ShaderExpansion, MacroBombsAreRefusedAndRealShadersPass)
{
    struct Case
    {
        const char* what;
        juce::String source;
        bool refused;
        int line; // where the limit is passed; 0: not checked
    };
    const Case cases[] = {
        // The 1.3 KB file that held the compiler for a minute and took 12 GB.
        { "ten levels of ten", objectBomb (10, 10), true, 13 },
        { "five levels of ten: 100,000 tokens", objectBomb (5, 10), false, 0 },
        { "ten levels of ten, never used", objectBomb (10, 10, false), false, 0 },
        { "a function-like macro nested in its own argument",
          "#define F(x) x x x x\n" + nestedCalls ("F", 12), true, 2 },
        { "the same nested six times: 4,096 tokens", "#define F(x) x x x x\n" + nestedCalls ("F", 6), false,
          0 },
        { "a macro of a macro of its parameter: 19,683 tokens",
          "#define A(x) x x x\n#define B(x) A(A(A(x)))\n#define C(x) B(B(B(x)))\nfloat v = C(1.0);\n", false,
          0 },
        { "one level more",
          "#define A(x) x x x\n#define B(x) A(A(A(x)))\n#define C(x) B(B(B(x)))\n"
          "#define D(x) C(C(C(x)))\nfloat v = D(1.0);\n",
          true, 5 },
        { "an alias whose arguments follow it", "#define F(x) x x x x\n#define G F\n" + nestedCalls ("G", 12),
          true, 3 },
        { "stringified and pasted parameters",
          "#define S(x) #x\n#define P(a, b) a ## b\nfloat P(v, 1) = 1.0; // S(x)\n", false, 0 },
        { "self and mutual references stop as the preprocessor stops",
          "#define A A B\n#define B A B\nfloat v = A + B;\n", false, 0 },
        { "a bomb hidden behind a comment and a continued line",
          "/* start */ #define Z0 x\n#define Z1 Z0 Z0 Z0 Z0 Z0 Z0 Z0 Z0 Z0 Z0\n#define Z2 Z1 Z1 Z1 Z1 Z1 Z1 "
          "Z1 Z1 Z1 Z1\n"
          "#define Z3 Z2 Z2 Z2 Z2 Z2 Z2 Z2 Z2 Z2 Z2\n#define Z4 Z3 Z3 Z3 Z3 Z3 Z3 Z3 Z3 Z3 Z3\n"
          "#define Z5 Z4 Z4 Z4 Z4 Z4 Z4 Z4 Z4 Z4 \\\n Z4\n#define Z6 Z5 Z5 Z5 Z5 Z5 Z5 Z5 Z5 Z5 Z5\n"
          "// #define Z6 x\nfloat v = Z6;\n",
          true, 10 },
        { "a condition expands its macros too", objectBomb (10, 10, false) + "#if L10\n#endif\n", true, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto problem = checkShaderExpansion (c.source);
        // A fatal assertion leaves the whole test, so the cases after the first wrong verdict do
        // not run.
        ASSERT_EQ (problem.has_value(), c.refused);
        if (problem && c.line > 0)
            EXPECT_EQ (problem->line, c.line);
        if (problem)
            EXPECT_TRUE (problem->message.isNotEmpty());
    }
}

TEST (ShaderExpansion, ChainsDeeperThanTheLimitAndOversizedSourcesAreRefused)
{
    // A chain of single macros grows nothing, but each level is one more frame of the check.
    juce::String chain = "#define M0 x\n";
    // Both checks below share this chain, eight levels deeper than the limit. What decides is how
    // deep the macro in use reaches, not how many levels are defined.
    for (int d = 1; d <= vfx::isf::maxMacroNesting + 8; ++d)
        chain << "#define M" << d << " M" << (d - 1) << "\n";
    EXPECT_TRUE (
        checkShaderExpansion (chain + "float v = M" + juce::String (vfx::isf::maxMacroNesting + 8) + ";\n"));
    EXPECT_FALSE (
        checkShaderExpansion (chain + "float v = M" + juce::String (vfx::isf::maxMacroNesting / 2) + ";\n"));

    juce::String many;
    // The inclusive bound writes one definition more than the limit. None is used, so their number
    // alone must cause the refusal.
    for (int i = 0; i <= vfx::isf::maxMacroDefinitions; ++i)
        many << "#define D" << i << " 1\n";
    EXPECT_TRUE (checkShaderExpansion (many));

    // The repeated line is 15 bytes long. The division rounds down, so one more repeat is needed
    // to pass the limit: a limit of 1000 would give 67 lines, or 1005 bytes.
    const auto big =
        juce::String::repeatedString ("float a = 1.0;\n", vfx::isf::maxShaderSourceBytes / 15 + 1);
    EXPECT_TRUE (checkShaderExpansion (big));
}

TEST (ShaderExpansion, EveryVisualTheProgramCarriesPasses)
{
    std::vector<std::pair<juce::String, juce::String>> sources;
    for (const auto& v : vfx::builtInVisualSources())
        sources.emplace_back (v.name, v.source);
    int bytes = 0;
    const char* data = findEmbeddedResource ("bundled_visuals_json", bytes);
    const auto resource = juce::JSON::parse (juce::String::fromUTF8 (data, bytes));
    if (const auto* list = resource.getArray())
        for (const auto& element : *list)
            sources.emplace_back (element["folder"].toString(), element["fs"].toString());
    // Without this floor, an empty list would let the loop below pass with nothing checked.
    ASSERT_GE (sources.size(), 10u);
    for (const auto& [name, source] : sources)
    {
        SCOPED_TRACE (name);
        const auto metadata = vfx::isf::parseMetadata (source);
        ASSERT_TRUE (metadata.ok) << metadata.error;
        // The check gets the assembled fragment source, not the file's own text, so macros added
        // during assembly count too.
        EXPECT_FALSE (checkShaderExpansion (vfx::isf::buildFragmentSource (metadata)));
    }
}
