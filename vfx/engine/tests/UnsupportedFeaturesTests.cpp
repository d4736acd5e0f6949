// What a visual written for other ISF hosts uses and does not get here, found from its header,
// its code and its folder: each kind, the line it is named on, and the look-alikes that are not it.

#include "settings/Localisation.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/shader/UnsupportedFeatures.h"

#include <gtest/gtest.h>

using namespace vfx::isf;

namespace
{
// This and the four helpers below pass the expected wording through tr, so the comparison is made
// in translated text instead of fixed German.
juce::String ownVertexShader()
{
    return tr ("nutzt einen eigenen Vertex-Shader (.vs), der hier nicht verwendet wird");
}
juce::String importsImages()
{
    return tr ("importiert Bilder (IMPORTED), was nicht unterstützt wird");
}
juce::String usesDate()
{
    return tr ("nutzt DATE, das nicht unterstützt wird");
}
juce::String usesVvCoord()
{
    return tr ("nutzt vv_FragNormCoord, das nicht unterstützt wird");
}
juce::String usesImageRect()
{
    return tr ("nutzt Bildrechtecke (_imgRect), die nicht unterstützt werden");
}

// Puts the JSON into a leading comment and ends the line. A one-line header therefore moves the
// code after it down by one line.
juce::String header (const juce::String& json)
{
    return "/*" + json + "*/\n";
}

// text: line, one per feature found, in the order they are reported.
juce::StringArray found (const juce::String& source, bool vertexShader = false)
{
    juce::StringArray list;
    // Adding the line number to the text lets a single list comparison check wording, line, order
    // and the absence of extra findings.
    for (const auto& f : findUnsupportedFeatures (source, vertexShader))
        list.add (f.text + ": " + juce::String (f.line));
    return list;
}
} // namespace

TEST (UnsupportedFeatures, EachKindIsNamedOnTheLineItIsFirstUsed)
{
    struct Case
    {
        const char* name;
        juce::String source;
        bool vertexShader;
        juce::StringArray expected;
    };
    const auto body = [] (const juce::String& line) { return "void main() {\n" + line + "\n}\n"; };
    const Case cases[] = {
        { "plain code", body ("gl_FragColor = vec4(1.0);"), false, {} },
        { "own vertex shader", body ("gl_FragColor = vec4(1.0);"), true, { ownVertexShader() + ": 1" } },
        { "DATE", body ("float d = DATE.w;"), false, { usesDate() + ": 2" } },
        { "DATE after a header",
          header ("{\"INPUTS\":[]}") + body ("float d = DATE.w;"),
          false,
          { usesDate() + ": 3" } },
        { "vv_FragNormCoord", body ("vec2 p = vv_FragNormCoord;"), false, { usesVvCoord() + ": 2" } },
        { "image rectangle", body ("vec4 r = _inputImage_imgRect;"), false, { usesImageRect() + ": 2" } },
        { "imported images",
          header ("{\n\"IMPORTED\": {\"noise\": {\"PATH\": \"n.png\"}}\n}") +
              body ("gl_FragColor = vec4(1.0);"),
          false,
          { importsImages() + ": 2" } },
        { "imported as a list",
          header ("{\"IMPORTED\": [{\"NAME\": \"a\", \"PATH\": \"a.png\"}]}") + body (""),
          false,
          { importsImages() + ": 1" } },
        { "an empty IMPORTED", header ("{\"IMPORTED\": {}}") + body (""), false, {} },
        { "all of them, each once",
          header ("{\"IMPORTED\": {\"a\": {\"PATH\": \"a.png\"}}}") +
              body ("vec4 a = DATE; vec4 b = DATE;\nvec2 c = vv_FragNormCoord;\nvec4 r = x_imgRect;"),
          true,
          { ownVertexShader() + ": 1", importsImages() + ": 1", usesDate() + ": 3", usesVvCoord() + ": 4",
            usesImageRect() + ": 5" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (found (c.source, c.vertexShader), c.expected);
    }
}

TEST (UnsupportedFeatures, CommentsAndLookAlikesAreNotUses)
{
    // A name counts only as a whole identifier, so DATEX and myDATE are not DATE. The rectangle is
    // recognised by its ending: imgRect lacks the underscore and x_imgRectangle goes on after it.
    // isf_FragNormCoord differs from the unsupported name only in its prefix.
    for (const juce::String line :
         { "// DATE vv_FragNormCoord x_imgRect", "/* DATE\n vv_FragNormCoord */ float a;",
           "float DATEX = 1.0;", "float myDATE = 1.0;", "vec2 vv_FragNormCoord2;", "float imgRect = 1.0;",
           "float x_imgRectangle;", "vec2 p = isf_FragNormCoord;" })
    {
        SCOPED_TRACE (line);
        EXPECT_TRUE (found ("void main() {\n" + line + "\n}\n").isEmpty());
    }
    // A comment that ends keeps the line count: DATE on line 4.
    EXPECT_EQ (found ("/* a\nb */\nfloat x;\nvec4 d = DATE;\n"), juce::StringArray (usesDate() + ": 4"));
    // An unterminated comment hides the rest.
    EXPECT_TRUE (found ("float x; /* DATE").isEmpty());
    // A header that is no JSON still has its code looked at.
    EXPECT_EQ (found ("/* not json */\nvec4 d = DATE;\n"), juce::StringArray (usesDate() + ": 2"));
}

TEST (UnsupportedFeatures, AVertexShaderFileBesideTheVisualIsFound)
{
    // The same folder is used throughout and gains entries step by step, so each answer depends on
    // what was added just before it.
    const auto folder = kelvotest::freshFolder ("unsupported-vs");
    EXPECT_FALSE (hasOwnVertexShader (folder));
    ASSERT_TRUE (folder.getChildFile ("visual.fs").replaceWithText ("void main() {}"));
    EXPECT_FALSE (hasOwnVertexShader (folder));
    ASSERT_TRUE (folder.getChildFile ("inner.vs").createDirectory()); // a folder is no shader
    EXPECT_FALSE (hasOwnVertexShader (folder));
    // The second name shows that neither the base name nor the case of the extension matters.
    for (const char* name : { "visual.vs", "Tunnel.VS" })
    {
        SCOPED_TRACE (name);
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.replaceWithText ("void main() {}"));
        EXPECT_TRUE (hasOwnVertexShader (folder));
        // Removing the file leaves the next name to be found on its own; otherwise the first would
        // answer for both.
        ASSERT_TRUE (file.deleteFile());
    }
    // A path that does not exist and a path to a plain file both give false instead of an error.
    EXPECT_FALSE (hasOwnVertexShader (folder.getChildFile ("missing")));
    EXPECT_FALSE (hasOwnVertexShader (folder.getChildFile ("visual.fs")));
}
