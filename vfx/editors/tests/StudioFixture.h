/*
 * Runs a studio component on an engine of its own and lets a test steer it from the inside. SetUp
 * builds the engine on a fresh root; make() then builds the studio, hands it the scripted dialogs
 * and returns an accessor to its private members. A test fills the queues in dialogs first and
 * then calls an action, since a scripted dialog answers before the call that opened it returns.
 * The accessor and the dialogs pointer depend on the studio made last, so make() comes before
 * either is used, and TearDown destroys the studio before the engine.
 */
#pragma once

// A studio on a real visuals engine with a fresh root, its dialogs answered by the test, and
// access to its private state.

#include "testing/TestEnvironment.h"
#include "vfx/editors/VfxStudioComponent.h"

#include <gtest/gtest.h>

#include <deque>

namespace vfx
{
// Holds only a reference, so it is good for as long as the component it was made from: after
// studio.reset() or another make() it must not be used. Most accessors return references too, so a
// test sees the live state and can change it.
struct VfxStudioTestAccess
{
    VfxStudioComponent& s;

    std::vector<ScriptInfo>& rows() { return s.rows; }
    juce::String& currentId() { return s.currentScriptId; }
    juce::ListBox& list() { return s.list; }
    juce::TextEditor& search() { return s.searchField; }
    juce::Label& status() { return s.statusLabel; }
    VfxShaderEditor& editor() { return s.editor; }
    VfxParameterInspector& inspector() { return s.inspector; }
    VfxMappingPanel& mappingPanel() { return s.mappingPanel; }
    VfxPreviewComponent& preview() { return s.preview; }
    juce::Slider& latency() { return s.latencySlider; }
    juce::TabbedComponent& tabs() { return s.tabs; }
    juce::TextButton& thumbnailButton() { return s.thumbnailButton; }
    juce::Component& titleLabel() { return s.titleLabel; }
    juce::Component& searchField() { return s.searchField; }
    // The index must be 0 to 4, in the order of the array: new, duplicate, delete, import, export.
    juce::Button& button (int i)
    {
        juce::TextButton* b[] = { &s.newButton, &s.duplicateButton, &s.deleteButton, &s.importButton,
                                  &s.exportButton };
        return *b[i];
    }
    const juce::String& lastLiveSource() { return s.lastLiveSource; }
    std::vector<Mapping>& mappings() { return s.mappings; }
    std::vector<constscan::CodeConstant>& codeConstants() { return s.codeConstants; }

    void refreshList() { s.refreshList(); }
    void selectRow (int row) { s.selectRow (row); }
    void selectById (const juce::String& id) { s.selectById (id); }
    void createNew() { s.createNew(); }
    void duplicateSelected() { s.duplicateSelected(); }
    void renameRow (int row) { s.renameRow (row); }
    void deleteSelected() { s.deleteSelected(); }
    void showRowMenu (int row) { s.showRowMenu (row); }
    juce::Image thumbnailFor (const ScriptInfo& info) { return s.thumbnailFor (info); }
    static juce::String rowDetailText (const ScriptInfo& info)
    {
        return VfxStudioComponent::rowDetailText (info);
    }
    void captureThumbnail() { s.captureThumbnail(); }
    // Drops one cache entry, so the next thumbnailFor has to do without the cached picture.
    void eraseThumbnail (const juce::String& id) { s.thumbnailCache.erase (id); }
    // Calls the timer's work directly, so a test need not wait for the timer.
    void tick() { s.timerCallback(); }
    // Replaces the studio's time source. Together with tick() this lets a test move time forward
    // without waiting.
    void setClock (std::function<double()> clock) { s.clock = std::move (clock); }
    void showStatus (const juce::String& text) { s.showStatus (text); }
    void pushLive() { s.pushLive(); }
    juce::String statusLine() { return s.statusLine(); }
    // Static, so the line can be checked from plain values without a studio.
    static juce::String formatStatusLine (const FeatureSnapshot& f, bool ok, double fps, double ms,
                                          std::int64_t drops)
    {
        return VfxStudioComponent::formatStatusLine (f, ok, fps, ms, drops);
    }
    std::vector<Mapping> loadMappings (const juce::String& id) { return s.loadMappings (id); }
    juce::File recoveryFile() { return s.recoveryFile(); }
    void doExport() { s.doExport(); }
    void doExportIsf() { s.doExportIsf(); }
    void doImport() { s.doImport(); }
    void doImportIsf() { s.doImportIsf(); }
};
} // namespace vfx

namespace studiotest
{
// Answers every dialog at once from the queues; an empty queue dismisses.
struct ScriptedDialogs : vfx::StudioDialogs
{
    // Each kind of dialog has its own queue and takes one entry from the front, so entries are
    // listed in the order in which the dialogs of that kind appear.
    std::deque<juce::String> names;
    std::deque<int> answers;
    std::deque<juce::File> files;
    std::deque<int> menuChoices;
    juce::StringArray asked; // titles of every dialog, in order
    juce::StringArray nameDefaults;
    juce::StringArray questions;
    std::vector<FileRequest> fileRequests;
    juce::StringArray menus; // each shown menu's item texts joined by "|"

    // A missing name and one that is blank after trimming both end without calling done. The other
    // three dialogs call done even when dismissed.
    void askName (const juce::String& title, const juce::String& initial,
                  std::function<void (juce::String)> done) override
    {
        asked.add (title);
        nameDefaults.add (initial);
        if (names.empty())
            return;
        const auto name = names.front().trim();
        // The entry is removed before done runs, because the callback may open another dialog of
        // this kind, which must get the next answer.
        names.pop_front();
        if (name.isNotEmpty())
            done (name);
    }
    // The button texts are ignored. An empty queue answers 0, which the tests use for declining.
    void askQuestion (const juce::String& title, const juce::String& message, const juce::String&,
                      const juce::String&, std::function<void (int)> done) override
    {
        asked.add (title);
        questions.add (message);
        int answer = 0;
        if (!answers.empty())
        {
            answer = answers.front();
            answers.pop_front();
        }
        done (answer);
    }
    // The request is recorded before the answer, so a test can inspect it after a dismissal too.
    // Dismissal is reported as a default File.
    void chooseFile (const FileRequest& request, std::function<void (juce::File)> done) override
    {
        asked.add (request.title);
        fileRequests.push_back (request);
        juce::File chosen;
        if (!files.empty())
        {
            chosen = files.front();
            files.pop_front();
        }
        done (chosen);
    }
    void showMenu (const juce::PopupMenu& menu, juce::Component*, std::function<void (int)> done) override
    {
        // By default the iterator does not descend into submenus, so only the top level is
        // recorded.
        juce::PopupMenu::MenuItemIterator items (menu);
        juce::StringArray texts;
        while (items.next())
            texts.add (items.getItem().text);
        menus.add (texts.joinIntoString ("|"));
        // 0 is also what JUCE reports for a menu closed without a choice.
        int choice = 0;
        if (!menuChoices.empty())
        {
            choice = menuChoices.front();
            menuChoices.pop_front();
        }
        done (choice);
    }
};

// A user visual with a header input, a long input and code literals.
inline const char* const ringsSource = R"glsl(/*{
  "DESCRIPTION": "Rings",
  "INPUTS": [
    { "NAME": "scale", "TYPE": "float", "DEFAULT": 6.0, "MIN": 1.0, "MAX": 20.0 },
    { "NAME": "shape", "TYPE": "long", "VALUES": [0, 1], "LABELS": ["a", "b"], "DEFAULT": 0 },
    { "NAME": "mirror", "TYPE": "bool", "DEFAULT": true }
  ]
}*/
void main() {
    vec2 uv = isf_FragNormCoord - 0.5;
    float v = 0.5 + 0.5 * sin(length(uv) * scale * 6.2831 - TIME * 2.0);
    gl_FragColor = vec4(v, v * 0.8, 0.25, 1.0);
}
)glsl";

struct VfxStudio : ::testing::Test
{
    void SetUp() override
    {
        root = kelvotest::freshFolder ("studio-root");
        visuals = std::make_unique<vfx::VfxEngine> (audio, root);
    }
    void TearDown() override
    {
        // The studio was built on a reference to the engine, so it has to go first. The dialogs go
        // with it.
        studio.reset();
        visuals.reset();
    }

    // A second call in one test acts like reopening the studio on the same engine and root. The
    // new component is built before the old one is destroyed, and dialogs already points to the
    // new queues by then.
    vfx::VfxStudioTestAccess make()
    {
        auto d = std::make_unique<ScriptedDialogs>();
        // The pointer is taken before the ownership moves into the component.
        dialogs = d.get();
        studio = std::make_unique<vfx::VfxStudioComponent> (*visuals, std::move (d));
        return { *studio };
    }

    vfx::ScriptRepository& repo() { return *visuals->repository; }

    // A user visual holding the text; its id.
    juce::String addVisual (const juce::String& name, const juce::String& source = ringsSource)
    {
        // Creating takes only a kind and a name, so the text is put in by a second step that saves
        // a changed copy. The kind passed is "generator" whatever the source declares.
        const auto made = repo().createScript ("generator", name);
        EXPECT_TRUE (made.ok) << made.message;
        auto info = *repo().findScript (made.value);
        info.source = source;
        const auto saved = repo().saveScript (info);
        EXPECT_TRUE (saved.ok) << saved.message;
        return made.value;
    }

    // Returns what the repository holds and not what the editor shows. An unknown id gives an
    // empty string.
    juce::String storedSource (const juce::String& id)
    {
        const auto* info = repo().findScript (id);
        return info != nullptr ? info->source : juce::String();
    }

    // The engine's live edit as a scene layer of that visual sees it.
    vfx::VisualInstance liveInstance (const juce::String& id)
    {
        // The layer is given nothing but the id, so what it holds beyond that after the sync comes
        // from the engine. The instance is returned by value because the scene is local.
        vfx::VisualScene scene;
        scene.layers.emplace_back();
        scene.layers.back().instance.scriptId = id;
        visuals->syncSceneWithRepository (scene);
        return scene.layers.at (0).instance;
    }

    // Declared before the engine that is built on it, and therefore destroyed after it.
    AudioEngine audio{ nullptr };
    juce::File root;
    std::unique_ptr<vfx::VfxEngine> visuals;
    std::unique_ptr<vfx::VfxStudioComponent> studio;
    // Owned by the studio: null until make() and dangling once the studio is gone.
    ScriptedDialogs* dialogs = nullptr;
};
} // namespace studiotest
