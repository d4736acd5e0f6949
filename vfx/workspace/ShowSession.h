#pragma once

// The live workspace's edited show and its live playback, as a class of its own that the
// workspace owns and forwards to: adding, replacing and moving nodes with the write-through
// after each edit (player copy, then the show file), new/save/load, imports, and the live show
// (start, stop, sending a node to its displays, and the show step of each timer tick). Time
// comes from an injectable millisecond clock and beats and bars from the caller's feature
// snapshot, so tests drive it without waiting. What the workspace shows (node cards, saved-show
// rows, status line, tiles, preview) it learns through the callbacks. Message thread.

#include "core/realtime/BackgroundWorker.h"
#include "vfx/engine/io/FileOperations.h"
#include "vfx/engine/output/DisplayProvider.h"
#include "vfx/engine/render/VisualScene.h"
#include "vfx/engine/show/PlaylistPlayer.h"
#include "vfx/workspace/ShowExchange.h"
#include "vfx/workspace/ShowFiles.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

namespace vfx
{
class VfxOutputManager;
class ScriptRepository;

class ShowSession
{
public:
    using Clock = std::function<double()>;

    // The framework's high-resolution counter in milliseconds.
    static Clock highResolutionClock();

    ShowSession (VfxOutputManager& outputs, const ScriptRepository* repository, juce::File showsFolder,
                 Clock clockMs = highResolutionClock(),
                 const DisplayProvider& displays = DisplayProvider::desktop(),
                 FileOperations& fileOperations = FileOperations::standard());
    ~ShowSession();

    // Owner callbacks; each may stay empty.
    std::function<void (const juce::String& text)> onStatus;
    std::function<void()> onNodesRebuilt;         // the node list changed
    std::function<void (int index)> onSelectNode; // a node was added: select it
    std::function<void()> onSavedShowsChanged;    // the shows folder changed
    std::function<void()> onShowRowButtons;       // play state or current file changed
    std::function<void (int liveIndex, bool running)> onPlayState;
    std::function<void (const PlaylistItem& item)> onVisualSent; // a visual node went out
    std::function<void()> onOutputsChanged;
    // True for a shader text known not to compile; such a node never goes to the outputs, which
    // keep their last picture. Empty: every text counts as compiling.
    std::function<bool (const juce::String& source)> sourceFails;

    // The edited show (edit in place, then call commit) and its file.
    VfxPlaylist currentShow;
    juce::File currentShowFile;
    // The display new nodes target; -1 for all.
    int targetDisplay = -1;

    bool isPlaying() const noexcept { return showPlaying; }
    int getCurrentItemIndex() const noexcept { return currentItemIndex; }
    const std::set<int>& getShowDisplays() const noexcept { return showDisplays; }
    const PlaylistPlayer& getPlayer() const noexcept { return showPlayer; }
    const ShowFiles& getFiles() const noexcept { return files; }

    // Node additions. A visual's parameters and source are given only for the visual open in
    // the editor. Each runs the edit tail: player copy, save, node cards, select the last node.
    void addVisualToShow (const juce::String& scriptId, const juce::var& params = {},
                          const juce::String& source = {});
    void addImages (const juce::Array<juce::File>& chosen);
    void addText (const juce::String& text);
    void setShowItemVisual (int index, const juce::String& scriptId);
    void moveShowItem (int index, int delta);
    void removeShowItem (int index);

    // After an edit of currentShow in place: the player's copy while playing, then the file.
    void commitShow();
    void newShow();
    bool saveShow();
    bool loadShowFile (const juce::File& file);
    // Replaces the edited show by an import (show JSON or media playlist); stops the show first.
    // The file is read and the show built on the session's own thread, with its progress on the
    // status line; the show comes in on the message thread. False: no file to read. A later
    // import, new show or loaded show drops one still under way.
    bool importShow (const juce::File& file, bool mediaPlaylist);
    bool isImporting() const noexcept { return pendingImport != nullptr; }

    void startShow();
    void stopShow();
    void playShowItem (int index);
    // A visual node whose text (its own, else the stored visual's) is known not to compile.
    bool nodeFails (const PlaylistItem& item) const;
    // The show step of the workspace's tick, with the snapshot's running beat and bar counts.
    void tick (std::int64_t beatCount, std::int64_t barCount);

    // "live:" + the output id, named "Live": one layer with the visual, its values and, when
    // given, its own pinned source.
    static VisualScene makeLiveScene (const juce::String& scriptId, const juce::var& params,
                                      const juce::String& outputId, const juce::String& source);

private:
    void status (const juce::String& text);
    void editTail();
    void replacePlayerCopy();
    juce::String visualName (const juce::String& scriptId) const;

    VfxOutputManager& outputs;
    const ScriptRepository* repository;
    ShowFiles files;
    Clock clock;
    const DisplayProvider& displays;

    PlaylistPlayer showPlayer;
    bool showPlaying = false;
    int currentItemIndex = -1;
    double lastTickMs = 0.0;
    std::set<int> showDisplays;

    struct ImportTicket
    {
        std::atomic<bool> dropped{ false };
    };
    void dropPendingImport();
    void finishImport (const std::shared_ptr<ImportTicket>& ticket, showexchange::ImportResult& result);
    std::shared_ptr<ImportTicket> pendingImport;
    // Last: it stops (letting a dropped read end early) before the rest goes.
    kelvo::BackgroundWorker importWorker{ "Show-Import", kelvo::BackgroundWorker::AtStop::dropWaiting };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ShowSession)
};
} // namespace vfx
