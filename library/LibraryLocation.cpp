/*
 * Settles the path of the library database and words the messages about opening it, reading it
 * only, or importing into it. The functions keep no state beyond one cached list of texts and
 * build each message from what the caller passes in. An error text from the database goes through
 * describeOpenError, which the failure message and the import report share.
 */
#include "library/LibraryLocation.h"

#include "settings/DataFolder.h"
#include "settings/Localisation.h"
#include "settings/MessageTranslation.h"

namespace library
{
juce::File databaseFileFor (const juce::File& settingsFile)
{
    // A settings file /a/b/x.settings gives /a/b/library.db, so a different settings file in
    // another folder brings its own library.
    if (settingsFile != juce::File())
        return settingsFile.getSiblingFile (databaseFileName);

    return settings::kelvoDataFolder().getChildFile (databaseFileName);
}

juce::String openFailureTitle()
{
    return tr ("Bibliothek");
}

juce::String openFailureMessage (const juce::String& errorText)
{
    return tr ("Die Musikbibliothek konnte nicht geöffnet werden.") + "\n" + describeOpenError (errorText);
}

juce::String describeOpenError (const juce::String& errorText)
{
    // The engine's own words after it stay as they are.
    const auto migrationFailed = juce::String (LibraryDatabase::migrationFailedText);
    // Only the leading text is swapped for its translation; what follows is cut out by the length
    // of the untranslated prefix, so the comparison must run on the original text.
    if (errorText.startsWith (migrationFailed))
        return tr ("Migration fehlgeschlagen: ") + errorText.substring (migrationFailed.length());
    static const juce::StringArray ownTexts = LibraryDatabase::notRegularFileTexts();
    return settings::translateLeading (errorText, ownTexts);
}

juce::String closedLibraryImportText (const juce::String& errorText)
{
    const auto text =
        tr (juce::String::fromUTF8 ("Die Bibliothek kann gerade keine Tracks aufnehmen, sie ist "
                                    "nicht geöffnet"));
    // The text is kept without its final mark because it goes on in two ways: a full stop when no
    // error is known, or a colon and the described error.
    return errorText.isEmpty() ? text + "." : text + ": " + describeOpenError (errorText);
}

// LibraryService::start puts this in place of the alert from openAlertMessage, and prefers it to
// unwritableLibraryMessage when both would apply.
juce::String newerVersionMessage (const juce::File& databaseFile)
{
    return tr (juce::String::fromUTF8 (
               "Diese Bibliothek wurde mit einer neueren Version von Kelvo Pro angelegt. "
               "Sie wird nur gelesen: Importe, Bearbeitungen und Analysen werden nicht "
               "gespeichert.")) +
           "\n" + databaseFile.getFullPathName();
}

juce::String unwritableLibraryMessage (const juce::File& unwritableFile)
{
    return tr (juce::String::fromUTF8 (
               "Die Bibliothek kann nicht geschrieben werden (Datei schreibgeschützt oder Datenträger voll). "
               "Sie wird nur gelesen: Importe, Bearbeitungen und Analysen werden nicht gespeichert.")) +
           "\n" + unwritableFile.getFullPathName();
}

juce::String readOnlyImportText (bool madeByNewerVersion)
{
    return madeByNewerVersion
               ? tr (juce::String::fromUTF8 (
                     "Nichts importiert: Die Bibliothek stammt von einer neueren Version "
                     "von Kelvo Pro und wird nur gelesen."))
               : tr (juce::String::fromUTF8 ("Nichts importiert: Die Bibliothek wird nur gelesen."));
}

juce::String openAlertMessage (const juce::File& databaseFile, const juce::String& errorText,
                               LibraryDatabase::SafetyCopyOutcome outcome)
{
    using Outcome = LibraryDatabase::SafetyCopyOutcome;
    // This is just the path where the copy belongs; whether a file lies there is asked further
    // down, in the damaged case.
    const auto copy = LibraryDatabase::safetyCopyFile (databaseFile);
    const auto copyLines = tr ("Die letzte gute Sicherung liegt unter:") + "\n" + copy.getFullPathName();

    if (errorText.isEmpty())
    {
        // After an opening without error, an empty library whose filled safety copy was kept is
        // the one outcome worth an alert. The empty string tells the caller to show none.
        if (outcome != Outcome::keptEmptyLibrary)
            return {};

        return tr ("Die Musikbibliothek enthält keine Titel, ihre letzte Sicherung aber schon. Die "
                   "Sicherung wird nicht überschrieben, solange die Bibliothek leer ist.") +
               "\n" + copyLines;
    }

    auto message = openFailureMessage (errorText);

    // Other failures end with the plain message, since advice to replace the file fits only a
    // damaged one.
    if (outcome == Outcome::keptDamaged)
    {
        message << "\n\n"
                << tr ("Die Datei ist beschädigt. Sie wird nicht verwendet und bleibt unverändert liegen:")
                << "\n"
                << databaseFile.getFullPathName();

        // The steps for restoring appear only when there is a copy to restore from; otherwise the
        // user would be sent to a path with nothing in it.
        if (copy.existsAsFile())
            message << "\n"
                    << copyLines << "\n"
                    << tr ("Zum Wiederherstellen Kelvo Pro beenden und die Sicherung an die Stelle der "
                           "beschädigten Datei kopieren.");
    }

    return message;
}
} // namespace library
