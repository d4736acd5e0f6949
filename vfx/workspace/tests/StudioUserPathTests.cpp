// The studio window as a user goes through it: a new visual, a typed error shown at its line,
// the fix, Ctrl+S, and "▶ Übernehmen" to the second display, whose output window then shows the
// visual (read back from its framebuffer). A show whose second node's visual was saved broken:
// the node is marked when it is added, and while it plays the output keeps the first node's
// picture and the monitor tile names that visual. Also the window's own frame.

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "vfx/editors/InputPictures.h"
#include "vfx/engine/output/VfxOutputView.h"
#include "vfx/engine/output/VfxOutputWindow.h"
#include "vfx/engine/shader/FragmentAssembly.h"
#include "vfx/workspace/VfxStudioWindow.h"
#include "vfx/workspace/tests/LiveWorkspaceTestSupport.h"
#include "vfx/workspace/tests/OutputFrameHook.h"

#include <mutex>
#include <optional>

using studiotest::Studio;
using studiotest::waitFor;
using vfx::VfxLiveWorkspace;
using vfx::VfxShaderEditor;

namespace
{
// Magenta, with the broken statement on line 4 when broken.
juce::String userSource (bool broken)
{
    return juce::String ("void main() {\n") + "    vec3 c = vec3(1.0, 0.0, 1.0);\n" +
           "    float boost = 1.0;\n" + (broken ? "    c = c * ;\n" : "    c = c * boost;\n") +
           "    gl_FragColor = vec4(c, 1.0);\n}\n";
}

// Replaces the editor's text as typing does (through the document), then waits for the editor's
// automatic compile to have been handed to the preview and its outcome back to the editor.
constexpr int starvedFramesWaitMs = 120000;

void type (VfxShaderEditor& editor, const juce::String& text)
{
    editor.getDocument().replaceAllContent (text);
}

// The centre pixel of each frame an output view draws, read on its render thread.
class CentreProbe
{
public:
    explicit CentreProbe (vfx::VfxOutputView& view)
    {
        hook.emplace (view,
                      [this] (int fw, int fh)
                      {
                          const auto pixel = kelvotest::readPixel (fw / 2, fh / 2);
                          const std::lock_guard<std::mutex> guard (mutex);
                          centre = pixel;
                          ++seen;
                      });
    }
    bool isInstalled() const { return hook->isInstalled(); }
    int frames() const { return seen.load(); }
    bool isMagenta()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return seen.load() > 0 && centre.r > 230 && centre.g < 25 && centre.b > 230;
    }
    // Waits for that many more frames at the output's pace; false as soon as one is not magenta.
    // The render thread yields to everything else, so on a busy machine the frames can be slow.
    bool staysMagentaFor (int count)
    {
        const int from = frames();
        waitFor ([&] { return frames() >= from + count || !isMagenta(); }, starvedFramesWaitMs);
        return isMagenta();
    }
    juce::String text()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return juce::String ((int)centre.r) + "," + juce::String ((int)centre.g) + "," +
               juce::String ((int)centre.b);
    }
    void stop() { hook.reset(); }

private:
    std::mutex mutex;
    kelvotest::Rgba centre;
    std::atomic<int> seen{ 0 };
    std::optional<vfxtest::OutputFrameHook> hook;
};
} // namespace

TEST_F (Studio, AUserCreatesEditsSavesAndTakesAVisualToTheSecondDisplay)
{
    vfx::VfxStudioWindow window (*visuals, {}, displays);
    auto& w = window.getWorkspace();
    w.dialogs = &dialogs;

    // "+ Neu" in the "Eigene" group.
    VfxLiveWorkspace::GroupHeader* own = nullptr;
    for (auto* h : w.groupHeaders)
        if (h->groupId == "eigene")
            own = h;
    ASSERT_NE (own, nullptr);
    ASSERT_TRUE (own->newButton.isShowing());
    own->newButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return w.currentName == "Mein Shader"; }));
    const auto id = w.currentScriptId;
    EXPECT_TRUE (w.cards.getFirst()->selected);

    // A typed error: shown at its line with "Compilerfehler".
    type (w.shaderEditor, userSource (true));
    ASSERT_TRUE (waitFor ([&] { return w.shaderEditor.getStatus() == VfxShaderEditor::compilerErrors; }));
    EXPECT_EQ (w.shaderEditor.getStatusText(), "Compilerfehler");
    const auto& diagnostics = w.shaderEditor.getDiagnostics();
    ASSERT_FALSE (diagnostics.empty());
    EXPECT_TRUE (std::any_of (diagnostics.begin(), diagnostics.end(),
                              [] (const vfx::ShaderDiagnostic& d) { return d.isError && d.line == 4; }))
        << diagnostics[0].line << ": " << diagnostics[0].message;
    EXPECT_TRUE (w.previewOnly);

    // The fix compiles.
    type (w.shaderEditor, userSource (false));
    ASSERT_TRUE (waitFor ([&] { return w.shaderEditor.getStatus() == VfxShaderEditor::compiled; }));
    EXPECT_EQ (w.shaderEditor.getStatusText(), "Kompiliert");

    // Ctrl+S saves, and nothing goes live.
    w.shaderEditor.getCodeEditor().grabKeyboardFocus();
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    ASSERT_TRUE (peer->handleKeyPress (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (repository().getScript (id)->source, userSource (false));
    EXPECT_EQ (w.shaderEditor.getStatusText(), "Gespeichert");
    EXPECT_EQ (w.statusLabel.getText(),
               juce::String::fromUTF8 ("Shader gespeichert \xc2\xb7 Live-Ausgabe unver\xc3\xa4ndert"));
    EXPECT_TRUE (outputs().outputs.empty());
    EXPECT_NE (sourceOnOutputs (id), userSource (false));

    // "▶ Übernehmen" claims display 2 and its window shows the visual.
    w.takeButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return outputs().hasEnabledOutput (1); }));
    EXPECT_FALSE (outputs().hasEnabledOutput (0));
    EXPECT_EQ (w.shaderEditor.getStatusText(), "Live");
    const auto* output = outputs().outputForDisplay (1);
    ASSERT_NE (output, nullptr);
    auto* outputWindow = outputs().getWindow (output->id);
    ASSERT_NE (outputWindow, nullptr);
    EXPECT_TRUE (displays.areas[1].totalArea.contains (outputWindow->getScreenBounds().getCentre()));

    CentreProbe probe (outputWindow->getView());
    ASSERT_TRUE (probe.isInstalled());
    // The take crossfades over 800 ms.
    EXPECT_TRUE (waitFor ([&] { return probe.isMagenta(); })) << probe.text();

    // The error typed again and saved: the save says the text does not compile, and the take is
    // refused, so the output keeps its picture.
    type (w.shaderEditor, userSource (true));
    ASSERT_TRUE (waitFor ([&] { return w.shaderEditor.getStatus() == VfxShaderEditor::compilerErrors; }));
    w.shaderEditor.getCodeEditor().grabKeyboardFocus();
    ASSERT_TRUE (peer->handleKeyPress (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (repository().getScript (id)->source, userSource (true));
    EXPECT_EQ (w.statusLabel.getText(), tr ("Gespeichert, aber der Shader kompiliert nicht · "
                                            "Live-Ausgabe unverändert"));
    EXPECT_EQ (w.shaderEditor.getStatusText(), "Compilerfehler");
    const auto layerBefore = outputs().findOutputScene (output->id)->layers[0].id;
    w.takeButton.triggerClick();
    ASSERT_TRUE (waitFor (
        [&] { return w.statusLabel.getText() == tr ("Shader kompiliert nicht – Ausgabe unverändert."); }));
    EXPECT_EQ (outputs().findOutputScene (output->id)->layers[0].id, layerBefore);
    EXPECT_EQ (outputs().findOutputScene (output->id)->layers[0].instance.isfSource, userSource (false));
    // Two seconds of frames: longer than the take's crossfade.
    EXPECT_TRUE (probe.staysMagentaFor (20)) << probe.text();
    probe.stop();
    EXPECT_TRUE (w.tiles[1]->outputOn);
    EXPECT_EQ (w.tiles[1]->status, 1);
    EXPECT_EQ (w.tiles[1]->visualName, "Mein Shader");
}

namespace
{
void clickStrip (vfx::VfxShowTimelineStrip& strip, int x, int y)
{
    const auto at = juce::Point<float> ((float)x, (float)y);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, {},
                              juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &strip, &strip,
                              now, at, now, 1, false);
    strip.mouseUp (e);
}

// Whether the failing-node badge is painted at the top right of a picture whose right edge and
// top are given.
bool badgeAt (juce::Component& c, int pictureRight, int pictureTop)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    const auto danger = theme::colour (theme::accentDanger);
    // Left of the "!" in the badge's middle row.
    const auto p = image.getPixelAt (pictureRight - 3 - 15, pictureTop + 3 + 9);
    return std::abs (p.getRed() - danger.getRed()) < 30 && std::abs (p.getGreen() - danger.getGreen()) < 30 &&
           std::abs (p.getBlue() - danger.getBlue()) < 30;
}
} // namespace

TEST_F (Studio, AShowNodeWhoseVisualDoesNotCompileLeavesTheOutputsWithTheirLastPicture)
{
    auto& w = make();
    show();
    // The test drives the tick.
    w.stopTimer();
    w.targetDisplay = 1;
    const auto good = addVisual ("Magenta", userSource (false));
    const auto bad = addVisual ("Kaputt", userSource (false));

    // The second visual gets a line that is no GLSL and is saved with Ctrl+S.
    w.selectVisual (bad);
    type (w.shaderEditor, "this is not glsl;\n" + userSource (false));
    // The editor hears of the compile through the workspace's tick.
    const auto ticked = [&] (auto done)
    {
        return waitFor (
            [&]
            {
                tick (1);
                return done();
            });
    };
    ASSERT_TRUE (ticked ([&] { return w.shaderEditor.getStatus() == VfxShaderEditor::compilerErrors; }));
    w.shaderEditor.getCodeEditor().grabKeyboardFocus();
    auto* peer = w.getPeer();
    ASSERT_NE (peer, nullptr);
    ASSERT_TRUE (peer->handleKeyPress (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (w.statusLabel.getText(), tr ("Gespeichert, aber der Shader kompiliert nicht · "
                                            "Live-Ausgabe unverändert"));

    // SHOW TIMELINE "+" with each visual open: the good one first, then the broken one.
    auto& strip = w.timelineStrip;
    const auto addTile = [&] {
        return vfx::VfxShowTimelineStrip::firstX + vfx::VfxShowTimelineStrip::nodeStep * strip.nodeCount() +
               10;
    };
    const int row = strip.blockTop() + strip.blockHeight() / 2;
    w.selectVisual (good);
    ASSERT_TRUE (
        ticked ([&] { return w.previewOutcome (w.previewSource) == VfxLiveWorkspace::CompileOutcome::ok; }));
    clickStrip (strip, addTile(), row);
    ASSERT_EQ (w.currentShow.items.size(), 1u);
    EXPECT_NE (w.statusLabel.getText(), tr ("Shader kompiliert nicht – Ausgabe unverändert."));
    w.selectVisual (bad);
    ASSERT_TRUE (ticked (
        [&] { return w.previewOutcome (w.previewSource) == VfxLiveWorkspace::CompileOutcome::failed; }));
    clickStrip (strip, addTile(), row);
    ASSERT_EQ (w.currentShow.items.size(), 2u);
    EXPECT_EQ (w.currentShow.items[1].scriptId, bad);
    // Warned when added, and marked on the strip and in the show editor; the good node is not.
    EXPECT_EQ (w.statusLabel.getText(), tr ("Shader kompiliert nicht – Ausgabe unverändert."));
    const int pictureRight = vfx::VfxShowTimelineStrip::firstX + 7 + 170;
    const int pictureTop = strip.blockTop() + 7;
    EXPECT_FALSE (badgeAt (strip, pictureRight, pictureTop));
    EXPECT_TRUE (badgeAt (strip, pictureRight + vfx::VfxShowTimelineStrip::nodeStep, pictureTop));
    {
        // Kept beside the test program for a look.
        const auto file =
            juce::File (KELVO_BINARY_DIR).getChildFile ("screenshots/show-strip-failing-node.png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (strip.createComponentSnapshot (strip.getLocalBounds()),
                                                   out);
    }
    w.showSectionButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return w.showEditor != nullptr && w.showEditor->isShowing(); }));
    const auto& cards = w.showEditor->getNodeCards();
    ASSERT_EQ (cards.size(), 2);
    EXPECT_FALSE (badgeAt (*cards[0], cards[0]->getWidth() - 7, 27));
    EXPECT_TRUE (badgeAt (*cards[1], cards[1]->getWidth() - 7, 27));

    // A second each, cut, looping.
    for (auto& item : w.currentShow.items)
    {
        item.unit = 0;
        item.duration = 1.0;
        item.transition = 0;
    }
    w.currentShow.mode = 1;
    w.session.commitShow();
    w.playButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return w.session.isPlaying(); }));
    tick (1);
    ASSERT_EQ (w.session.getCurrentItemIndex(), 0);
    const auto* output = outputs().outputForDisplay (1);
    ASSERT_NE (output, nullptr);
    auto* outputWindow = outputs().getWindow (output->id);
    ASSERT_NE (outputWindow, nullptr);

    CentreProbe probe (outputWindow->getView());
    ASSERT_TRUE (probe.isInstalled());
    EXPECT_TRUE (waitFor ([&] { return probe.isMagenta(); })) << probe.text();

    // The broken node's turn: nothing is sent, the output keeps drawing the first node's picture
    // and its monitor tile still names that visual.
    const auto layerBefore = outputs().findOutputScene (output->id)->layers[0].id;
    for (int i = 0; i < 2 * VfxLiveWorkspace::tickHz && w.session.getCurrentItemIndex() != 1; ++i)
        tick (1);
    ASSERT_EQ (w.session.getCurrentItemIndex(), 1);
    EXPECT_EQ (w.statusLabel.getText(), tr ("Shader kompiliert nicht – Ausgabe unverändert."));
    EXPECT_EQ (outputs().findOutputScene (output->id)->layers[0].id, layerBefore);
    EXPECT_TRUE (outputs().hasEnabledOutput (1));
    EXPECT_EQ (w.tiles[1]->visualName, "Magenta");
    EXPECT_TRUE (probe.staysMagentaFor (10)) << probe.text();
    probe.stop();

    w.stopButton.triggerClick();
    EXPECT_TRUE (waitFor ([&] { return !outputs().hasEnabledOutput (1); }));
}

TEST_F (Studio, TheWindowStartsCentredAt1600x900AndKeepsItsLimits)
{
    int closes = 0;
    vfx::VfxStudioWindow window (
        *visuals, [&] { ++closes; }, displays);
    EXPECT_EQ (window.getWidth(), 1600);
    EXPECT_EQ (window.getHeight(), 900);
    EXPECT_TRUE (window.isVisible());
    EXPECT_EQ (window.getTitleBarHeight(), 30);
    EXPECT_EQ (window.getName(), "VFX Studio");
    const auto desktop = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (window.getBounds().getCentre(), desktop.getCentre());
    auto* limits = window.getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 1180);
    EXPECT_EQ (limits->getMinimumHeight(), 700);
    EXPECT_EQ (limits->getMaximumWidth(), 10000);
    EXPECT_EQ (limits->getMaximumHeight(), 10000);
    EXPECT_TRUE (window.isResizable());
    EXPECT_EQ (window.getWorkspace().getBounds(), window.getContentComponent()->getBounds());
    window.closeButtonPressed();
    EXPECT_EQ (closes, 1);

    vfx::VfxStudioWindow silent (*visuals, {}, displays);
    silent.closeButtonPressed(); // nothing to call: stays open
    EXPECT_TRUE (silent.isVisible());
}

TEST (StudioPage, PaintsThroughItsCallbackOrFillsWithTheBackground)
{
    vfx::VfxStudioPage page;
    page.setSize (8, 8);
    const auto background = theme::colour (theme::backgroundPrimary);
    EXPECT_EQ (page.createComponentSnapshot (page.getLocalBounds()).getPixelAt (3, 3), background);
    page.onPaint = [] (juce::Graphics& g) { g.fillAll (juce::Colours::red); };
    EXPECT_EQ (page.createComponentSnapshot (page.getLocalBounds()).getPixelAt (3, 3), juce::Colours::red);
}

namespace
{
// The centre pixel of each frame the editor preview draws, read on its render thread.
class PreviewCentre
{
public:
    explicit PreviewCentre (vfx::VfxPreviewComponent& p) : preview (p)
    {
        auto shared = state;
        preview.getContext().executeOnGLThread (
            [&view = preview, shared] (juce::OpenGLContext&)
            {
                view.afterFrame = [shared] (int w, int h)
                {
                    const auto pixel = kelvotest::readPixel (w / 2, h / 2);
                    const std::lock_guard<std::mutex> guard (shared->lock);
                    shared->centre = pixel;
                    shared->width = w;
                    shared->height = h;
                    ++shared->frames;
                };
                shared->installed = true;
            },
            false);
        installed = waitFor ([&] { return state->installed.load(); });
    }
    ~PreviewCentre()
    {
        if (installed)
            preview.getContext().executeOnGLThread (
                [&view = preview] (juce::OpenGLContext&) { view.afterFrame = nullptr; }, true);
    }
    bool isInstalled() const { return installed; }
    bool shows (int r, int g, int b)
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        const auto near = [] (int a, int e) { return std::abs (a - e) <= 3; };
        return state->frames > 0 && near (state->centre.r, r) && near (state->centre.g, g) &&
               near (state->centre.b, b);
    }
    bool shows (const kelvotest::Rgba& c) { return shows (c.r, c.g, c.b); }
    juce::String text()
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        return juce::String ((int)state->centre.r) + "," + juce::String ((int)state->centre.g) + "," +
               juce::String ((int)state->centre.b);
    }
    juce::Point<int> frameSize()
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        return { state->width, state->height };
    }

private:
    struct State
    {
        std::mutex lock;
        kelvotest::Rgba centre;
        int width = 0, height = 0;
        int frames = 0;
        std::atomic<bool> installed{ false };
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    vfx::VfxPreviewComponent& preview;
    bool installed = false;
};

// A shader as one pastes it from elsewhere, with the inputs of a new visual's template (same
// names, types and ranges) but defaults of its own: the picture is colorA times speed.
juce::String pastedShader (const juce::String& colour, const juce::String& speed, bool broken)
{
    return "/*{\n"
           "    \"ISFVSN\": \"2\",\n"
           "    \"CATEGORIES\": [ \"Generator\" ],\n"
           "    \"INPUTS\": [\n"
           "        { \"NAME\": \"colorA\", \"TYPE\": \"color\", \"DEFAULT\": [ " +
           colour +
           ", 1.0 ] },\n"
           "        { \"NAME\": \"colorB\", \"TYPE\": \"color\", \"DEFAULT\": [ 0.0, 0.0, 0.0, 1.0 ] },\n"
           "        { \"NAME\": \"speed\", \"TYPE\": \"float\", \"DEFAULT\": " +
           speed +
           ", \"MIN\": 0.0, \"MAX\": 4.0 }\n"
           "    ]\n"
           "}*/\n"
           "void main() {\n"
           "    gl_FragColor = vec4(colorA.rgb * speed" +
           (broken ? " * " : "") + ", 1.0);\n}\n";
}
} // namespace

// "+ Neu", the template's text replaced by a pasted shader (Ctrl+A, Ctrl+V), saved: the preview
// draws the saved text with its own defaults at once, by the save button and by Ctrl+S, after a
// broken first paste and for each paste after it.
TEST_F (Studio, AShaderPastedIntoANewVisualAndSavedIsWhatThePreviewDraws)
{
    vfx::VfxStudioWindow window (*visuals, {}, displays);
    auto& w = window.getWorkspace();
    w.dialogs = &dialogs;
    VfxLiveWorkspace::GroupHeader* own = nullptr;
    for (auto* h : w.groupHeaders)
        if (h->groupId == "eigene")
            own = h;
    ASSERT_NE (own, nullptr);
    own->newButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return w.currentName == "Mein Shader"; }));
    const auto id = w.currentScriptId;
    ASSERT_TRUE (waitFor ([&] { return w.editorPreview.hasContext(); }));
    PreviewCentre centre (w.editorPreview);
    ASSERT_TRUE (centre.isInstalled());
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    auto* saveButton = dynamic_cast<juce::Button*> (w.shaderEditor.findChildWithID ("save"));
    ASSERT_NE (saveButton, nullptr);

    struct Paste
    {
        const char* colour;
        const char* speed;
        bool broken, byButton;
        int r, g, b; // the centre the saved text draws
    };
    const Paste pastes[] = {
        { "1.0, 0.0, 1.0", "1.0", true, false, 0, 0, 0 },
        { "1.0, 0.0, 1.0", "1.0", false, true, 255, 0, 255 },
        { "0.0, 1.0, 0.0", "0.5", false, false, 0, 128, 0 },
        { "0.0, 0.0, 1.0", "1.0", false, true, 0, 0, 255 },
    };
    for (const auto& paste : pastes)
    {
        const auto text = pastedShader (paste.colour, paste.speed, paste.broken);
        SCOPED_TRACE (juce::String (paste.colour) + " x " + paste.speed + (paste.broken ? " broken" : "") +
                      (paste.byButton ? " saved by the button" : " saved by Ctrl+S"));
        juce::SystemClipboard::copyTextToClipboard (text);
        w.shaderEditor.getCodeEditor().grabKeyboardFocus();
        ASSERT_TRUE (peer->handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
        ASSERT_TRUE (peer->handleKeyPress (juce::KeyPress ('v', juce::ModifierKeys::ctrlModifier, 0)));
        ASSERT_EQ (w.shaderEditor.getSource(), text);
        if (paste.byButton)
            saveButton->triggerClick();
        else
            ASSERT_TRUE (peer->handleKeyPress (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0)));
        // A button's click arrives through the message loop.
        ASSERT_TRUE (waitFor ([&] { return repository().getScript (id)->source == text; }));
        if (paste.broken)
        {
            EXPECT_TRUE (
                waitFor ([&] { return w.shaderEditor.getStatus() == VfxShaderEditor::compilerErrors; }));
            continue;
        }
        EXPECT_TRUE (waitFor ([&] { return centre.shows (paste.r, paste.g, paste.b); })) << centre.text();
        EXPECT_EQ (w.shaderEditor.getStatusText(), "Gespeichert");
    }
}

namespace
{
// The centre of a visual drawn on its own, with its defaults and the preview's pictures: what
// the preview must show for it. Rendered on the preview's OpenGL thread at the preview's size,
// a few frames in (a buffer seeded on the first frame is then read back).
std::optional<kelvotest::Rgba> directCentre (vfx::VfxPreviewComponent& preview, const juce::String& source,
                                             juce::Point<int> size)
{
    std::optional<kelvotest::Rgba> centre;
    preview.getContext().executeOnGLThread (
        [&] (juce::OpenGLContext& context)
        {
            const auto metadata = vfx::isf::parseMetadata (source);
            vfx::VfxOpenGLBackend backend (context);
            backend.initialise();
            if (!backend.compileFragment (vfx::isf::buildFragmentSource (metadata)).ok)
                return;
            backend.setPasses (metadata.passes);
            backend.staticUniforms = vfx::VfxPreviewComponent::defaultUniformsFor (metadata);
            std::vector<std::unique_ptr<juce::OpenGLTexture>> pictures;
            for (const auto& in : metadata.inputs)
                if (in.type == vfx::isf::InputType::Image)
                {
                    pictures.push_back (std::make_unique<juce::OpenGLTexture>());
                    pictures.back()->loadImage (vfx::inputpictures::takesSecondPicture (in.name)
                                                    ? vfx::inputpictures::secondPicture()
                                                    : vfx::inputpictures::testPicture());
                    backend.imageTextures.emplace_back (in.name,
                                                        (juce::uint32)pictures.back()->getTextureID());
                }
            kelvotest::OffscreenTarget target (context, size.x, size.y);
            for (int frame = 0; frame < 3; ++frame)
            {
                target.bind();
                backend.render (vfx::VfxPreviewComponent::defaultSnapshot(), size.x, size.y, 0.0);
            }
            centre = target.readAt (size.x / 2, size.y / 2);
            pictures.clear();
            backend.release();
        },
        true);
    return centre;
}

juce::String isfShader (const juce::String& header, const juce::String& body)
{
    return "/*" + header + "*/\n" + body;
}
} // namespace

// "+ Neu", then shaders whose inputs differ from the template's pasted over it and saved with
// Ctrl+S, one after the other: inputs removed, added, renamed, retyped, of every kind, and
// visuals with passes. After each save the preview draws what was saved, as the visual drawn on
// its own does, without choosing the visual again.
TEST_F (Studio, AShaderWithInputsOfItsOwnPastedAndSavedIsWhatThePreviewDraws)
{
    vfx::VfxStudioWindow window (*visuals, {}, displays);
    auto& w = window.getWorkspace();
    w.dialogs = &dialogs;
    VfxLiveWorkspace::GroupHeader* own = nullptr;
    for (auto* h : w.groupHeaders)
        if (h->groupId == "eigene")
            own = h;
    ASSERT_NE (own, nullptr);
    own->newButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return w.currentName == "Mein Shader"; }));
    const auto id = w.currentScriptId;
    ASSERT_TRUE (waitFor ([&] { return w.editorPreview.hasContext(); }));
    PreviewCentre centre (w.editorPreview);
    ASSERT_TRUE (centre.isInstalled());
    ASSERT_TRUE (waitFor ([&] { return centre.frameSize().x > 0; }));
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    struct Paste
    {
        const char* what;
        juce::String source;
    };
    const Paste pastes[] = {
        { "every input removed", isfShader ("{ \"ISFVSN\": \"2\" }",
                                            "void main() { gl_FragColor = vec4 (0.9, 0.2, 0.1, 1.0); }\n") },
        { "a colour and a float of other names",
          isfShader (R"({ "INPUTS": [ { "NAME": "tint", "TYPE": "color", "DEFAULT": [ 0.2, 0.4, 0.8, 1.0 ] },
                                      { "NAME": "gain", "TYPE": "float", "DEFAULT": 0.5, "MIN": 0.0, "MAX": 2.0 } ] })",
                     "void main() { gl_FragColor = vec4 (tint.rgb * gain * 2.0, 1.0); }\n") },
        { "the template's colours kept, speed retyped to a long and one input added",
          isfShader (
              R"({ "INPUTS": [ { "NAME": "colorA", "TYPE": "color", "DEFAULT": [ 0.1, 0.9, 0.3, 1.0 ] },
                                      { "NAME": "colorB", "TYPE": "color", "DEFAULT": [ 0.0, 0.0, 0.0, 1.0 ] },
                                      { "NAME": "speed", "TYPE": "long", "DEFAULT": 3, "MIN": 0, "MAX": 4 },
                                      { "NAME": "level", "TYPE": "float", "DEFAULT": 0.25 } ] })",
              "void main() { gl_FragColor = vec4 (colorA.r + level, colorA.g * float (speed) / 4.0, "
              "colorB.b + 0.6, 1.0); }\n") },
        { "a point, a bool and an event",
          isfShader (
              R"({ "INPUTS": [ { "NAME": "centre", "TYPE": "point2D", "DEFAULT": [ 0.25, 0.75 ] },
                                      { "NAME": "invert", "TYPE": "bool", "DEFAULT": true },
                                      { "NAME": "flash", "TYPE": "event" } ] })",
              "void main() { gl_FragColor = vec4 (centre, invert ? 1.0 : 0.0, 1.0) * (flash ? 0.0 : 1.0); "
              "}\n") },
        { "a long with labels",
          isfShader (
              R"({ "INPUTS": [ { "NAME": "mode", "TYPE": "long", "VALUES": [ 0, 1, 2 ],
                                        "LABELS": [ "Rot", "Grün", "Blau" ], "DEFAULT": 2 } ] })",
              "void main() { gl_FragColor = vec4 (float (mode == 0), float (mode == 1), float (mode == 2), "
              "1.0); }\n") },
        { "an image input",
          isfShader (
              R"({ "INPUTS": [ { "NAME": "inputImage", "TYPE": "image" },
                                      { "NAME": "amount", "TYPE": "float", "DEFAULT": 0.75 } ] })",
              "void main() { gl_FragColor = IMG_NORM_PIXEL (inputImage, vec2 (0.3, 0.6)) * amount; }\n") },
        { "an audio input",
          isfShader (
              R"({ "INPUTS": [ { "NAME": "wave", "TYPE": "audio" },
                                      { "NAME": "tone", "TYPE": "color", "DEFAULT": [ 1.0, 0.5, 0.0, 1.0 ] } ] })",
              "void main() { gl_FragColor = vec4 (IMG_NORM_PIXEL (wave, vec2 (0.5, 0.25)).r * tone.rgb, "
              "1.0); }\n") },
        { "a spectrum input and an input of a type not drawn here",
          isfShader (R"({ "INPUTS": [ { "NAME": "bands", "TYPE": "audioFFT" },
                                      { "NAME": "cube", "TYPE": "cube" },
                                      { "NAME": "lift", "TYPE": "float", "DEFAULT": 0.4 } ] })",
                     "void main() { gl_FragColor = vec4 (IMG_NORM_PIXEL (bands, vec2 (0.5, 0.25)).r + lift, "
                     "lift, 0.1, 1.0); }\n") },
        { "two passes through a half-size target",
          isfShader (
              R"({ "INPUTS": [ { "NAME": "glow", "TYPE": "color", "DEFAULT": [ 0.6, 0.1, 0.7, 1.0 ] } ],
                          "PASSES": [ { "TARGET": "small", "WIDTH": "$WIDTH/2", "HEIGHT": "$HEIGHT/2" }, {} ] })",
              "void main() { gl_FragColor = PASSINDEX == 0 ? glow : IMG_THIS_PIXEL (small) * 0.5; }\n") },
        { "a persistent buffer seeded on the first frame",
          isfShader (
              R"({ "INPUTS": [ { "NAME": "seed", "TYPE": "color", "DEFAULT": [ 0.3, 0.7, 0.2, 1.0 ] } ],
                          "PASSES": [ { "TARGET": "held", "PERSISTENT": true } ] })",
              "void main() { gl_FragColor = FRAMEINDEX == 0 ? seed : IMG_THIS_PIXEL (held); }\n") },
    };
    // Saved at once after the paste, and after the editor compiled the pasted text by itself.
    for (const bool waitForCompile : { false, true })
        for (const auto& paste : pastes)
        {
            SCOPED_TRACE (juce::String (paste.what) +
                          (waitForCompile ? ", saved after its compile" : ", saved at once"));
            const auto expected = directCentre (w.editorPreview, paste.source, centre.frameSize());
            ASSERT_TRUE (expected.has_value()) << "the shader does not compile on its own";
            juce::SystemClipboard::copyTextToClipboard (paste.source);
            w.shaderEditor.getCodeEditor().grabKeyboardFocus();
            ASSERT_TRUE (peer->handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
            ASSERT_TRUE (peer->handleKeyPress (juce::KeyPress ('v', juce::ModifierKeys::ctrlModifier, 0)));
            ASSERT_EQ (w.shaderEditor.getSource(), paste.source);
            if (waitForCompile)
                ASSERT_TRUE (
                    waitFor ([&] { return w.shaderEditor.getStatus() == VfxShaderEditor::compiled; }));
            ASSERT_TRUE (peer->handleKeyPress (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0)));
            ASSERT_TRUE (waitFor ([&] { return repository().getScript (id)->source == paste.source; }));
            EXPECT_TRUE (waitFor ([&] { return centre.shows (*expected); }))
                << "preview " << centre.text() << ", on its own " << (int)expected->r << ","
                << (int)expected->g << "," << (int)expected->b;
            EXPECT_EQ (w.shaderEditor.getStatusText(), "Gespeichert");
        }
}
