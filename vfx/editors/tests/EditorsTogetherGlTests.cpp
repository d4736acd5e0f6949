// The editor, the inspector and the preview wired together as a host wires them, on the virtual
// display: the edit -> compile -> diagnostics round trip, and a picture of the three for review
// (written to editors-screenshot.png in the build folder).

#include "testing/GlTestContext.h"
#include "testing/TestEnvironment.h"
#include "vfx/editors/VfxParameterInspector.h"
#include "vfx/editors/VfxPreviewComponent.h"
#include "vfx/editors/VfxShaderEditor.h"
#include "vfx/engine/shader/CodeConstants.h"

#include <gtest/gtest.h>

namespace
{
constexpr int waitMs = 30000;

const char* const visual = R"glsl(/*{
  "DESCRIPTION": "Rings",
  "INPUTS": [
    { "NAME": "scale", "LABEL": "Skalierung", "TYPE": "float", "DEFAULT": 6.0, "MIN": 1.0, "MAX": 20.0 },
    { "NAME": "mirror", "LABEL": "Spiegeln", "TYPE": "bool", "DEFAULT": true },
    { "NAME": "shape", "LABEL": "Form", "TYPE": "long", "LABELS": ["Kreis", "Raute"], "VALUES": [0, 1], "DEFAULT": 0 },
    { "NAME": "tint", "LABEL": "Farbton", "TYPE": "color", "DEFAULT": [1.0, 0.5, 0.2, 1.0] },
    { "NAME": "centre", "LABEL": "Zentrum", "TYPE": "point2D", "DEFAULT": [0.5, 0.5] }
  ]
}*/
void main() {
    vec2 uv = isf_FragNormCoord - centre;
    if (mirror) uv = abs(uv);
    float d = shape == 0 ? length(uv) : abs(uv.x) + abs(uv.y);
    float v = 0.5 + 0.5 * sin(d * scale * 6.2831 - TIME * 2.0);
    gl_FragColor = vec4(tint.rgb * v, 1.0);
}
)glsl";

// The handlers capture this, so the object must stay where it was built.
struct Workspace : juce::Component
{
    Workspace()
    {
        addAndMakeVisible (editor);
        addAndMakeVisible (preview);
        addAndMakeVisible (inspector);
        setSize (1280, 720);

        // The preview gets the whole text, header included, while constants are scanned in the
        // body alone, so numbers such as MIN or DEFAULT get no constant row. A header that fails
        // to parse skips showScript, which leaves the earlier parameter rows standing.
        editor.onCompile = [this] (const juce::String& text)
        {
            const auto m = vfx::isf::parseMetadata (text);
            preview.setSource (text);
            inspector.setCodeConstants (vfx::constscan::scan (m.body));
            if (m.ok)
                inspector.showScript (m);
        };
        inspector.onParametersChanged = [this] (std::vector<vfx::StaticUniform> u)
        { preview.setStaticUniforms (u); };
    }

    void resized() override
    {
        // Of 1280 x 720 the editor takes 660 on the left; the other 620 columns hold the preview
        // in the top 350 lines and the inspector in the remaining 370.
        auto r = getLocalBounds();
        editor.setBounds (r.removeFromLeft (660));
        auto right = r;
        preview.setBounds (right.removeFromTop (350));
        inspector.setBounds (right);
    }

    vfx::VfxShaderEditor editor;
    vfx::VfxPreviewComponent preview;
    vfx::VfxParameterInspector inspector;
};

TEST (EditorsTogether, EditCompileDiagnoseAndPicture)
{
    Workspace w;
    w.addToDesktop (0);
    w.setVisible (true);

    const auto source = juce::String::fromUTF8 (visual);
    w.editor.loadSource (source);
    // The test plays the host here: it sets the status and calls onCompile by hand, and hands the
    // diagnostics back once the preview has finished, which must take the status from compiling to
    // compiled.
    w.editor.setStatus (vfx::VfxShaderEditor::compiling);
    w.editor.onCompile (source);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return w.preview.isCompileOk(); }, waitMs));
    w.editor.setDiagnostics (w.preview.getDiagnostics());
    EXPECT_EQ (w.editor.getStatus(), vfx::VfxShaderEditor::compiled);
    EXPECT_EQ (w.inspector.getRows().size(), 5u);
    EXPECT_FALSE (w.inspector.getConstantRows().empty());

    const auto shot = juce::File (KELVO_BINARY_DIR).getChildFile ("editors-preview.png");
    // Two flags, so that a failed snapshot ends the wait at once and is reported by the check on
    // ok, not as a time-out.
    bool done = false, ok = false;
    w.preview.requestSnapshot (shot, 384,
                               [&] (bool result)
                               {
                                   done = true;
                                   ok = result;
                               });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return done; }, waitMs));
    ASSERT_TRUE (ok);
    const auto picture = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (picture.isValid());
    // The rings vary across the picture and carry the tint (red above blue).
    const auto centre = picture.getPixelAt (192, 192), edge = picture.getPixelAt (20, 100);
    EXPECT_NE (centre, edge);
    // In the middle uv is near 0, so red is about v and blue 0.2 * v. The comparison allows
    // equality because v depends on TIME and can reach 0, where both are black.
    EXPECT_GE (centre.getRed(), centre.getBlue());

    // A typo on line 15 of the user's text: the editor lists it there and a click goes there.
    auto broken = source.replace ("float v = 0.5", "float v = 0.5 + undefinedName");
    w.editor.loadSource (broken);
    w.editor.getCodeEditor().insertTextAtCaret (" ");
    w.editor.timerCallback();
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return !w.preview.getDiagnostics().empty(); }, waitMs));
    w.editor.setDiagnostics (w.preview.getDiagnostics());
    EXPECT_EQ (w.editor.getStatus(), vfx::VfxShaderEditor::compilerErrors);
    ASSERT_FALSE (w.editor.getDiagnostics().empty());
    EXPECT_EQ (w.editor.getDiagnostics()[0].line, 15);
    w.editor.goToDiagnostic (0);
    // Diagnostics count lines from 1 and the caret from 0, hence 15 there and 14 here.
    EXPECT_EQ (w.editor.getCodeEditor().getCaretPos().getLineNumber(), 14);
    EXPECT_TRUE (w.preview.isProgramReady()); // the old picture keeps running

    // Picture: the components as the software renderer draws them, the GL area from the
    // snapshot taken before the typo.
    auto image = w.createComponentSnapshot (w.getLocalBounds(), true, 1.0f);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colour (vfx::VfxPreviewComponent::backgroundColour));
        g.fillRect (w.preview.getBounds());
        g.drawImage (picture, w.preview.getBounds().toFloat(), juce::RectanglePlacement::centred);
    }
    const auto file = juce::File (KELVO_BINARY_DIR).getChildFile ("editors-screenshot.png");
    // juce::FileOutputStream appends to an existing file, so without the delete a second run would
    // write its PNG behind the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    kelvotest::pinMesaDriver();
    w.removeFromDesktop();
}
} // namespace
