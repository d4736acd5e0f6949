#pragma once

// The visual studio: the repository's visuals in a searchable list beside the shader editor, the
// preview, the parameter inspector and the mapping panel. Every edit goes at once to the preview
// and to the engine's live edit (code constants made audio-reactive become "_ka<index>"
// uniforms); saving writes the slider values into the code. A timer forwards compile
// diagnostics, feeds the mapping meters, writes the status line and keeps a snapshot of unsaved
// text in the visuals root's CrashRecovery folder, offered back on the next start. Visuals are
// exchanged as packages (.vfxpack) and as standard ISF shaders. Message thread only; the
// preview's render thread reads what pushLive hands it under the preview's locks.
//
// The implementation is split by concern: VfxStudioComponent.cpp (layout, list, management),
// VfxStudioEditing.cpp (showing, live source, saving), VfxStudioTimer.cpp (diagnostics, status
// line, recovery), VfxStudioExchange.cpp (import and export).

#include "vfx/editors/StudioDialogs.h"
#include "vfx/editors/StudioLiveSource.h"
#include "vfx/editors/VfxMappingPanel.h"
#include "vfx/editors/VfxParameterInspector.h"
#include "vfx/editors/VfxPreviewComponent.h"
#include "vfx/editors/VfxShaderEditor.h"
#include "vfx/engine/VfxEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

namespace vfx
{
class VfxStudioComponent : public juce::Component,
                           public juce::ListBoxModel,
                           public juce::ChangeListener,
                           public juce::Timer
{
public:
    static constexpr int timerIntervalMs = 50;
    static constexpr int snapshotEveryTicks = 40;
    static constexpr double slowFrameMs = 20.0;
    static constexpr int thumbnailSize = 256;
    // An operation's message stays this long before the status line takes the label back.
    static constexpr double statusMessageHoldMs = 4000.0;
    static constexpr int listRowHeight = 48;
    static constexpr double minLatencyMs = -250.0, maxLatencyMs = 500.0;
    static constexpr int margin = 8;
    static constexpr int topBarHeight = 28, titleWidth = 150, latencySliderWidth = 220,
                         latencyLabelWidth = 110;
    static constexpr int statusHeight = 22;
    static constexpr int leftColumnWidth = 280, searchHeight = 26, buttonRowHeight = 26;
    static constexpr int minRightColumnWidth = 320, rightColumnPercent = 40;
    static constexpr int thumbnailButtonHeight = 24;
    static constexpr int smallGap = 4, gap = 6;

    // dialogs: null uses the window system's dialogs.
    explicit VfxStudioComponent (VfxEngine& engine, std::unique_ptr<StudioDialogs> dialogs = nullptr);
    ~VfxStudioComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& event) override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

private:
    friend struct VfxStudioTestAccess;

    // Layout, list and management.
    void refreshList();
    void selectRow (int row);
    void selectById (const juce::String& id);
    int rowOf (const juce::String& id) const;
    void createNew();
    void duplicateSelected();
    void renameRow (int row);
    void deleteSelected();
    void showRowMenu (int row);
    void captureThumbnail();
    juce::Image thumbnailFor (const ScriptInfo& info);
    // The row's second line: the category path and the "Factory" badge.
    static juce::String rowDetailText (const ScriptInfo& info);
    void promptForName (const juce::String& title, const juce::String& initialText,
                        std::function<void (juce::String)> done);
    void showStatus (const juce::String& text);

    // Editing.
    void wireEditing();
    void showSource (const juce::String& source);
    void setCodeSource (const juce::String& source);
    static juce::StringArray numericInputNames (const juce::String& source);
    void refreshPresets();
    void pushLive();
    juce::String bakeValues (const juce::String& source);
    bool saveSource (const juce::String& source, bool live);
    void save (const juce::String& text);
    void saveAndGoLive (const juce::String& text);
    void saveAs (const juce::String& text);
    std::vector<Mapping> loadMappings (const juce::String& id) const;
    void saveMappings (const std::vector<Mapping>& list);

    // Timer.
    void forwardDiagnostics();
    void offerRecovery();
    void updateRecoverySnapshot();
    juce::String statusLine() const;
    static juce::String formatStatusLine (const FeatureSnapshot& features, bool compileOk, double fps,
                                          double frameMs, std::int64_t drops);
    juce::File recoveryFile() const;
    void restoreSnapshot (const juce::String& id, const juce::String& text);

    // Exchange.
    void showExportMenu();
    void showImportMenu();
    void doExport();
    void doExportIsf();
    void doImport();
    void doImportIsf();
    void importIsfFile (const juce::File& file);
    void exportIsfTo (const juce::File& target, const juce::String& text);
    // A user visual of the kind and name holding the text; the result's value is its id, also when
    // only the save of the text failed (it then keeps its template). Failures show their message.
    ScriptRepository::Result createVisualFromText (const juce::String& kind, const juce::String& name,
                                                   const juce::String& text, bool tagIsf);

    VfxEngine& engine;
    ScriptRepository* repository = nullptr;
    std::unique_ptr<StudioDialogs> dialogs;

    juce::Label titleLabel, latencyLabel;
    juce::Slider latencySlider;
    juce::TextEditor searchField;
    juce::ListBox list;
    juce::TextButton newButton, duplicateButton, deleteButton, importButton, exportButton;
    VfxShaderEditor editor;
    VfxPreviewComponent preview;
    VfxParameterInspector inspector;
    VfxMappingPanel mappingPanel;
    juce::TabbedComponent tabs{ juce::TabbedButtonBar::TabsAtTop };
    juce::TextButton thumbnailButton;
    juce::Label statusLabel;

    std::map<juce::String, juce::Image> thumbnailCache;
    std::vector<ScriptInfo> rows;
    juce::String currentScriptId;
    juce::String diagnosticsSignature;

    juce::String scannedSource;
    std::vector<constscan::CodeConstant> codeConstants;
    std::vector<double> constantValues;
    std::vector<StaticUniform> staticUniforms;
    std::vector<VfxParameterInspector::AudioRequest> audioRequests;
    std::vector<Mapping> mappings;
    juce::String lastLiveSource;
    // How the preview's lines map back onto the editor's text.
    studio::LiveSource lastLiveLayout;

    std::unique_ptr<juce::File> recoveryDir;
    int tickCount = 0;
    bool recoveryChecked = false;

    // Milliseconds on a steady clock; tests replace it.
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    double messageShownAt = 0.0;
    bool messageHeld = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxStudioComponent)
};
} // namespace vfx
