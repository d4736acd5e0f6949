/*
 * Brings audio into the library from dropped or chosen files, from a chosen folder and from the
 * free-music window, and reports the outcome on the status line. Single files end up in
 * importDroppedFiles and folders in beginFolderScan; both hand the work to the LibraryService,
 * whose progress comes back through onScanProgress. Neither starts a scan while an import is
 * running: a folder or a download that arrives meanwhile is parked until startWaitingImports takes
 * it up. The callbacks hold the panel by weak reference, since it may be gone by the time they
 * run.
 */
#include "ui/library/LibraryPanel.h"

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/library/OpenMusicBrowser.h"
#include "ui/look/WindowPlacement.h"

namespace
{
// JUCE's XDG lookup; no start folder when the system names none.
juce::File musicFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    return folder.isDirectory() ? folder : juce::File();
}

// Keeps the order of the input. The result may be empty, for instance after a cancelled chooser,
// and importDroppedFiles then does nothing.
juce::Array<juce::File> audioFilesOf (const juce::Array<juce::File>& files)
{
    juce::Array<juce::File> kept;
    for (const auto& f : files)
        if (LibraryService::isAcceptedAudioFile (f) && f.existsAsFile())
            kept.add (f);
    return kept;
}

// The free-music window stays beside the application (not modal) and goes away when closed.
class FreeMusicWindow : public juce::DialogWindow
{
public:
    explicit FreeMusicWindow (const juce::String& title)
        : juce::DialogWindow (title, theme::colour (theme::backgroundPanel), true, true)
    {
    }

    void closeButtonPressed() override
    {
        // Hidden at once but deleted later from the message loop, because this runs inside one of
        // the window's own calls. The SafePointer turns null if the window is deleted by other
        // means first, and deleting null does nothing.
        setVisible (false);
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (this)]
                                         { delete safe.getComponent(); });
    }

    // The base class would merely hide the window. It would then stay alive, and
    // openFreeMusicBrowser would find it and bring it forward instead of building a new one.
    bool escapeKeyPressed() override
    {
        closeButtonPressed();
        return true;
    }
};

// Looks at direct children only and stops at the first folder found, so a large directory need not
// be listed to its end.
bool hasSubfolder (const juce::File& folder)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
    {
        juce::ignoreUnused (entry);
        return true;
    }
    return false;
}
} // namespace

//==============================================================================

LeafBlockingBrowser::LeafBlockingBrowser (const juce::File& start, const juce::FileFilter* filter)
    : juce::FileBrowserComponent (juce::FileBrowserComponent::openMode |
                                      juce::FileBrowserComponent::canSelectDirectories,
                                  start, filter, nullptr)
{
}

// A folder with subfolders is opened as usual by the base class. One without any is selected in
// place, so that a double click never leads to an empty level.
void LeafBlockingBrowser::fileDoubleClicked (const juce::File& file)
{
    if (file.isDirectory() && !hasSubfolder (file))
    {
        // Opening it would show an empty level with nothing left to choose.
        if (auto* list = getDisplayComponent())
            list->setSelectedFile (file);
        // getSelectedFile reads the name box and takes an empty one to mean the folder being
        // shown. The full path makes it return this folder instead, whatever level is on display.
        setFileName (file.getFullPathName());
        return;
    }
    juce::FileBrowserComponent::fileDoubleClicked (file);
}

//==============================================================================
// Controls

void LibraryPanel::setImportControls (bool importing, bool folderScan)
{
    // Both import buttons are locked during any import, as startImport and startImportFiles refuse
    // to run then.
    importFolderButton.setEnabled (!importing);
    importTracksButton.setEnabled (!importing);
    // The sources are locked only by a folder scan: (true, false), as used for single files,
    // leaves this button enabled, while (true, true) disables it.
    sourcesButton.setEnabled (!(importing && folderScan));
    cancelButton.setVisible (importing);
}

// Drops the queued source folders and the parked folder, then stops the running import and the
// stem batch. Entries in waitingDownloads are kept, because the user has already been told that
// they are imported.
void LibraryPanel::cancelImportAndStems()
{
    // Read before the reset below, as the test at the end needs to know whether a sources scan was
    // under way.
    const bool hadSourceScan = sourceScanActive;
    pendingSourceScans.clear();
    sourceScanActive = false;
    ++sourceScanRun;
    // An empty File means that no folder is parked. This too must be noted before it is cleared.
    const bool hadWaitingFolder = waitingFolder != juce::File();
    waitingFolder = juce::File();
    // Both queues are empty by now, so the end of this import cannot start a folder that the user
    // has just cancelled. If the import is still running after the call, its final report restores
    // the controls.
    library.cancelImport();
    library.stopStemBatch();
    // A scan that was only waiting (or between two folders) has no final report to restore the
    // controls.
    if ((hadWaitingFolder || hadSourceScan) && !library.isImportRunning() && waitingDownloads.isEmpty())
        setImportControls (false, false);
}

//==============================================================================
// Imports

void LibraryPanel::importDroppedFiles (const juce::Array<juce::File>& files, juce::int64 containerId)
{
    // Files handed over during a running import are dropped, not parked. Callers that must not
    // lose a file, such as importDownloadedFile, check for a running import themselves first.
    JUCE_ASSERT_MESSAGE_THREAD
    if (files.isEmpty() || library.isImportRunning())
        return;

    setImportControls (true, false);
    juce::WeakReference<LibraryPanel> weak (this);
    library.scanFiles (
        files,
        [weak] (LibraryService::ScanProgress progress)
        {
            if (weak != nullptr)
                weak->onScanProgress (progress);
        },
        [weak, containerId] (std::vector<juce::int64> ids)
        {
            if (weak == nullptr)
                return;
            // The id was captured when the import began, so the tracks go to the container given
            // then, even if the user has since opened another. An id of 0 means that the tracks go
            // into the library only.
            if (containerId > 0)
                for (const auto id : ids)
                    weak->library.addTrackToPlaylist (containerId, id);
            weak->scheduleRefresh (true, true);
        });
}

void LibraryPanel::startImportFiles()
{
    if (library.isImportRunning())
        return;
    // JUCE's own chooser, not a desktop helper program.
    importChooser.reset();
    // Held as a member because launchAsync returns at once, and the chooser has to outlive its
    // dialog.
    importChooser =
        std::make_unique<juce::FileChooser> (tr ("Track(s) importieren"), musicFolder(), audioPattern, false);
    juce::WeakReference<LibraryPanel> weak (this);
    importChooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
            juce::FileBrowserComponent::canSelectMultipleItems,
        [weak] (const juce::FileChooser& chooser)
        {
            // The container is read when the chooser closes, not when it was opened. A cancelled
            // chooser gives no results, which ends in the empty check of importDroppedFiles.
            if (weak != nullptr)
                weak->importDroppedFiles (audioFilesOf (chooser.getResults()), weak->shownContainerId);
        });
}

void LibraryPanel::startImport()
{
    // A folder dialog that is still open blocks a second one, since both would share folderBrowser
    // and folderFilter.
    if (library.isImportRunning() || folderDialog != nullptr)
        return;

    // The browser keeps a plain pointer to the filter, so the old browser has to go before its
    // filter is replaced.
    folderBrowser.reset();
    folderFilter = std::make_unique<juce::WildcardFileFilter> (audioPattern, "*", tr ("Audiodateien"));
    folderBrowser = std::make_unique<LeafBlockingBrowser> (musicFolder(), folderFilter.get());
    auto* box = new juce::FileChooserDialogBox (
        tr ("Musikordner importieren"),
        tr (juce::String::fromUTF8 (
            "Ordner wählen. Ordner ohne Unterordner lassen sich nur auswählen, nicht öffnen.")),
        *folderBrowser, false, theme::colour (theme::backgroundPanel), nullptr);
    // Kept as the sign that a dialog is open; the check at the top and the clean-up after closing
    // both rely on it.
    folderDialog = box;
    box->centreAroundComponent (juce::TopLevelWindow::getActiveTopLevelWindow(), folderDialogWidth,
                                folderDialogHeight);
    box->setVisible (true);

    juce::WeakReference<LibraryPanel> weak (this);
    // The final argument lets JUCE delete the box once it is dismissed, so nothing here may delete
    // it. The box only refers to the browser, which the panel owns.
    box->enterModalState (true,
                          juce::ModalCallbackFunction::create (
                              [weak] (int result)
                              {
                                  if (weak == nullptr)
                                      return;
                                  // The dialog ends with 1 when the choice is confirmed; any other
                                  // result leaves the sources and the library as they are.
                                  if (result == 1 && weak->folderBrowser != nullptr)
                                  {
                                      const auto folder = weak->folderBrowser->getSelectedFile (0);
                                      if (folder.isDirectory())
                                      {
                                          weak->addSourceFolder (folder);
                                          weak->beginFolderScan (folder);
                                      }
                                  }
                                  // The dialog still refers to the browser until it has been deleted, right
                                  // after this.
                                  juce::MessageManager::callAsync (
                                      [weak]
                                      {
                                          // If a new dialog has been opened before this runs,
                                          // folderDialog is set again and the browser and filter
                                          // belong to that dialog, so they must stay.
                                          if (weak != nullptr && weak->folderDialog == nullptr)
                                          {
                                              // Browser before filter, for the same pointer reason
                                              // as when they are created.
                                              weak->folderBrowser.reset();
                                              weak->folderFilter.reset();
                                          }
                                      });
                              }),
                          true);
}

// Scans the folder now or parks it. The controls switch to their importing state in both cases, so
// that a parked folder can be cancelled as well.
void LibraryPanel::beginFolderScan (const juce::File& folder)
{
    setImportControls (true, true);
    // The service drops a scan asked for while it imports; this one starts when that import ends.
    if (library.isImportRunning())
    {
        // There is room for one folder only; a later one replaces it.
        waitingFolder = folder;
        return;
    }
    juce::WeakReference<LibraryPanel> weak (this);
    library.scanFolder (folder,
                        [weak] (LibraryService::ScanProgress progress)
                        {
                            if (weak != nullptr)
                                weak->onScanProgress (progress);
                        });
}

// Starts at most one waiting item per call, so it has to be called again after each import ends. A
// parked folder goes before the downloads.
void LibraryPanel::startWaitingImports()
{
    if (!hasWaitingImports() || library.isImportRunning())
        return;
    if (waitingFolder != juce::File())
    {
        // Copied and cleared before the scan starts, because beginFolderScan may park the folder
        // again and a later reset would lose it.
        const auto folder = waitingFolder;
        waitingFolder = juce::File();
        beginFolderScan (folder);
        return;
    }
    // Downloads are imported one at a time, oldest first: with two waiting, this call takes the
    // first and leaves the second. Each goes to the container shown when its turn comes.
    const auto file = waitingDownloads.removeAndReturn (0);
    importDroppedFiles ({ file }, shownContainerId);
}

// Shortens paths for the status line. A trailing slash marks a folder and is cut off before the
// search for the last slash, which would otherwise leave an empty name: "/m/Live/" becomes "Live/"
// and "/m/a.txt" becomes "a.txt".
juce::String LibraryPanel::leftOutNames (const juce::StringArray& paths,
                                         const std::vector<ImportRefusal>& reasons)
{
    juce::StringArray names;
    for (int i = 0; i < juce::jmin (paths.size(), maxLeftOutNamesShown); ++i)
    {
        const auto& path = paths[i];
        const bool folder = path.endsWithChar ('/');
        const auto trimmed = folder ? path.dropLastCharacters (1) : path;
        auto name = trimmed.fromLastOccurrenceOf ("/", false, false) + (folder ? "/" : "");
        // Reasons belong to paths by index. The list may be shorter than the paths, and a path
        // without a reason is shown by its name alone.
        if ((size_t)i < reasons.size())
            name << " (" << reasons[(size_t)i].text() << ")";
        names.add (name);
    }
    // One closing entry stands for all names beyond the limit.
    if (paths.size() > maxLeftOutNamesShown)
        names.add (juce::String::fromUTF8 ("\xe2\x80\xa6"));
    return names.joinIntoString (", ");
}

// The text starts with its own comma, so it can be appended to the report as it is. With nothing
// left out it is empty and adds nothing.
juce::String LibraryPanel::leftOutReport (const juce::StringArray& paths,
                                          const std::vector<ImportRefusal>& reasons)
{
    if (paths.isEmpty())
        return {};
    return ", " + trCount (paths.size(), "%1 ausgelassen:", "%1 ausgelassen:") + " " +
           leftOutNames (paths, reasons);
}

// The long form for the tooltip: full paths, one to a line and without the limit of leftOutNames.
juce::String LibraryPanel::leftOutList (const juce::StringArray& paths,
                                        const std::vector<ImportRefusal>& reasons)
{
    juce::StringArray lines;
    for (int i = 0; i < paths.size(); ++i)
        lines.add (paths[i] +
                   ((size_t)i < reasons.size() ? ": " + reasons[(size_t)i].text() : juce::String()));
    return lines.joinIntoString ("\n");
}

// Receives the running updates as well as the final report of an import; only the final one
// touches the controls, refreshes the list and may ask about stems.
void LibraryPanel::onScanProgress (const LibraryService::ScanProgress& progress)
{
    if (!progress.finished)
    {
        // The first update of a new import retires the previous report together with its tooltip.
        heldReport.clear();
        statusLabel.setTooltip ({});
        auto text = tr ("Scan: ") + juce::String (progress.processedCount) + " / " +
                    juce::String (progress.totalCount);
        if (progress.currentFileName.isNotEmpty())
            text << juce::String::fromUTF8 ("  \xc2\xb7  ") << progress.currentFileName;
        statusLabel.setText (text, juce::dontSendNotification);
        return;
    }

    // The folders of a sources scan report on their own route (LibraryPanelSources.cpp); this is
    // another import, and work waiting for it keeps the controls in their importing state.
    if (!hasWaitingImports() && !sourceScanActive)
        setImportControls (false, false);
    // "geprüft" counts every entry the import looked at, the log's count.
    auto text = tr ("Import fertig: ") + trCount (progress.addedCount, "%1 neu", "%1 neu") + ", " +
                trCount (progress.checkedCount, "%1 geprüft", "%1 geprüft");
    if (progress.missingCount >= 1)
        text << ", " << trCount (progress.missingCount, "%1 fehlend", "%1 fehlend");
    text << leftOutReport (progress.leftOutFiles, progress.leftOutReasons);
    // Files the library refused are failures, not checked tracks.
    if (!progress.failedFiles.isEmpty())
        text << ", " << trCount (progress.failedFiles.size(), "%1 fehlgeschlagen:", "%1 fehlgeschlagen:")
             << " " << leftOutNames (progress.failedFiles, progress.failedReasons);
    // Left-out entries come before failed ones, and the line break goes in only when both lists
    // have content.
    auto list = leftOutList (progress.leftOutFiles, progress.leftOutReasons);
    if (const auto failed = leftOutList (progress.failedFiles, progress.failedReasons); failed.isNotEmpty())
        list << (list.isEmpty() ? "" : "\n") << failed;
    // An error replaces the counts on the status line, while the tooltip still lists the entries
    // below it.
    if (progress.error.isNotEmpty())
        text = progress.error;
    statusLabel.setText (text, juce::dontSendNotification);
    // The whole report, then every entry with its reason.
    statusLabel.setTooltip (list.isEmpty() ? text : text + "\n\n" + list);
    // While this is not empty, pollStemBatch leaves the status line alone for batches that were
    // not asked for here.
    heldReport = text;
    scheduleRefresh (true, true);

    // With stem generation tied to the analysis switched on there is nothing to ask, so the
    // question comes only when that setting is off and tracks were really added.
    if (!progress.addedFiles.isEmpty() && !settings::stemGenerateOnAnalysis.load())
    {
        juce::Array<juce::File> files;
        for (const auto& path : progress.addedFiles)
            files.add (juce::File (path));
        askThenGenerateStems (files);
    }
}

//==============================================================================
// Free music

void LibraryPanel::openFreeMusicBrowser()
{
    // One window at a time: while it exists, a further call only brings it forward.
    if (auto* window = freeMusicWindow.getComponent())
    {
        window->toFront (true);
        return;
    }

    auto browser = std::make_unique<OpenMusicBrowser>();
    juce::WeakReference<LibraryPanel> weak (this);
    browser->onFileDownloaded = [weak] (const juce::File& file)
    {
        if (weak != nullptr)
            weak->importDownloadedFile (file);
    };

    // The window deletes itself when closed. The panel merely keeps a reference, which is why the
    // download callback above guards against a panel that is gone.
    auto* window =
        new FreeMusicWindow (tr (juce::String::fromUTF8 ("Freie Musik \xc2\xb7 Internet Archive")));
    // The window takes over the browser here. The false keeps the window from adopting the
    // content's size.
    window->setContentOwned (browser.release(), false);
    window->setUsingNativeTitleBar (true);
    window->setResizable (true, false);
    freeMusicWindow = window;

    window->setResizeLimits (freeMusicMinWidth, freeMusicMinHeight, freeMusicMaxWidth, freeMusicMaxHeight);
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* shown = nullptr;
    int largest = 0;
    const auto panelArea = getScreenBounds();
    for (const auto& d : displays.displays)
    {
        // The display that shares the largest area with the panel wins. A panel 800 high with 600
        // of its width on one screen and 400 on the next compares 480000 with 320000 and picks the
        // first. With no overlap at all, shown stays null and the primary display is used.
        const auto overlap = d.totalArea.getIntersection (panelArea);
        if (overlap.getWidth() * overlap.getHeight() > largest)
        {
            largest = overlap.getWidth() * overlap.getHeight();
            shown = &d;
        }
    }
    const auto* main = displays.getPrimaryDisplay();
    if (shown == nullptr)
        shown = main;
    if (shown == nullptr || main == nullptr)
    {
        // Without any known display there is nothing to measure against, so the window is shown
        // without being placed.
        window->setVisible (true);
        return;
    }
    const int w = juce::jmin (freeMusicWidth, shown->userArea.getWidth());
    const int h = juce::jmin (freeMusicHeight, shown->userArea.getHeight());
    window->setBounds (main->userArea.withSizeKeepingCentre (w, h));
    ui::keepOnScreen (*window);
    window->setVisible (true);
    window->toFront (true);
}

void LibraryPanel::importDownloadedFile (const juce::File& file)
{
    // A file that has been moved or deleted since its download is passed over silently.
    if (file.getFullPathName().isEmpty() || !file.existsAsFile())
        return;
    // The browser has told the user it is imported: a running import only delays it.
    if (library.isImportRunning())
    {
        // Taken up later by startWaitingImports; importDroppedFiles would discard it now.
        waitingDownloads.add (file);
        return;
    }
    importDroppedFiles ({ file }, shownContainerId);
}
