// The show editor and the mixer's mini live panel under load: one keystroke in the show name
// field of a show with 200 nodes (the field's text change handled: name set, the show written
// through to its file with all nodes; target 5 ms), and the mini panel's list of 500 saved
// shows of 8 nodes each read, sorted newest first and the first one loaded (target 200 ms).
// Needs a display: run under xvfb-run.

#include "audio/AudioEngine.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/output/VfxOutputManager.h"
#include "vfx/engine/repository/ScriptRepository.h"
#include "vfx/workspace/ShowEditorContent.h"
#include "vfx/workspace/ShowRecipes.h"
#include "vfx/workspace/VfxMiniLivePanel.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{
// Xlib's default handler ends the process on a protocol error; returning from this one lets the
// run go on. Xlib ignores the returned value.
int reportXError (Display*, XErrorEvent* event)
{
    std::fprintf (stderr, "X error %d ignored\n", (int)event->error_code);
    return 0;
}
// A variable just so that its initialiser runs before main, ahead of the benchmarks that open a
// display. The comma drops the previous handler and yields true.
const bool xErrorsReported = [] { return XSetErrorHandler (reportXError), true; }();

constexpr int editorNodes = 200, savedShows = 500, nodesPerSavedShow = 8;

struct OneDisplay : vfx::DisplayProvider
{
    std::vector<vfx::DisplayArea> displays() const override { return { { { 0, 0, 640, 360 }, true } }; }
};

// The millisecond stamp keeps a run apart from the folders left by earlier ones. The caller has to
// delete the folder when it is done.
juce::File freshFolder (const char* name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (juce::String ("kelvo-shows-bench-") + name + "-" +
                                     juce::String (juce::Time::currentTimeMillis()));
    folder.createDirectory();
    return folder;
}

// Gives the editor a real session and repository under the benchmark's folder, but empty
// thumbnails, so a measured keystroke holds no thumbnail rendering by the host.
struct Host : vfx::ShowEditorHost
{
    Host (vfx::VfxOutputManager& manager, const juce::File& folder, const vfx::DisplayProvider& d)
        : provider (d), repository (folder.getChildFile ("visuals")),
          session (manager, &repository, folder.getChildFile ("shows"),
                   vfx::ShowSession::highResolutionClock(), d)
    {
    }
    vfx::ShowSession& showSession() override { return session; }
    const vfx::ScriptRepository* scriptRepository() const override { return &repository; }
    juce::String selectedVisualId() const override { return {}; }
    void addShaderNode (const juce::String& id) override { session.addVisualToShow (id); }
    void addShowMedia() override {}
    void addShowText() override {}
    void showExchangeMenu (juce::Component&) override {}
    juce::Image nodeThumbnail (const vfx::PlaylistItem&) override { return {}; }
    juce::Image thumbnailFor (const juce::String&) override { return {}; }
    std::vector<vfx::DisplayInfo> displays() const override { return vfx::enumerateDisplays (provider); }

    // The order of these three matters: members are built in the order declared, and the session's
    // constructor takes the repository's address. The provider is held by reference and must
    // outlive the host.
    const vfx::DisplayProvider& provider;
    vfx::ScriptRepository repository;
    vfx::ShowSession session;
};

// Cycles through three kinds of node by index: 0 is a visual, 1 a text, 2 an image, 3 a visual
// again. A show of 200 gets 67 visuals, 67 texts and 66 images; one of 8 gets 3, 3 and 2.
vfx::PlaylistItem node (int i)
{
    if (i % 3 == 1)
        return vfx::showrecipes::makeTextItem ("Text " + juce::String (i), -1);
    if (i % 3 == 2)
        return vfx::showrecipes::makeImageItem (juce::File ("/pics/slide-" + juce::String (i) + ".png"), -1);
    auto item = vfx::showrecipes::makeVisualItem ("plasma", "Plasma " + juce::String (i), -1);
    item.source = "void main() { gl_FragColor = vec4 (0.5, 0.25, 1.0, 1.0); }";
    return item;
}

void nameKeystrokeWith200Nodes (benchmark::State& state)
{
    // Declared first so that JUCE shuts down last, after the editor, the host and the output
    // manager are gone.
    juce::ScopedJuceInitialiser_GUI init;
    const auto folder = freshFolder ("editor");
    OneDisplay display;
    vfx::VfxOutputManager manager (folder.getChildFile ("outputs.json"), display);
    Host host (manager, folder, display);
    for (int i = 0; i < editorNodes; ++i)
        host.session.currentShow.items.push_back (node (i));
    // The show is filled and saved before the editor exists, so the editor opens on all 200 nodes
    // and this first write stays out of the timing.
    host.session.saveShow();
    vfx::ShowEditorContent editor (host);
    editor.setBounds (0, 0, 1400, 700);

    int keystrokes = 0;
    for (auto _ : state)
    {
        // Types a to z and starts again: keystroke 25 is z, 26 is a. Nothing in the loop clears
        // the field between keystrokes.
        editor.nameField.insertTextAtCaret (
            juce::String::charToString ((juce::juce_wchar) ('a' + keystrokes++ % 26)));
        // JUCE's text editor posts its change notice as a message, and no message loop runs here.
        // Without this direct call the loop would time the insertion alone.
        editor.nameField.onTextChange();
    }
    state.counters["file_kB"] = (double)host.session.currentShowFile.getSize() / 1024.0;
    folder.deleteRecursively();
}

// The parts of a keystroke: the show as file text, and the text written through a temporary file.
void showFileTextOf200Nodes (benchmark::State& state)
{
    vfx::VfxPlaylist show;
    for (int i = 0; i < editorNodes; ++i)
        show.items.push_back (node (i));
    for (auto _ : state)
        benchmark::DoNotOptimize (show.toFileText());
}

void showFileWriteOf200Nodes (benchmark::State& state)
{
    const auto folder = freshFolder ("write");
    vfx::VfxPlaylist show;
    for (int i = 0; i < editorNodes; ++i)
        show.items.push_back (node (i));
    // Built once outside the loop, so the timing covers the write alone. From the second iteration
    // on, the target file already exists and is replaced.
    const auto text = show.toFileText();
    const auto file = folder.getChildFile ("show.json");
    for (auto _ : state)
        benchmark::DoNotOptimize (vfx::writeTextAtomically (vfx::FileOperations::standard(), file, text));
    folder.deleteRecursively();
}

void miniPanelListOf500Shows (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI init;
    const auto folder = freshFolder ("mini");
    const auto shows = folder.getChildFile ("shows");
    shows.createDirectory();
    for (int s = 0; s < savedShows; ++s)
    {
        vfx::VfxPlaylist show;
        show.id = vfx::showrecipes::newShowId();
        show.name = "Show " + juce::String (s);
        for (int i = 0; i < nodesPerSavedShow; ++i)
            show.items.push_back (node (i));
        // The file is named after the show's id, so the ids must differ: a repeated one would
        // overwrite an earlier show and leave fewer than 500 files.
        shows.getChildFile (show.id + ".json").replaceWithText (show.toFileText());
    }
    OneDisplay display;
    AudioEngine audio (nullptr);
    vfx::VfxEngine visuals (audio, folder.getChildFile ("VFX"), display);
    // Built after the files are written, and pointed straight at their folder; the engine gets a
    // separate VFX folder beside it.
    vfx::VfxMiniLivePanel panel (visuals, shows, vfx::ShowSession::highResolutionClock(), display);
    panel.setBounds (0, 0, 420, 300);
    for (auto _ : state)
        panel.refreshShowList();
    // Tells whether the list was really filled: a count below 500 means that the time covers less
    // work than intended.
    state.counters["shows"] = panel.showsBox.getNumItems();
    folder.deleteRecursively();
}
} // namespace

BENCHMARK (nameKeystrokeWith200Nodes)->Unit (benchmark::kMillisecond);
BENCHMARK (showFileTextOf200Nodes)->Unit (benchmark::kMillisecond);
BENCHMARK (showFileWriteOf200Nodes)->Unit (benchmark::kMillisecond);
BENCHMARK (miniPanelListOf500Shows)->Unit (benchmark::kMillisecond);
