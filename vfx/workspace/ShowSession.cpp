/*
 * Holds the show being edited and plays a copy of it. Edits change currentShow, refresh the
 * player's copy while a show runs and write the file at once. startShow only sets up the player;
 * tick must then be called regularly, advances it by the elapsed time and hands a changed node to
 * playShowItem, which claims outputs and sends an overlay or a scene. stopShow resets the displays
 * gathered in showDisplays. Imports are read on importWorker and come back to the message thread
 * in finishImport, guarded by a ticket that a later choice drops.
 */
#include "vfx/workspace/ShowSession.h"

#include "settings/Localisation.h"
#include "vfx/engine/output/OutputRouting.h"
#include "vfx/engine/output/VfxOutputManager.h"
#include "vfx/engine/repository/ScriptRepository.h"
#include "vfx/workspace/ShowExchange.h"
#include "vfx/workspace/ShowRecipes.h"

namespace vfx
{
namespace
{
constexpr double millisecondsToSeconds = 0.001;
constexpr int newShowMode = 1;
} // namespace

// Readings are milliseconds with a fraction; tick turns the difference between two of them into
// seconds.
ShowSession::Clock ShowSession::highResolutionClock()
{
    return [] { return juce::Time::getMillisecondCounterHiRes(); };
}

ShowSession::ShowSession (VfxOutputManager& outputManager, const ScriptRepository* scripts,
                          juce::File showsFolder, Clock clockMs, const DisplayProvider& displayProvider,
                          FileOperations& fileOperations)
    : outputs (outputManager), repository (scripts), files (std::move (showsFolder), fileOperations),
      clock (std::move (clockMs)), displays (displayProvider)
{
    currentShow.name = tr ("Show");
    currentShow.mode = newShowMode;
}

// The ticket is dropped first, so that a read under way ends at its next progress call instead of
// running through the whole file.
ShowSession::~ShowSession()
{
    dropPendingImport();
    importWorker.stop();
}

void ShowSession::status (const juce::String& text)
{
    if (onStatus != nullptr)
        onStatus (text);
}

juce::String ShowSession::visualName (const juce::String& scriptId) const
{
    if (repository != nullptr)
        if (const auto* info = repository->findScript (scriptId))
            return info->name;
    return {};
}

// The player works on its own copy of the show. Just that copy is replaced here: the player's
// index, pass count and playing flag stay, so an edit does not restart a running show.
void ShowSession::replacePlayerCopy()
{
    if (showPlaying)
        showPlayer.show = currentShow;
}

// Shared end of the add methods. The player's copy and the file are brought up to date before the
// listeners rebuild the nodes, and the new last node is selected after that rebuild, when it can
// have a view.
void ShowSession::editTail()
{
    replacePlayerCopy();
    saveShow();
    if (onNodesRebuilt != nullptr)
        onNodesRebuilt();
    if (onSelectNode != nullptr)
        onSelectNode ((int)currentShow.items.size() - 1);
}

void ShowSession::addVisualToShow (const juce::String& scriptId, const juce::var& params,
                                   const juce::String& source)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (scriptId.isEmpty())
    {
        status (tr ("Erst einen Shader wählen."));
        return;
    }
    currentShow.items.push_back (
        showrecipes::makeVisualItem (scriptId, visualName (scriptId), targetDisplay, params, source));
    editTail();
    // The node stays in the show even when its shader fails; the message comes after the save, so
    // it is the last status shown.
    if (nodeFails (currentShow.items.back()))
        status (tr ("Shader kompiliert nicht – Ausgabe unverändert."));
}

void ShowSession::addImages (const juce::Array<juce::File>& chosen)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (chosen.isEmpty())
        return;
    // Files beyond VfxPlaylist::maxItems are left out: with two places free, the first two of five
    // files are taken.
    for (const auto& file : chosen)
        if (currentShow.items.size() < VfxPlaylist::maxItems)
            currentShow.items.push_back (showrecipes::makeImageItem (file, targetDisplay));
    editTail();
}

void ShowSession::addText (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (text.trim().isEmpty())
        return;
    currentShow.items.push_back (showrecipes::makeTextItem (text, targetDisplay));
    editTail();
}

// Changes the node in place, so its position and the live index stay valid. An id the repository
// does not know is still set, with the old label kept.
void ShowSession::setShowItemVisual (int index, const juce::String& scriptId)
{
    if (index < 0 || index >= (int)currentShow.items.size() || scriptId.isEmpty())
        return;
    const ScriptInfo* known = repository != nullptr ? repository->findScript (scriptId) : nullptr;
    showrecipes::setItemVisual (currentShow.items[(size_t)index], scriptId, known);
    replacePlayerCopy();
    saveShow();
    if (onNodesRebuilt != nullptr)
        onNodesRebuilt();
}

void ShowSession::moveShowItem (int index, int delta)
{
    if (!showrecipes::moveItem (currentShow, index, delta))
        return;
    commitShow();
    if (onNodesRebuilt != nullptr)
        onNodesRebuilt();
}

// currentItemIndex follows the shift: with node 3 live, removing node 1 makes it 2, removing node
// 3 makes it -1 and removing node 5 leaves it alone.
void ShowSession::removeShowItem (int index)
{
    if (index < 0 || index >= (int)currentShow.items.size())
        return;
    currentShow.items.erase (currentShow.items.begin() + index);
    // The live node is gone: nothing points at it any more until the player's next step.
    if (index == currentItemIndex)
        currentItemIndex = -1;
    else if (index < currentItemIndex)
        --currentItemIndex;
    commitShow();
    if (onNodesRebuilt != nullptr)
        onNodesRebuilt();
}

void ShowSession::commitShow()
{
    replacePlayerCopy();
    saveShow();
}

// Nothing is written yet; the next edit saves the show. The fresh id gives it a file of its own,
// so that save does not overwrite the show edited before.
void ShowSession::newShow()
{
    dropPendingImport(); // the later choice wins
    currentShow = {};
    currentShow.id = showrecipes::newShowId();
    currentShow.name = tr ("Show");
    currentShow.mode = newShowMode;
    currentShowFile = juce::File();
    stopShow();
    if (onNodesRebuilt != nullptr)
        onNodesRebuilt();
}

// files.save may give currentShow a new id, and the file it wrote becomes the current one. After a
// failure currentShowFile stays, and onSavedShowsChanged is called all the same.
bool ShowSession::saveShow()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto written = files.save (currentShow);
    if (written)
        currentShowFile = *written;
    else
        // The editor saves at every keystroke: a silent failure would lose the show.
        status (tr ("Show konnte nicht gespeichert werden."));
    if (onSavedShowsChanged != nullptr)
        onSavedShowsChanged();
    return written.has_value();
}

// Reading comes first, so a file that gives no show leaves the edited show, a running show and an
// import under way untouched.
bool ShowSession::loadShowFile (const juce::File& file)
{
    auto loaded = ShowFiles::load (file);
    if (!loaded)
        return false;
    dropPendingImport(); // the later choice wins
    currentShow = std::move (*loaded);
    currentShowFile = file;
    stopShow();
    if (onNodesRebuilt != nullptr)
        onNodesRebuilt();
    return true;
}

// Returns whether the read was queued, not whether it gave a show. A running show stops at once,
// but the edited show stays until finishImport has a replacement. The ticket ties the task to this
// request: progress and result count only while pendingImport is still that ticket.
bool ShowSession::importShow (const juce::File& file, bool mediaPlaylist)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!file.existsAsFile())
        return false;
    stopShow();
    dropPendingImport();
    auto ticket = std::make_shared<ImportTicket>();
    pendingImport = ticket;
    status (tr ("Import läuft … %1 %").replace ("%1", "0"));
    // Asked only inside the callAsync lambdas, which run on the message thread, so the worker
    // itself never touches the session.
    const juce::WeakReference<ShowSession> weak (this);
    const bool posted = importWorker.post (
        [weak, ticket, file, mediaPlaylist]
        {
            int shownPercent = 0;
            const auto progress = [&] (double fraction)
            {
                if (ticket->dropped.load())
                    return false;
                // A message is posted only when the whole percentage rises: 0.426 gives 42, and a
                // following 0.429 posts nothing. This keeps a long read from flooding the message
                // thread.
                if (const int percent = (int)(fraction * 100.0); percent > shownPercent)
                {
                    shownPercent = percent;
                    juce::MessageManager::callAsync (
                        [weak, ticket, percent]
                        {
                            if (auto* session = weak.get();
                                session != nullptr && session->pendingImport == ticket)
                                session->status (
                                    tr ("Import läuft … %1 %").replace ("%1", juce::String (percent)));
                        });
                }
                return true;
            };
            // Held by a shared pointer, so finishImport can move the show out although the
            // lambda's captures are const.
            auto result = std::make_shared<showexchange::ImportResult> (
                mediaPlaylist ? showexchange::importMediaPlaylist (file, progress)
                              : showexchange::importShow (file, progress));
            if (ticket->dropped.load())
                return;
            juce::MessageManager::callAsync (
                [weak, ticket, result]
                {
                    if (auto* session = weak.get())
                        session->finishImport (ticket, *result);
                });
        });
    // No task will answer for this ticket, so it must not stay pending.
    if (!posted)
        pendingImport.reset();
    return posted;
}

// The flag reaches the worker, which keeps its own hold on the ticket and stops at its next check.
// Resetting pendingImport makes messages already queued for the old ticket fail their comparison.
void ShowSession::dropPendingImport()
{
    if (pendingImport != nullptr)
        pendingImport->dropped = true;
    pendingImport.reset();
}

// A dropped ticket ends here, so a late result cannot replace a show chosen since. The status is
// shown with or without a show. The imported show is not saved here and has no current file until
// an edit saves it.
void ShowSession::finishImport (const std::shared_ptr<ImportTicket>& ticket,
                                showexchange::ImportResult& result)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (ticket != pendingImport)
        return;
    pendingImport.reset();
    status (result.status);
    if (!result.show)
        return;
    currentShow = std::move (*result.show);
    currentShowFile = juce::File();
    if (onNodesRebuilt != nullptr)
        onNodesRebuilt();
}

// Sends nothing itself: the first node goes out from tick when the player reports a change, and
// until then currentItemIndex is -1. Taking the clock here keeps the time before the start out of
// the first step.
void ShowSession::startShow()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentShow.items.empty())
    {
        status (tr ("Show ist leer – erst Shader hinzufügen."));
        return;
    }
    // A show that ended by itself is no longer playing but still has its displays in showDisplays,
    // so both are checked.
    if (showPlaying || !showDisplays.empty())
        stopShow();
    // Play is the user's own: it opens the show's displays again, also those closed before.
    outputs.forgetClosedByUser();

    showPlayer.show = currentShow;
    showPlayer.playing = true;
    showPlayer.startPending = true;
    showPlayer.skipRequested = false;
    showPlayer.currentIndex = 0;
    showPlayer.passCount = 0;
    showPlaying = true;
    currentItemIndex = -1;
    lastTickMs = clock();
    if (onShowRowButtons != nullptr)
        onShowRowButtons();
}

// May be called when nothing plays. The loop then has work only if an ended show left displays
// behind, and the callbacks run either way.
void ShowSession::stopShow()
{
    JUCE_ASSERT_MESSAGE_THREAD
    showPlaying = false;
    showPlayer.playing = false;
    currentItemIndex = -1;
    for (const int display : showDisplays)
    {
        if (const auto index = findDisplayOutput (outputs.outputs, display, {}); index >= 0)
            outputs.setOverlay (outputs.outputs[(size_t)index].id, ShowOverlay());
        outputs.claimDisplay (display, false, false);
    }
    showDisplays.clear();
    if (onPlayState != nullptr)
        onPlayState (-1, false);
    if (onOutputsChanged != nullptr)
        onOutputsChanged();
    if (onShowRowButtons != nullptr)
        onShowRowButtons();
}

void ShowSession::playShowItem (int index)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (index < 0 || index >= (int)currentShow.items.size())
        return;
    // Set before the checks below, so a node that sends nothing still becomes the live one that
    // tick reports, while the outputs keep their picture.
    currentItemIndex = index;
    // A copy: the callbacks below may edit the show.
    const auto item = currentShow.items[(size_t)index];
    const bool overlay = showrecipes::hasOverlayContent (item);
    if (item.scriptId.isEmpty() && !overlay)
        return;
    // Sent, it would black out the outputs: its layer would have no program to draw with.
    if (!overlay && nodeFails (item))
    {
        status (tr ("Shader kompiliert nicht – Ausgabe unverändert."));
        return;
    }

    std::vector<int> targets;
    // A negative target stands for the whole list of displays: with two of them the targets are 0
    // and 1.
    if (item.targetDisplay < 0)
        for (int d = 0; d < (int)enumerateDisplays (displays).size(); ++d)
            targets.push_back (d);
    else
        targets.push_back (item.targetDisplay);

    // Cleared only after the checks, so a refused node leaves the previous overlay in place.
    outputs.clearOverlays();
    for (const int display : targets)
    {
        // An output the user closed while the show runs stays closed; the show plays on into
        // the others.
        if (outputs.isClosedByUser (display))
            continue;
        const auto id = outputs.claimDisplay (display, true, true);
        if (id.isEmpty())
            continue;
        showDisplays.insert (display);
        if (overlay)
        {
            // The overlay fades in over the node's transition time, which replaces the fade-in
            // time stored in the overlay.
            auto shown = item.overlay;
            shown.fadeInSeconds = (float)item.transitionSeconds;
            outputs.setOverlay (id, shown);
        }
        else
            outputs.startOutputTransition (id, makeLiveScene (item.scriptId, item.params, id, item.source),
                                           item.transition, item.transitionSeconds);
    }
    // Called once per node, not per display, even when no display took the visual.
    if (!overlay && onVisualSent != nullptr)
        onVisualSent (item);
    if (onOutputsChanged != nullptr)
        onOutputsChanged();
}

// True only when sourceFails rejects the text that would play: the node's own shader text if it
// has one, else the repository's. Without that callback, for a node with overlay content or for an
// unknown id the answer is false, so the node is sent.
bool ShowSession::nodeFails (const PlaylistItem& item) const
{
    if (sourceFails == nullptr || item.scriptId.isEmpty() || showrecipes::hasOverlayContent (item))
        return false;
    if (item.source.isNotEmpty())
        return sourceFails (item.source);
    const auto* visual = repository != nullptr ? repository->findScript (item.scriptId) : nullptr;
    return visual != nullptr && sourceFails (visual->source);
}

// Steps the player by measured time, so uneven calls do not change a node's length: 16 ms since
// the last call count as 0.016 s. The play state is reported on each call while a show plays, also
// on the one that ends it, then with -1 and false.
void ShowSession::tick (std::int64_t beatCount, std::int64_t barCount)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!showPlaying)
        return;
    const auto now = clock();
    const auto seconds = lastTickMs > 0.0 ? (now - lastTickMs) * millisecondsToSeconds : 0.0;
    lastTickMs = now;
    const auto step = showPlayer.advance (seconds, beatCount, barCount);
    if (step.changed)
        playShowItem (step.index);
    if (!showPlayer.playing)
    {
        // A show in mode 0 has ended; the outputs keep its last picture.
        showPlaying = false;
        currentItemIndex = -1;
        if (onShowRowButtons != nullptr)
            onShowRowButtons();
    }
    if (onPlayState != nullptr)
        onPlayState (currentItemIndex, showPlaying);
}

// Builds a scene with one layer. The scene id depends on the output alone, while the layer and its
// instance get new ids at each call, so a node played again does not share them with its earlier
// run.
VisualScene ShowSession::makeLiveScene (const juce::String& scriptId, const juce::var& params,
                                        const juce::String& outputId, const juce::String& source)
{
    VisualScene scene;
    scene.id = "live:" + outputId;
    scene.name = "Live";
    SceneLayer layer;
    layer.id = juce::Uuid().toDashedString();
    layer.opacity = 1.0f;
    layer.visible = true;
    layer.instance.id = juce::Uuid().toDashedString();
    layer.instance.scriptId = scriptId;
    layer.instance.params = params;
    // Pinned only when the node brings its own shader text; otherwise the instance names just the
    // script.
    if (source.isNotEmpty())
    {
        layer.instance.isfSource = source;
        layer.instance.pinnedSource = true;
    }
    scene.layers.push_back (std::move (layer));
    return scene;
}
} // namespace vfx
