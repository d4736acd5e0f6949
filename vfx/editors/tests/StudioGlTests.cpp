// The studio in a window on the virtual display, its preview compiling under Mesa: a compiler
// error below the "_ka" declarations lands on the editor's own line, only code-constant changes
// recompile, and a picture of the whole component (studio-screenshot.png in the build folder).

#include "StudioFixture.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "testing/GlTestContext.h"

using studiotest::VfxStudio;

namespace
{
// An upper limit for each wait; the loop ends as soon as its condition holds.
constexpr int waitMs = 30000;

// Line 11 of this text uses an undeclared name.
const char* const brokenSource = R"glsl(/*{
  "DESCRIPTION": "Broken",
  "INPUTS": [
    { "NAME": "scale", "TYPE": "float", "DEFAULT": 6.0, "MIN": 1.0, "MAX": 20.0 }
  ]
}*/
void main() {
    vec2 uv = isf_FragNormCoord - 0.5;
    float a = 0.25 * scale;
    float b = 0.75;
    float c = a + b + undefinedName;
    gl_FragColor = vec4(a, b, c, 1.0);
}
)glsl";
constexpr int brokenLine = 11;

// The index is the constant's position in the code and shows up again in the declared name: 1
// becomes _ka1.
vfx::VfxParameterInspector::AudioRequest constantRequest (int index)
{
    vfx::VfxParameterInspector::AudioRequest r;
    r.isConstant = true;
    r.constantIndex = index;
    r.range = 1.0;
    return r;
}

// Puts the component into a window for the length of a scope. The destructor also runs when an
// ASSERT leaves the test early, and it runs before TearDown destroys the component it refers to.
struct Shown
{
    explicit Shown (juce::Component& c) : component (c)
    {
        component.addToDesktop (0);
        component.setVisible (true);
    }
    ~Shown()
    {
        component.removeFromDesktop();
        kelvotest::pinMesaDriver();
    }
    juce::Component& component;
};
} // namespace

TEST_F (VfxStudio, ErrorBelowTheDeclarationsIsMarkedOnItsEditorLine)
{
    const auto id = addVisual ("Broken", brokenSource);
    auto s = make();
    s.selectById (id);
    // The requests below use the indices 1 and 2, so at least three constants must have been
    // found.
    ASSERT_GE (s.codeConstants().size(), 3u);
    // Two constants audio-driven before the first compile: two declarations above the body.
    s.inspector().onAudioRequestsChanged ({ constantRequest (1), constantRequest (2) });
    // Shows that both declarations are in the live source, the later request above the earlier
    // one.
    ASSERT_TRUE (s.lastLiveSource().contains ("uniform float _ka2;\nuniform float _ka1;"));

    Shown window (*studio);
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return !s.editor().getDiagnostics().empty(); }, waitMs));
    const auto& d = s.editor().getDiagnostics();
    // Looks for the first real error, since entries that are not errors may come before it.
    const auto error = std::find_if (d.begin(), d.end(), [] (const auto& x) { return x.isError; });
    ASSERT_NE (error, d.end());
    EXPECT_EQ (error->line, brokenLine) << error->message;
    EXPECT_GE (error->column, 1);
    EXPECT_EQ (s.editor().getStatus(), vfx::VfxShaderEditor::compilerErrors);
}

// A visual written for another ISF host: the reasons it stays black or is refused come first in
// the compile result, in words, on the lines that use them.
TEST_F (VfxStudio, WhatAVisualUsesAndDoesNotGetHereLeadsTheCompileResult)
{
    const auto id =
        addVisual ("Foreign", "void main() {\n    gl_FragColor = vec4(vv_FragNormCoord, 0.0, 1.0);\n}\n");
    const auto* visual = repo().findScript (id);
    ASSERT_NE (visual, nullptr);
    // The vertex shader lies in the visual's folder under the visual's name, and it is there
    // before the studio is made.
    ASSERT_TRUE (visual->folder.getChildFile ("Foreign.vs").replaceWithText ("void main() {}"));
    auto s = make();
    s.selectById (id);
    Shown window (*studio);
    // This has to be a reference to the editor's own list, because the wait below reads through it
    // while the list changes.
    const auto& d = s.editor().getDiagnostics();
    // Waits for an error and not just for an entry: the notes are no errors, and stopping at them
    // could be before the compiler has answered.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return std::any_of (d.begin(), d.end(), [] (const auto& x) { return x.isError; }); }, waitMs));
    ASSERT_GE (d.size(), 3u);
    EXPECT_FALSE (d[0].isError);
    EXPECT_EQ (d[0].line, 1);
    EXPECT_EQ (d[0].message, tr ("nutzt einen eigenen Vertex-Shader (.vs), der hier nicht verwendet wird"));
    EXPECT_FALSE (d[1].isError);
    EXPECT_EQ (d[1].line, 2);
    EXPECT_EQ (d[1].message, tr ("nutzt vv_FragNormCoord, das nicht unterstützt wird"));
    EXPECT_TRUE (d[2].isError) << "the compiler's own line follows";
    EXPECT_EQ (s.editor().getStatus(), vfx::VfxShaderEditor::compilerErrors);
}

TEST_F (VfxStudio, OnlyCodeConstantChangesRecompileThePreview)
{
    const auto id = addVisual ("Rings");
    auto s = make();
    s.selectById (id);
    Shown window (*studio);
    auto& preview = s.preview();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return preview.isCompileOk(); }, waitMs));
    // Taken after the first good compile, as the number that the slider move must leave unchanged.
    const auto compiles = preview.getCompileCount();

    // Ten frames after an ISF slider move: still the same program.
    auto* scale = s.inspector().getRows().at (0)->slider.get();
    ASSERT_NE (scale, nullptr);
    // The synchronous notification runs the listeners before setValue returns, so the frames
    // counted below come after the change. 12 lies within the input's range of 1 to 20 and differs
    // from its default of 6.
    scale->setValue (12.0, juce::sendNotificationSync);
    const auto frames = preview.getFrameCount();
    // Waits for drawn frames and not for a time span, so the preview has really had the chance to
    // compile again.
    ASSERT_TRUE (kelvotest::waitForFrameCount ([&] { return (std::int64_t)preview.getFrameCount(); },
                                               (std::int64_t)frames + 10));
    EXPECT_EQ (preview.getCompileCount(), compiles);

    s.inspector().getConstantRows().at (0)->slider->setValue (0.3, juce::sendNotificationSync);
    // The count is awaited first, because isCompileOk may still speak for the previous program.
    // Only then does the next wait judge the new one.
    EXPECT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return preview.getCompileCount() > compiles; }, waitMs));
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return preview.isCompileOk(); }, waitMs));
}

TEST_F (VfxStudio, PictureOfTheStudio)
{
    const auto id = addVisual ("Rings");
    addVisual ("Tunnel");
    auto s = make();
    studio->setSize (1400, 860);
    s.selectById (id);
    s.mappingPanel().addMapping();
    s.tabs().setCurrentTabIndex (1);
    Shown window (*studio);
    auto& preview = s.preview();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return preview.isCompileOk(); }, waitMs));
    // The status text gets a wait of its own, as it may follow the compile later.
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return s.status().getText().contains ("Shader OK"); }, waitMs));

    const auto shot = juce::File (KELVO_BINARY_DIR).getChildFile ("studio-preview.png");
    // Two flags, so that a failed snapshot ends the wait at once and is reported by the check of
    // ok, not by a timeout.
    bool done = false, ok = false;
    preview.requestSnapshot (shot, 384,
                             [&] (bool result)
                             {
                                 done = true;
                                 ok = result;
                             });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return done; }, waitMs));
    ASSERT_TRUE (ok);
    const auto picture = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (picture.isValid());

    // The component snapshot does not contain what OpenGL draws, so the picture taken from the
    // preview is painted into its area by hand.
    auto image = studio->createComponentSnapshot (studio->getLocalBounds(), true, 1.0f);
    {
        // The graphics context lives in its own block, so that drawing is finished before the
        // image is read.
        juce::Graphics g (image);
        g.setColour (juce::Colour (vfx::VfxPreviewComponent::backgroundColour));
        g.fillRect (preview.getBounds());
        // Centred placement keeps the picture's proportions, and the fill before it shows wherever
        // the picture does not reach.
        g.drawImage (picture, preview.getBounds().toFloat(), juce::RectanglePlacement::centred);
    }
    EXPECT_EQ (image.getPixelAt (3, 3), theme::colour (theme::backgroundPrimary));

    // "Thumbnail übernehmen": the package folder gets the picture and the list shows it.
    const auto* info = repo().findScript (id);
    ASSERT_NE (info, nullptr);
    // No picture yet, so the one found after the capture must come from the capture.
    EXPECT_FALSE (s.thumbnailFor (*info).isValid());
    s.captureThumbnail();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return s.status().getText() == "Thumbnail gespeichert"; }, waitMs));
    // The visual is looked up again after the capture, so the check does not rest on the older
    // pointer.
    const auto thumbnail = s.thumbnailFor (*repo().findScript (id));
    ASSERT_TRUE (thumbnail.isValid());
    EXPECT_EQ (thumbnail.getWidth(), vfx::VfxStudioComponent::thumbnailSize);
    studio->repaint();
    // The first image was made before the thumbnail existed, so the whole picture is composed once
    // more to show it in the list.
    image = studio->createComponentSnapshot (studio->getLocalBounds(), true, 1.0f);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colour (vfx::VfxPreviewComponent::backgroundColour));
        g.fillRect (preview.getBounds());
        g.drawImage (picture, preview.getBounds().toFloat(), juce::RectanglePlacement::centred);
    }

    const auto file = juce::File (KELVO_BINARY_DIR).getChildFile ("studio-screenshot.png");
    // An output stream on an existing file would write behind the old content, so the picture of
    // an earlier run is removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

TEST_F (VfxStudio, OpenWindowDialogsDieWithTheStudio)
{
    // The window system's dialogs, not the scripted ones.
    studio = std::make_unique<vfx::VfxStudioComponent> (*visuals);
    // make() is bypassed, so dialogs stays null in this test.
    vfx::VfxStudioTestAccess s{ *studio };
    // Shown is not used here: the studio is destroyed halfway through the test, and the destructor
    // of Shown would still refer to it.
    studio->addToDesktop (0);
    studio->setVisible (true);
    const auto id = addVisual ("Offen");
    // The visual was added after the studio was built, so the list is refreshed before it is
    // selected.
    s.refreshList();
    s.selectById (id);
    s.createNew();
    s.deleteSelected();
    // Creating and deleting each open one dialog and return without waiting for it, which makes
    // two open at once.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 2; }, waitMs));
    studio.reset();
    // The dialogs went with the studio, and their late answers reach nobody.
    EXPECT_TRUE (kelvotest::runMessageLoopUntil (
        [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, waitMs));
    // Runs the message loop a little longer, so that a late callback would arrive while the test
    // can still notice it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // The delete question was never confirmed, so closing it with the studio must not count as a
    // yes.
    EXPECT_NE (repo().findScript (id), nullptr);
    kelvotest::pinMesaDriver();
}
