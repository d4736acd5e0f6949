#include "ui/library/LibraryPanel.h"

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"

#include <unordered_set>

void LibraryPanel::startStemBatch (const juce::Array<juce::File>& files)
{
    // In low-resource mode stems are not computed at all: no batch, no button, no text.
    if (files.isEmpty() || !library.isBackgroundWorkAllowed())
        return;
    engine.getStemEngine().startBatch (files);
    // The user asked for this batch: its progress and summary take the line from a held report.
    stemBatchAskedHere = true;
    // A batch of cached files can end before the next poll: it still gets its summary.
    stemBatchSeen = true;
    cancelButton.setVisible (true);
    statusLabel.setText (tr (juce::String::fromUTF8 ("Stems werden generiert\xe2\x80\xa6")),
                         juce::dontSendNotification);
}

void LibraryPanel::askThenGenerateStems (const juce::Array<juce::File>& files)
{
    if (files.isEmpty() || settings::stemGenerateOnAnalysis.load())
        return;
    // Files whose analysis failed give no stems either: they are neither counted nor separated.
    juce::WeakReference<LibraryPanel> weak (this);
    library.keepSeparableFiles (files,
                                [weak] (juce::Array<juce::File> kept)
                                {
                                    if (weak != nullptr && !kept.isEmpty())
                                        weak->askStemQuestion (kept);
                                });
}

void LibraryPanel::askStemQuestion (const juce::Array<juce::File>& files)
{
    juce::WeakReference<LibraryPanel> weak (this);
    juce::AlertWindow::showAsync (
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::QuestionIcon)
            .withTitle (tr ("Stems generieren?"))
            .withMessage (trCount (files.size(),
                                   "F\xc3\xbcr %1 Track jetzt auch Stems generieren?\n\nRechenintensiv, "
                                   "l\xc3\xa4uft im Hintergrund; bereits vorhandene werden \xc3\xbc"
                                   "bersprungen.",
                                   "F\xc3\xbcr %1 Tracks jetzt auch Stems generieren?\n\nRechenintensiv, "
                                   "l\xc3\xa4uft im Hintergrund; bereits vorhandene werden \xc3\xbc"
                                   "bersprungen."))
            .withButton (tr ("Ja"))
            .withButton (tr ("Nein")),
        [weak, files] (int result)
        {
            if (result != 1 || weak == nullptr)
                return;
            // Analyses that failed while the question was open leave their files out too.
            weak->library.keepSeparableFiles (files,
                                              [weak] (juce::Array<juce::File> kept)
                                              {
                                                  if (weak != nullptr)
                                                      weak->startStemBatch (kept);
                                              });
        });
}

void LibraryPanel::generateStemsForSelection (int row)
{
    const auto ids = selectedTrackIds (row);
    const std::unordered_set<juce::int64> wanted (ids.begin(), ids.end());
    juce::Array<juce::File> files;
    for (const auto& r : rows)
        if (wanted.count (r.id) > 0 && !r.missing)
            files.add (juce::File (r.filePath));
    startStemBatch (files);
}

void LibraryPanel::generateStemsForAllMissing()
{
    LibraryDatabase::Query query;
    query.sortColumn = "title";
    query.ascending = true;
    juce::WeakReference<LibraryPanel> weak (this);
    library.queryTracks (query,
                         [weak] (std::vector<TrackRow> result)
                         {
                             if (weak == nullptr)
                                 return;
                             juce::Array<juce::File> files;
                             for (const auto& r : result)
                                 if (!r.missing)
                                     files.add (juce::File (r.filePath));
                             weak->startStemBatch (files);
                         });
}
