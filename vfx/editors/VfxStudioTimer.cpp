// The studio's tick: compile diagnostics to the editor (mapped back onto the editor's lines), the
// recovery snapshot of unsaved text, the mapping meters and the status line; and, once, the offer
// to restore a snapshot an earlier run left.

#include "settings/Localisation.h"
#include "vfx/editors/StudioFiles.h"
#include "vfx/editors/VfxStudioComponent.h"

namespace vfx
{
namespace
{
// Polls the preview and the engine on each tick and passes on what changed. Diagnostics are
// translated with the layout pushLive stored for the text it last sent, and a signature shared
// with showSource suppresses repeats. The recovery offer and the periodic snapshot use the same
// file, so the offer has to come first. Restoring loads the text as an unsaved edit, which later
// snapshots cover again.
const juce::String separator = juce::String::fromUTF8 ("  \xc2\xb7  ");
} // namespace

void VfxStudioComponent::timerCallback()
{
    forwardDiagnostics();
    if (!recoveryChecked)
    {
        // Set before asking: if the dialog lets the timer run on, the next tick must not ask
        // again.
        recoveryChecked = true;
        offerRecovery();
    }
    updateRecoverySnapshot();
    // Comes before the early return, so the meters keep moving while a message is held.
    mappingPanel.setLevels (preview.getMappingValues());
    // A message rewritten at the next tick would be gone before anyone could read it.
    if (messageHeld && clock() - messageShownAt < statusMessageHoldMs)
        return;
    // Reached once the hold is over: a message shown at 10000 ms keeps the label until 14000 ms.
    messageHeld = false;
    statusLabel.setText (statusLine(), juce::dontSendNotification);
}

// Dereferences recoveryDir, so callers check it for null first. The key is fixed, so there is one
// snapshot for the whole studio, not one per visual.
juce::File VfxStudioComponent::recoveryFile() const
{
    return studio::recoveryFileFor (*recoveryDir, studio::recoveryKey);
}

void VfxStudioComponent::updateRecoverySnapshot()
{
    if (recoveryDir == nullptr || currentScriptId.isEmpty())
        return;
    // 40 ticks of 50 ms give a check about every two seconds; ticks without a visual do not count.
    if (++tickCount % snapshotEveryTicks != 0)
        return;
    const auto text = editor.getSource();
    const auto* stored = repository->findScript (currentScriptId);
    // Both sides are normalised, so differences that normaliseText evens out do not count as
    // unsaved. A visual the repository no longer knows always does.
    const bool unsaved =
        stored == nullptr || studio::normaliseText (text) != studio::normaliseText (stored->source);
    // The id goes on the first line and the text after it, so the next start knows which visual it
    // belongs to. Once nothing is unsaved the file is removed, or it would be offered needlessly.
    if (unsaved)
        studio::writeRecoverySnapshot (*recoveryDir, studio::recoveryKey, currentScriptId + "\n" + text);
    else
        recoveryFile().deleteFile();
}

void VfxStudioComponent::forwardDiagnostics()
{
    const auto diagnostics = preview.getDiagnostics();
    juce::String signature = preview.isCompileOk() ? "ok|" : "err|";
    for (const auto& d : diagnostics)
        signature << juce::String (d.line) << ":" << d.message << "|";
    if (signature == diagnosticsSignature)
        return;
    diagnosticsSignature = signature;
    const auto* visual = repository != nullptr ? repository->findScript (currentScriptId) : nullptr;
    // Only the preview's diagnostics need mapping back; the notes on unsupported features are
    // found in the editor's own text.
    auto forEditor = withUnsupportedNotes (
        lastLiveLayout.toEditorLines (diagnostics),
        isf::findUnsupportedFeatures (editor.getSource(),
                                      visual != nullptr && isf::hasOwnVertexShader (visual->folder)));
    // Raises columns below 1 to 1; a 0 becomes 1, a 7 stays.
    for (auto& d : forEditor)
        d.column = juce::jmax (1, d.column);
    editor.setDiagnostics (forEditor);
}

juce::String VfxStudioComponent::statusLine() const
{
    return formatStatusLine (engine.getFeatureSnapshot(), preview.isCompileOk(), preview.getMeasuredFps(),
                             preview.getFrameTimeMs(), engine.getAudioOverflowCount());
}

juce::String VfxStudioComponent::formatStatusLine (const FeatureSnapshot& f, bool compileOk, double fps,
                                                   double frameMs, std::int64_t drops)
{
    juce::String line;
    // The unrounded frame time decides on the slow mark: 20.0 ms gets none, while 20.04 ms is
    // still printed as 20.0 but marked.
    line << "BPM " << juce::String (f.bpm, 1) << separator << "RMS " << juce::String (f.rms, 2) << separator
         << "Bass " << juce::String (f.bass, 2) << separator << "Treble " << juce::String (f.treble, 2)
         << separator << (compileOk ? "Shader OK" : "Shader-Fehler") << separator
         << juce::String (juce::roundToInt (fps)) << " FPS" << separator << juce::String (frameMs, 1) << " ms"
         << (frameMs > slowFrameMs ? separator + "LANGSAM" : juce::String()) << separator << "Drops "
         << juce::String (drops);
    return line;
}

void VfxStudioComponent::offerRecovery()
{
    if (recoveryDir == nullptr)
        return;
    const auto file = recoveryFile();
    studio::RecoverySnapshot snapshot;
    const auto read = studio::readRecoverySnapshot (file, snapshot);
    if (read == studio::SnapshotRead::missing)
        return;
    if (read == studio::SnapshotRead::malformed)
    {
        // Deleted so that an unreadable snapshot does not come up at each start.
        file.deleteFile();
        return;
    }
    // Text equal to the stored source leaves nothing to restore. If the visual is gone the
    // question is still asked, and restoreSnapshot finds the text a new place.
    if (const auto* stored = repository->findScript (snapshot.id);
        stored != nullptr && studio::normaliseText (snapshot.text) == studio::normaliseText (stored->source))
    {
        file.deleteFile();
        return;
    }
    dialogs->askQuestion (tr ("Wiederherstellung"),
                          tr ("Es gibt nicht gespeicherte Shader-\xc3\x84nderungen. "
                              "Wiederherstellen?"),
                          tr ("Wiederherstellen"), tr ("Verwerfen"),
                          [this, snapshot, file] (int answer)
                          {
                              if (answer == 1)
                                  restoreSnapshot (snapshot.id, snapshot.text);
                              // Runs for both answers; the lambda holds its own copy of the
                              // snapshot and does not need the file.
                              file.deleteFile();
                          });
}

void VfxStudioComponent::restoreSnapshot (const juce::String& id, const juce::String& text)
{
    if (repository->findScript (id) != nullptr)
    {
        selectById (id);
    }
    else
    {
        // The visual is gone: the text goes into a visual of its own, never into the current one.
        const auto made = createVisualFromText (studio::isfKind (isf::parseMetadata (text)),
                                                tr ("Wiederhergestellt"), text, false);
        // A text the repository refuses still reaches the editor, unsaved, in the new visual.
        if (made.value.isEmpty())
            return;
        currentScriptId = made.value;
        refreshList();
        selectById (made.value);
    }
    // Must follow the selection above, so that the recovered text and not the stored one ends up
    // in the editor.
    editor.loadSource (text);
    setCodeSource (text);
    pushLive();
    showStatus (tr ("Wiederhergestellt."));
}
} // namespace vfx
