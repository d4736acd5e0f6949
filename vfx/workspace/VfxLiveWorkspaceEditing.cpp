// The selected visual: the edit model between the shader editor, the inspector, the editor
// preview and the engine's live edit; saving, presets, and taking the visual to a monitor.

#include "settings/Localisation.h"
#include "vfx/editors/ConstantWriteBack.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/io/VfxFiles.h"
#include "vfx/engine/output/OutputRouting.h"
#include "vfx/engine/shader/IsfMetadata.h"
#include "vfx/workspace/VfxLiveWorkspace.h"

namespace vfx
{
void VfxLiveWorkspace::selectVisual (const juce::String& id)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // What the status line said was about the visual shown before.
    if (id != currentScriptId)
        statusLabel.setText ({}, juce::dontSendNotification);
    currentScriptId = id;
    takePending = false;
    for (auto* card : cards)
        if (const bool now = card->scriptId == id; now != card->selected)
        {
            card->selected = now;
            card->repaint();
        }
    const auto visual = engine.repository->getScript (id);
    if (!visual.has_value())
        return;

    previewOnly = false;
    currentName = visual->name;
    savedSource = visual->source;
    editSource = savedSource;
    codeConstants = constscan::scan (savedSource);
    parameterInspector.setCodeConstants (codeConstants);
    constantValues = parameterInspector.getCodeConstantValues();
    staticUniforms.clear();
    parameterInspector.setScript (isf::parseMetadata (savedSource));
    refreshPresets();
    applyEditorState();
    shaderEditor.loadSource (savedSource);
    codeLabel.setText (tr ("SHADER-CODE") + juce::String::fromUTF8 ("  \xc2\xb7  ") + shownName (*visual),
                       juce::dontSendNotification);
}

void VfxLiveWorkspace::compileForPreview (const juce::String& source)
{
    if (currentScriptId.isEmpty())
        return;
    previewOnly = true;
    editSource = source;
    codeConstants = constscan::scan (source);
    parameterInspector.setCodeConstants (codeConstants);
    constantValues = parameterInspector.getCodeConstantValues();
    parameterInspector.showScript (isf::parseMetadata (source));
    applyEditorState();
    shaderEditor.setStatus (VfxShaderEditor::compiling);
    shaderEditor.refreshStatus();
    statusLabel.setText (tr ("Editor-Stand nur in der Vorschau"), juce::dontSendNotification);
}

void VfxLiveWorkspace::saveVisual (const juce::String& source, bool goLive)
{
    if (currentScriptId.isEmpty())
        return;
    auto record = engine.repository->getScript (currentScriptId);
    if (!record.has_value())
        return;
    record->source = source;
    const auto result = engine.repository->saveScript (*record);
    if (!result.ok)
    {
        shaderEditor.setStatus (VfxShaderEditor::compilerErrors);
        shaderEditor.refreshStatus();
        statusLabel.setText (result.message, juce::dontSendNotification);
        return;
    }
    currentScriptId = result.value.isNotEmpty() ? result.value : record->id;
    currentName = record->name;
    savedSource = editSource = source;
    codeConstants = constscan::scan (source);
    parameterInspector.setCodeConstants (codeConstants);
    constantValues = parameterInspector.getCodeConstantValues();
    // The preview shows what the saved text gives, not the defaults of the text before it
    // (a new visual's template, a pasted shader's first version).
    parameterInspector.showSavedScript (isf::parseMetadata (source));
    previewSource = composedPreviewSource();
    // A text the preview could not compile is saved, but does not go live.
    const auto outcome = previewOutcome (previewSource);
    const bool broken = outcome == CompileOutcome::failed;
    previewOnly = !goLive || broken;
    applyEditorState();
    shaderEditor.loadSource (source);
    shaderEditor.setStatus (broken   ? VfxShaderEditor::compilerErrors
                            : goLive ? VfxShaderEditor::live
                                     : VfxShaderEditor::saved);
    shaderEditor.refreshStatus();
    rebuildCards();
    // The card's picture is of the text saved before, also one being taken now: its file may
    // already be on the card before it is done.
    thumbnailLiveSources.erase (currentScriptId);
    queueThumbnail (currentScriptId, true, true);
    saveUnjudged = outcome == CompileOutcome::unknown;
    statusLabel.setText (broken
                             ? tr ("Gespeichert, aber der Shader kompiliert nicht · Live-Ausgabe unverändert")
                         : goLive ? tr ("Gespeichert und live geschaltet")
                                  : tr ("Shader gespeichert · Live-Ausgabe unverändert"),
                         juce::dontSendNotification);
}

void VfxLiveWorkspace::showSaveAsDialog (const juce::String& source)
{
    if (currentScriptId.isEmpty())
        return;
    const auto* visual = engine.repository->findScript (currentScriptId);
    const auto name = visual != nullptr ? visual->name + " " + tr ("Kopie") : tr ("Neuer Shader");
    const juce::Component::SafePointer<VfxLiveWorkspace> safeThis (this);
    dialogs->askText ({ tr ("Speichern unter"), tr ("Name des neuen Shaders:"), "name", name,
                        tr ("Speichern"), tr ("Abbrechen") },
                      [safeThis, source] (int result, const juce::String& text)
                      {
                          auto* self = safeThis.getComponent();
                          if (self == nullptr || result != 1 || text.trim().isEmpty())
                              return;
                          const auto copy =
                              self->engine.repository->duplicateScript (self->currentScriptId, text.trim());
                          if (!copy.ok)
                          {
                              self->statusLabel.setText (copy.message, juce::dontSendNotification);
                              return;
                          }
                          self->currentScriptId = copy.value;
                          self->saveVisual (source, false);
                      });
}

juce::String VfxLiveWorkspace::composedPreviewSource() const
{
    return codeConstants.empty() ? editSource
                                 : constscan::applyValues (editSource, codeConstants, constantValues);
}

void VfxLiveWorkspace::applyEditorState()
{
    previewSource = composedPreviewSource();
    setPreviewText (previewSource);
    editorPreview.setStaticUniforms (staticUniforms);
    if (currentScriptId.isNotEmpty() && !previewOnly)
    {
        engine.setLiveEdit (currentScriptId, previewSource, parameterInspector.getParameterValues(), {});
        engine.outputManager->pushScenesToViews();
    }
}

void VfxLiveWorkspace::setPreviewText (const juce::String& text)
{
    editorPreview.setSource (text);
    previewSetSource = text;
}

void VfxLiveWorkspace::refreshPresets()
{
    parameterInspector.setPresets (currentScriptId.isNotEmpty()
                                       ? engine.repository->listPresets (currentScriptId)
                                       : std::vector<PresetInfo>{});
}

void VfxLiveWorkspace::saveCurrentPreset (const juce::String& name)
{
    if (currentScriptId.isEmpty())
        return;
    PresetInfo preset;
    preset.name = name;
    preset.params = parameterInspector.getParameterValues();
    engine.repository->savePreset (currentScriptId, preset);
    refreshPresets();
}

void VfxLiveWorkspace::loadPreset (const juce::String& presetId)
{
    for (const auto& preset : engine.repository->listPresets (currentScriptId))
        if (preset.id == presetId)
        {
            parameterInspector.setParameterValues (preset.params);
            return;
        }
}

void VfxLiveWorkspace::deletePreset (const juce::String& presetId)
{
    engine.repository->deletePreset (currentScriptId, presetId);
    refreshPresets();
}

VisualScene VfxLiveWorkspace::makeLiveScene (const juce::String& scriptId, const juce::var& params,
                                             const juce::String& outputId, const juce::String& source)
{
    VisualScene scene;
    scene.id = "live:" + outputId;
    scene.name = "Live";
    SceneLayer layer;
    layer.id = files::newId();
    layer.instance.id = files::newId();
    layer.instance.scriptId = scriptId;
    layer.instance.params = params;
    if (source.isNotEmpty())
    {
        layer.instance.isfSource = source;
        layer.instance.pinnedSource = true;
    }
    scene.layers.push_back (std::move (layer));
    return scene;
}

juce::String VfxLiveWorkspace::monitorName (int displayIndex) const
{
    const auto list = enumerateDisplays (displays);
    if (juce::isPositiveAndBelow (displayIndex, (int)list.size()))
        return list[(size_t)displayIndex].label;
    return "Monitor " + juce::String (displayIndex + 1);
}

void VfxLiveWorkspace::takeToOutput()
{
    if (currentScriptId.isEmpty())
    {
        statusLabel.setText (tr ("Erst einen Shader wählen."), juce::dontSendNotification);
        return;
    }
    if (takePending)
        return; // pressed again while waiting: the first press still stands
    // A new live layer has no older program to fall back on: a text that does not compile would
    // leave the output black. So a take goes out only with the preview's verdict on its text,
    // however long a busy render thread takes to give it; only a preview without an OpenGL
    // context, which never judges, lets it through unjudged.
    const auto outcome = previewOutcome (previewSource);
    if (outcome == CompileOutcome::unknown && editorPreview.hasContext())
    {
        takePending = true;
        statusLabel.setText (tr ("Kompiliert …"), juce::dontSendNotification);
        return;
    }
    finishTake (outcome);
}

void VfxLiveWorkspace::continueTake()
{
    if (!takePending)
        return;
    const auto outcome = previewOutcome (previewSource);
    if (outcome != CompileOutcome::unknown)
    {
        takePending = false;
        finishTake (outcome);
        return;
    }
    if (!editorPreview.hasContext())
    {
        // Hidden or closed before it could judge: the take is refused rather than sent unjudged.
        takePending = false;
        statusLabel.setText (tr ("Vorschau hat den Shader nicht geprüft – Ausgabe unverändert."),
                             juce::dontSendNotification);
    }
}

void VfxLiveWorkspace::finishTake (CompileOutcome outcome)
{
    if (outcome == CompileOutcome::failed)
    {
        shaderEditor.setStatus (VfxShaderEditor::compilerErrors);
        shaderEditor.refreshStatus();
        statusLabel.setText (tr ("Shader kompiliert nicht – Ausgabe unverändert."),
                             juce::dontSendNotification);
        return;
    }
    previewOnly = false;
    applyEditorState();
    shaderEditor.setStatus (VfxShaderEditor::live);
    shaderEditor.refreshStatus();

    int display = targetDisplay;
    if (display < 0)
    {
        const auto list = enumerateDisplays (displays);
        for (size_t i = 0; i < list.size() && display < 0; ++i)
            if (!list[i].isPrimary)
                display = (int)i;
        if (display < 0 && !tiles.isEmpty())
            display = tiles.getFirst()->displayIndex;
    }
    if (display < 0)
    {
        statusLabel.setText (tr ("Kein Monitor erkannt."), juce::dontSendNotification);
        return;
    }
    auto& outputs = *engine.outputManager;
    if (const auto outputId = outputs.claimDisplay (display, true, true); outputId.isNotEmpty())
    {
        const double seconds = durationSlider.getValue() / 1000.0;
        const int type = transitionBox.getSelectedId() - 1;
        outputs.startOutputTransition (
            outputId,
            makeLiveScene (currentScriptId, parameterInspector.getParameterValues(), outputId, previewSource),
            type, seconds);
    }
    targetDisplay = display;
    refreshTiles();
    statusLabel.setText (tr ("Übernommen: ") + currentName + juce::String::fromUTF8 ("  \xe2\x86\x92  ") +
                             monitorName (display),
                         juce::dontSendNotification);
}

VfxLiveWorkspace::CompileOutcome VfxLiveWorkspace::previewOutcome (const juce::String& source)
{
    if (editorPreview.isCompileSettled() && previewSetSource.isNotEmpty())
    {
        judgedSource = previewSetSource;
        judgedOk = editorPreview.isCompileOk();
        noteCompileVerdict (judgedSource, judgedOk);
    }
    if (judgedSource.isEmpty() || judgedSource != source)
        return CompileOutcome::unknown;
    return judgedOk ? CompileOutcome::ok : CompileOutcome::failed;
}

void VfxLiveWorkspace::noteCompileVerdict (const juce::String& source, bool ok)
{
    if (source.isEmpty())
        return;
    if (const auto known = compileVerdicts.find (source);
        known != compileVerdicts.end() && known->second == ok)
        return;
    // Texts pile up while one is edited; the newest verdicts are the ones that matter.
    if (compileVerdicts.size() >= maxCompileVerdicts)
        compileVerdicts.clear();
    compileVerdicts[source] = ok;
    // A node of this text may change its mark.
    timelineStrip.repaint();
    if (showEditor != nullptr)
        showEditor->repaint();
}

bool VfxLiveWorkspace::sourceFails (const juce::String& source) const
{
    const auto known = compileVerdicts.find (source);
    return known != compileVerdicts.end() && !known->second;
}

void VfxLiveWorkspace::syncDiagnostics()
{
    const auto outcome = previewOutcome (previewSource);
    if (saveUnjudged && outcome != CompileOutcome::unknown)
    {
        saveUnjudged = false;
        if (outcome == CompileOutcome::failed && previewSource == previewSetSource &&
            editSource == savedSource)
            statusLabel.setText (
                tr ("Gespeichert, aber der Shader kompiliert nicht · Live-Ausgabe unverändert"),
                juce::dontSendNotification);
    }
    continueTake();

    // Until the preview has judged the text it was last given, its list is of an older text, or
    // half written by its render thread: the editor would show errors that a save then denies.
    if (!editorPreview.isCompileSettled())
        return;
    const auto diagnostics = editorPreview.getDiagnostics();
    // The compile count makes a clean compile after a clean compile still reach the editor, which
    // waits in "Kompiliert …" until it hears of it.
    juce::String signature = editorPreview.isCompileOk() ? "ok|" : "err|";
    signature << (juce::int64)editorPreview.getCompileCount() << "|";
    for (const auto& d : diagnostics)
        signature << d.line << ":" << d.message << "|";
    if (signature == lastDiagnosticsSignature)
        return;
    lastDiagnosticsSignature = signature;
    const auto* visual = engine.repository->findScript (currentScriptId);
    auto list = withUnsupportedNotes (
        diagnostics, isf::findUnsupportedFeatures (
                         previewSource, visual != nullptr && isf::hasOwnVertexShader (visual->folder)));
    for (auto& d : list)
        d.column = juce::jmax (1, d.column);
    shaderEditor.setDiagnostics (list);
}
} // namespace vfx
