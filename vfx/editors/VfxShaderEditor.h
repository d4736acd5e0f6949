#pragma once

// Code editor for a visual's ISF/GLSL source: toolbar with save, save-as, compile and find
// toggle, a status pill, a find bar, the highlighted code view and the compile diagnostics. It
// owns no visual: text leaves through the callbacks, status codes and diagnostics come back from
// the owner. Message thread only.

#include "vfx/editors/ShaderDiagnostics.h"
#include "vfx/editors/VfxGlslTokeniser.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <vector>

namespace vfx
{
class VfxShaderEditor : public juce::Component,
                        public juce::CodeDocument::Listener,
                        public juce::KeyListener,
                        public juce::Timer
{
public:
    enum Status
    {
        saved = 0,
        unsaved = 1,
        compiling = 2,
        compiled = 3,
        warnings = 4,
        compilerErrors = 5,
        live = 6,
        previewOnly = 7
    };

    static constexpr int autoCompileDelayMs = 400;
    static constexpr int toolbarHeight = 34;
    static constexpr int findBarHeight = 36;
    static constexpr int compactContentWidth = 600;
    static constexpr int margin = 10;
    static constexpr int diagnosticRowHeight = 22;
    static constexpr int minListHeight = 60;
    static constexpr int maxListHeight = 160;
    static constexpr int emptyListHeight = 26;
    static constexpr float codeFontHeight = 14.0f;

    class DiagnosticListModel : public juce::ListBoxModel
    {
    public:
        explicit DiagnosticListModel (VfxShaderEditor& e) : editor (e) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    private:
        VfxShaderEditor& editor;
    };

    VfxShaderEditor();
    ~VfxShaderEditor() override;

    std::function<void (const juce::String&)> onCompile;
    std::function<void (const juce::String&)> onSaveAndGoLive;
    std::function<void (const juce::String&)> onSave;
    std::function<void (const juce::String&)> onSaveAs;
    std::function<void()> onTextEdited;

    void loadSource (const juce::String& text);
    juce::String getSource() const { return document.getAllContent(); }
    void setDiagnostics (const std::vector<ShaderDiagnostic>& list);
    const std::vector<ShaderDiagnostic>& getDiagnostics() const noexcept { return diagnostics; }
    void setStatus (int code);
    int getStatus() const noexcept { return status; }
    void refreshStatus();
    juce::String getStatusText() const { return statusLabel.getText(); }
    static juce::String statusText (int code);
    static juce::Colour statusColour (int code);
    void goToLine (int line, int column);
    // A click on a diagnostics row: its line and column; a row out of range is ignored.
    void goToDiagnostic (int row);

    // Save-and-go-live: the "Take Live" button in the toolbar (placed when the width leaves room
    // beside the status pill) saves and switches live at once; with live-follow set, each
    // automatic compilation does the same.
    void takeLive();
    void setLiveFollow (bool shouldFollow) noexcept { liveFollow = shouldFollow; }
    bool isLiveFollow() const noexcept { return liveFollow; }

    // Find bar.
    void toggleFindBar();
    void findNext();
    void replaceCurrent();
    void replaceAll();
    bool isFindBarVisible() const noexcept { return findVisible; }

    juce::CodeDocument& getDocument() noexcept { return document; }
    juce::CodeEditorComponent& getCodeEditor() noexcept { return *codeEditor; }
    juce::TextEditor& getSearchField() noexcept { return searchField; }
    juce::TextEditor& getReplaceField() noexcept { return replaceField; }
    juce::ListBox& getDiagnosticsList() noexcept { return diagnosticsList; }
    juce::Rectangle<int> getStatusArea() const noexcept { return statusArea; }

    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void codeDocumentTextInserted (const juce::String& newText, int insertIndex) override;
    void codeDocumentTextDeleted (int startIndex, int endIndex) override;
    void timerCallback() override;

private:
    void save();
    void edited();
    void styleButton (juce::TextButton& b);
    void styleField (juce::TextEditor& f);

    juce::CodeDocument document;
    VfxGlslTokeniser tokeniser;
    std::unique_ptr<juce::CodeEditorComponent> codeEditor;
    juce::TextButton saveButton, saveAsButton, compileButton, findToggle, takeLiveButton;
    juce::Label statusLabel;
    juce::Rectangle<int> statusArea;

    juce::Component findBar;
    juce::TextEditor searchField, replaceField;
    juce::TextButton findNextButton, replaceButton, replaceAllButton;
    bool findVisible = false;

    std::unique_ptr<DiagnosticListModel> listModel;
    juce::ListBox diagnosticsList;
    std::vector<ShaderDiagnostic> diagnostics;
    int status = previewOnly;
    bool compilePending = false;
    bool liveFollow = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxShaderEditor)
};
} // namespace vfx
