/*
 * Connects the workspace to its show session and keeps the strip, the show editor, the saved-show
 * rows and the preview in step with it. Control runs two ways: the session reports changes through
 * the callbacks set in wireShowSession, and tickShow drives the session with the beat and bar
 * counts, then compares its state with what is on screen. Additions to the show first hand the
 * session the workspace's target display. Saved shows are listed from the session's files and laid
 * out as rows in a scrolling container.
 */
#include "settings/Localisation.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/repository/ScriptRepository.h"
#include "vfx/engine/shader/IsfMetadata.h"
#include "vfx/workspace/VfxLiveWorkspace.h"

namespace vfx
{
namespace
{
constexpr int showRowPitch = 30, showRowHeight = 26, minShowRowWidth = 10;
} // namespace

const ScriptRepository* VfxLiveWorkspace::ShowHost::scriptRepository() const
{
    return workspace.engine.repository.get();
}

// The callbacks hold a bare this, so the session must not call them once the workspace is gone.
// The show editor may not exist, hence the null check wherever it is used.
void VfxLiveWorkspace::wireShowSession()
{
    session.onStatus = [this] (const juce::String& text)
    {
        statusLabel.setText (text, juce::dontSendNotification);
        // The show's actions are started in the show editor, further down the page.
        if (showEditor != nullptr)
            showEditor->setStatus (text);
    };
    session.onNodesRebuilt = [this]
    {
        if (showEditor != nullptr)
            showEditor->rebuildNodeCards();
        refreshShowStrip();
    };
    session.onSelectNode = [this] (int index)
    {
        if (showEditor != nullptr)
            showEditor->selectNode (index);
    };
    session.onSavedShowsChanged = [this] { refreshSavedShows(); };
    session.onShowRowButtons = [this]
    {
        updateShowRowButtons();
        refreshShowStrip();
    };
    session.onPlayState = [this] (int index, bool running)
    {
        if (showEditor != nullptr)
            showEditor->setPlayState (index, running);
    };
    session.onVisualSent = [this] (const PlaylistItem& item) { visualSent (item); };
    session.onOutputsChanged = [this] { refreshTiles(); };
    // This one is a question, not a notice: it is answered from the compile verdicts noted so far,
    // and a text without a verdict counts as not failing.
    session.sourceFails = [this] (const juce::String& source) { return sourceFails (source); };
}

void VfxLiveWorkspace::addShaderNode (const juce::String& scriptId)
{
    // The session keeps its own target, so the current one is copied over before the node is
    // added.
    session.targetDisplay = targetDisplay;
    // Only the open visual has values and a source of its own here; others play as stored.
    if (scriptId.isNotEmpty() && scriptId == currentScriptId)
        session.addVisualToShow (scriptId, parameterInspector.getParameterValues(), previewSource);
    else
        session.addVisualToShow (scriptId);
    refreshShowStrip();
}

void VfxLiveWorkspace::addShowMedia()
{
    session.targetDisplay = targetDisplay;
    showDialogs.addShowMedia();
}

void VfxLiveWorkspace::addShowText()
{
    session.targetDisplay = targetDisplay;
    showDialogs.addTextOverlay();
}

juce::Image VfxLiveWorkspace::showItemThumbnail (const PlaylistItem& item)
{
    return showPictures.pictureFor (item);
}

void VfxLiveWorkspace::visualSent (const PlaylistItem& item)
{
    // The preview follows the show with the visual's stored text and the node's values.
    const auto* info = engine.repository->findScript (item.scriptId);
    if (info == nullptr)
        return;
    setPreviewText (info->source);
    editorPreview.setStaticUniforms (
        isf::buildStaticUniforms (isf::parseMetadata (info->source), item.params));
    // Kept equal to the text just set, because previewOutcome answers only for the text the
    // preview was judged on.
    previewSource = info->source;
}

void VfxLiveWorkspace::refreshSavedShows()
{
    showRows.clear();
    const juce::WeakReference<VfxLiveWorkspace> weak (this);
    for (const auto& file : session.getFiles().list())
    {
        // A row's delete button asks for the list again after it deleted its file.
        auto* row = showRows.add (std::make_unique<ShowRow> (session, file,
                                                             [weak]
                                                             {
                                                                 if (auto* self = weak.get())
                                                                     self->refreshSavedShows();
                                                             }));
        savedShowsContainer.addAndMakeVisible (row);
    }
    layoutSavedShows();
    updateShowRowButtons();
}

void VfxLiveWorkspace::layoutSavedShows()
{
    // The scroll bar's width is left free even when no bar shows, so rows keep their width as the
    // list grows.
    const int w = juce::jmax (minShowRowWidth,
                              savedShowsViewport.getWidth() - savedShowsViewport.getScrollBarThickness());
    for (int i = 0; i < showRows.size(); ++i)
        showRows[i]->setBounds (0, showRowPitch * i, w, showRowHeight);
    // At least as tall as the viewport: three rows sit at 0, 30 and 60 and need 90 pixels, but a
    // 200 pixel viewport gives a container of 200.
    savedShowsContainer.setSize (w,
                                 juce::jmax (savedShowsViewport.getHeight(), showRowPitch * showRows.size()));
}

void VfxLiveWorkspace::updateShowRowButtons()
{
    for (auto* row : showRows)
        row->updatePlayButton();
}

void VfxLiveWorkspace::tickShow (const FeatureSnapshot& snapshot)
{
    // Ticked first, so that everything below compares against the state after this beat.
    session.tick (snapshot.beatCount, snapshot.barCount);
    // Only a changed number of items is noticed here, not an edit that keeps the count.
    if ((int)currentShow.items.size() != cachedItemCount)
    {
        cachedItemCount = (int)currentShow.items.size();
        refreshShowStrip();
    }
    // -1 stands for no playing node, so stopping also counts as a change and repaints the strip
    // once.
    const int playing = session.isPlaying() ? session.getCurrentItemIndex() : -1;
    if (timelineStrip.playingIndex != playing)
    {
        timelineStrip.playingIndex = playing;
        timelineStrip.repaint();
    }
    playButton.setButtonText (session.isPlaying() ? tr ("■ Stop") : tr ("▶ Abspielen"));
    // The editor's name field writes the show without telling the band.
    const auto name = currentShow.name.isNotEmpty() ? currentShow.name : tr ("Live-Show");
    if (showNameLabel.getText() != name)
        showNameLabel.setText (name, juce::dontSendNotification);
}
} // namespace vfx
