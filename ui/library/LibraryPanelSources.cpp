#include "ui/library/LibraryPanel.h"

#include "library/DesktopFiles.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/SettingsWriter.h"
#include "ui/look/TextPrompt.h"

//==============================================================================
// The list and its setting

juce::StringArray LibraryPanel::readSourceFolders (const juce::String& value)
{
    juce::StringArray lines;
    lines.addTokens (value, "\r\n", {}); // a CR LF pair leaves an empty token, dropped below
    juce::StringArray folders;
    for (const auto& line : lines)
    {
        const auto text = line.trim();
        // A hand-edited relative line names no folder we could scan.
        if (text.isEmpty() || !juce::File::isAbsolutePath (text))
            continue;
        // Linux paths differ by case: only the same path twice is a duplicate.
        const auto path = juce::File (text).getFullPathName();
        if (!folders.contains (path))
            folders.add (path);
    }
    return folders;
}

void LibraryPanel::addSourceFolder (const juce::File& folder)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto path = folder.getFullPathName().trim();
    if (path.isEmpty() || sourceFolders.contains (path))
        return;
    sourceFolders.add (path);
    saveSourceFolders();
}

void LibraryPanel::saveSourceFolders()
{
    if (settings == nullptr)
        return;
    settings->setValue (sourceFoldersKey, sourceFolders.joinIntoString ("\n"));
    settings::saveInBackground (*settings);
}

//==============================================================================
// Kinds and labels

LibraryPanel::SourceKind LibraryPanel::sourceKindOf (const juce::String& path,
                                                     const NetworkMountTest& onNetworkMount)
{
    // A typed share path, or a folder on a mounted share; the share itself is not touched.
    if (path.startsWith ("//") || (onNetworkMount != nullptr && onNetworkMount (path)))
        return SourceKind::network;
    const auto lower = path.toLowerCase();
    for (const auto* word : { "onedrive", "dropbox", "google drive", "icloud" })
        if (lower.contains (word))
            return SourceKind::cloud;
    return SourceKind::local;
}

juce::String LibraryPanel::sourceLabel (const juce::String& path, const NetworkMountTest& onNetworkMount)
{
    juce::String prefix;
    switch (sourceKindOf (path, onNetworkMount))
    {
    case SourceKind::network:
        prefix = juce::String::fromUTF8 ("NAS \xc2\xb7 "); // the same in every language
        break;
    case SourceKind::cloud:
        prefix = tr (juce::String::fromUTF8 ("CLOUD \xc2\xb7 "));
        break;
    case SourceKind::local:
        prefix = tr (juce::String::fromUTF8 ("LOKAL \xc2\xb7 "));
        break;
    }
    const auto name = path.fromLastOccurrenceOf ("/", false, false);
    return prefix + (name.isEmpty() ? path : name);
}

//==============================================================================
// The menu

juce::PopupMenu LibraryPanel::buildSourcesMenu (const juce::StringArray& sources, bool importing,
                                                const NetworkMountTest& onNetworkMount)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (tr ("BIBLIOTHEKSQUELLEN"));
    menu.addItem (addSourceItem,
                  tr (juce::String::fromUTF8 ("Ordner hinzuf\xc3\xbcgen und scannen \xe2\x80\xa6")),
                  !importing);
    menu.addItem (networkSourceItem, tr (juce::String::fromUTF8 ("NAS-/Netzwerkpfad eingeben \xe2\x80\xa6")),
                  !importing);
    menu.addItem (rescanSourcesItem, tr ("Alle Quellen neu scannen"), !importing && !sources.isEmpty());
    menu.addItem (freeMusicItem, tr (juce::String::fromUTF8 ("Freie Musik online \xe2\x80\xa6")), !importing);

    if (sources.isEmpty())
        return menu;
    menu.addSeparator();
    const int listed = juce::jmin (sources.size(), maxMenuSources);
    for (int i = 0; i < listed; ++i)
    {
        juce::PopupMenu sub;
        sub.addItem (scanSourceBase + i, tr ("Jetzt scannen"), !importing);
        sub.addItem (removeSourceBase + i, tr ("Quelle entfernen"));
        sub.addItem (revealSourceBase + i, tr (juce::String::fromUTF8 ("Im Dateimanager \xc3\xb6"
                                                                       "ffnen")));
        menu.addSubMenu (sourceLabel (sources[i], onNetworkMount), sub);
    }
    return menu;
}

void LibraryPanel::showSourcesMenu()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto menu = buildSourcesMenu (sourceFolders, library.isImportRunning(),
                                  [] (const juce::String& path) { return desktop::isOnNetworkMount (path); });
    juce::WeakReference<LibraryPanel> weak (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sourcesButton),
                        [weak] (int result)
                        {
                            if (weak != nullptr && result != 0)
                                weak->handleSourcesMenuResult (result);
                        });
}

void LibraryPanel::handleSourcesMenuResult (int result)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The list may have changed while the menu was open.
    const auto sourceAt = [this, result] (int base)
    {
        const int index = result - base;
        return index >= 0 && index < juce::jmin (sourceFolders.size(), maxMenuSources) ? index : -1;
    };

    if (result == addSourceItem)
        startImport();
    else if (result == networkSourceItem)
        promptNetworkSource();
    else if (result == rescanSourcesItem)
        rescanAllSources();
    else if (result == freeMusicItem)
        openFreeMusicBrowser();
    else if (const int scan = sourceAt (scanSourceBase); scan >= 0)
        beginFolderScan (juce::File (sourceFolders[scan]));
    else if (const int removed = sourceAt (removeSourceBase); removed >= 0)
    {
        sourceFolders.remove (removed);
        saveSourceFolders();
    }
    else if (const int shown = sourceAt (revealSourceBase); shown >= 0)
    {
        // The file manager opens the parent folder; it cannot be told to select the source in it.
        if (!desktop::revealInFileManager (juce::File (sourceFolders[shown])))
        {
            DBG ("sources: file manager not started for " << sourceFolders[shown]);
        }
    }
}

//==============================================================================
// The network dialog

void LibraryPanel::promptNetworkSource()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A share is scanned where it is mounted; a bare share name cannot be read from here.
    TextPrompt prompt;
    prompt.title = tr ("NAS-/Netzwerkquelle");
    prompt.message = tr ("UNC-Pfad oder eingebundenen Netzwerkordner eingeben, z. B. /mnt/musik");
    prompt.field = "path";
    prompt.placeholder = tr ("Netzwerkpfad");
    prompt.confirmText = tr (juce::String::fromUTF8 ("Hinzuf\xc3\xbcgen und scannen"));
    juce::WeakReference<LibraryPanel> weak (this);
    askForText (prompt,
                [weak] (const juce::String& path)
                {
                    if (weak != nullptr)
                        weak->addNetworkSource (path);
                });
}

void LibraryPanel::addNetworkSource (const juce::String& typed)
{
    const auto text = typed.trim();
    // A relative text has no folder to stand for.
    if (text.isEmpty() || !juce::File::isAbsolutePath (text))
        return;
    // Neither step looks for the folder: an unreachable one is remembered and scans as empty.
    const juce::File folder (text);
    addSourceFolder (folder);
    beginFolderScan (folder);
}

//==============================================================================
// Scanning all sources in turn

void LibraryPanel::rescanAllSources()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A running import no longer drops the request: the first folder waits for it.
    if (sourceFolders.isEmpty() || sourceScanActive)
        return;
    pendingSourceScans = sourceFolders;
    sourceScanNewFiles.clear();
    sourceScanAdded = 0;
    sourceScanChecked = 0;
    sourceScanLeftOut.clear();
    sourceScanLeftOutReasons.clear();
    sourceScanActive = true;
    ++sourceScanRun;
    setImportControls (true, true);
    scanNextSource();
}

void LibraryPanel::scanNextSource()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Cancelled, or a folder is still in the service: its final report continues the scan.
    if (!sourceScanActive || sourceFolderRunning)
        return;
    // The service drops a scan asked for while it imports, without a report: wait for it instead.
    // The end waits too, so that the controls are not freed under another import.
    if (library.isImportRunning())
    {
        continueSourceScanLater (sourceWaitMs);
        return;
    }

    if (!pendingSourceScans.isEmpty())
    {
        const juce::File next (pendingSourceScans[0]);
        pendingSourceScans.remove (0);
        startSourceFolderScan (next);
        return;
    }

    sourceScanActive = false;
    if (!hasWaitingImports())
        setImportControls (false, false);
    statusLabel.setText (tr ("Quellenscan fertig: ") + trCount (sourceScanAdded, "%1 neu", "%1 neu") + ", " +
                             trCount (sourceScanChecked,
                                      "%1 gepr\xc3\xbc"
                                      "ft",
                                      "%1 gepr\xc3\xbc"
                                      "ft") +
                             leftOutReport (sourceScanLeftOut, sourceScanLeftOutReasons),
                         juce::dontSendNotification);
    if (const auto list = leftOutList (sourceScanLeftOut, sourceScanLeftOutReasons); list.isNotEmpty())
        statusLabel.setTooltip (statusLabel.getText() + "\n\n" + list);
    scheduleRefresh (true, true);
    if (!sourceScanNewFiles.isEmpty() && !settings::stemGenerateOnAnalysis.load())
    {
        const auto files = sourceScanNewFiles;
        sourceScanNewFiles.clear();
        askThenGenerateStems (files);
    }
}

void LibraryPanel::continueSourceScanLater (int delayMs)
{
    juce::WeakReference<LibraryPanel> weak (this);
    const int run = sourceScanRun;
    juce::Timer::callAfterDelay (delayMs,
                                 [weak, run]
                                 {
                                     if (weak != nullptr && weak->sourceScanRun == run)
                                         weak->scanNextSource();
                                 });
}

void LibraryPanel::startSourceFolderScan (const juce::File& folder)
{
    sourceFolderRunning = true;
    setImportControls (true, true);
    // Its own route: a report of any other import must not be counted as this folder's.
    juce::WeakReference<LibraryPanel> weak (this);
    const int run = sourceScanRun;
    library.scanFolder (folder,
                        [weak, run] (LibraryService::ScanProgress progress)
                        {
                            if (weak != nullptr)
                                weak->onSourceScanProgress (progress, run);
                        });
}

void LibraryPanel::onSourceScanProgress (const LibraryService::ScanProgress& progress, int run)
{
    if (!progress.finished)
    {
        onScanProgress (progress);
        return;
    }
    sourceFolderRunning = false;

    if (!sourceScanActive || run != sourceScanRun)
    {
        // Cancelled: this folder ends as a single import; a scan started since waits for it.
        onScanProgress (progress);
        if (sourceScanActive)
            continueSourceScanLater (sourceHandOverMs);
        return;
    }

    sourceScanAdded += progress.addedCount;
    sourceScanChecked += progress.checkedCount;
    sourceScanLeftOut.addArray (progress.leftOutFiles);
    sourceScanLeftOutReasons.insert (sourceScanLeftOutReasons.end(), progress.leftOutReasons.begin(),
                                     progress.leftOutReasons.end());
    for (const auto& path : progress.addedFiles)
        sourceScanNewFiles.add (juce::File (path));
    if (progress.error.isNotEmpty())
        statusLabel.setText (progress.error, juce::dontSendNotification);
    continueSourceScanLater (sourceHandOverMs);
}
