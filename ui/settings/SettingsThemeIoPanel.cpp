/*
 * Moves theme values between the live tokens, the saved themes and files the user picks, with a
 * ThemeManager::Snapshot as the carrier. A freshly built snapshot is what gets saved or exported.
 * Loading and importing fill a local one first, and only its apply() touches the live values,
 * after which the owner refreshes its rows and is told of the change. The list box and savedThemes
 * belong together and are rebuilt together in refreshThemeList(). File picking is asynchronous:
 * doExportTheme() and doImportTheme() only start it, and exportChosen() and importChosen() finish
 * the work when the answer comes.
 */
#include "core/ErrorReason.h"
#include "core/FileCopy.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"

#include <map>

namespace
{
// Why a theme file could not be written.
// list_tr_texts: table
constexpr kelvo::ErrorReason exportReasons[] = {
    { "Der Datenträger ist voll.", kelvo::ErrorKind::noSpace },
    { "Die Datei oder ihr Ordner ist schreibgeschützt.", kelvo::ErrorKind::readOnly },
    { "Der Ordner existiert nicht.", kelvo::ErrorKind::notFound },
    { "Der Datenträger ist voll oder nicht beschreibbar.", kelvo::ErrorKind::ioError },
    { "Der Dateiname ist zu lang.", kelvo::ErrorKind::nameTooLong },
    { "Die Datei konnte nicht geschrieben werden.", kelvo::ErrorKind::other },
};

// Writes the text through a temporary file beside the target, which then takes its place: the
// reason it failed, translated, or the empty text.
juce::String writeThemeFile (const juce::File& file, const juce::String& text)
{
    // These two checks come before any write, so a wrong target gets its own message without an
    // error code having to be interpreted.
    if (file.isDirectory())
        return tr ("Unter diesem Namen liegt ein Ordner.");
    if (!file.getParentDirectory().isDirectory())
        return tr ("Der Ordner existiert nicht.");
    const auto bytes = text.toUTF8();
    // sizeInBytes() counts the terminating zero, which must not end up in the file: "abc" reports
    // 4 and 3 bytes are written. The pointer refers to the storage of text, which the caller keeps
    // alive for the whole call.
    const int error = kelvo::replaceFileWhole (file, bytes.getAddress(), bytes.sizeInBytes() - 1);
    return error == 0 ? juce::String() : tr (kelvo::reasonFor (error, exportReasons));
}
} // namespace

SettingsPanel::ThemeIoPanel::ThemeIoPanel (SettingsPanel& o) : owner (o)
{
    nameEditor.setMultiLine (false);
    nameEditor.setFont (juce::Font (nameFontHeight));
    nameEditor.setTextToShowWhenEmpty (tr ("Theme-Name…"), theme::colour (theme::textSecondary));
    addAndMakeVisible (nameEditor);

    // list_tr_texts: table
    const std::pair<const char*, juce::TextButton*> buttons[]{
        { "Aktuelle Farben als Theme speichern", &saveButton },
        { "Laden", &loadButton },
        { "Löschen", &deleteButton },
        { "Theme exportieren…", &exportThemeButton },
        { "Theme importieren…", &importThemeButton },
        { "Einstellungen exportieren…", &exportSettingsButton },
        { "Einstellungen importieren…", &importSettingsButton },
    };
    for (auto& [text, button] : buttons)
    {
        button->setButtonText (tr (text));
        button->setColour (juce::TextButton::buttonColourId, theme::colour (theme::backgroundPanelActive));
        addAndMakeVisible (*button);
    }
    saveButton.onClick = [this] { saveCurrentTheme(); };
    loadButton.onClick = [this] { loadSelectedTheme(); };
    deleteButton.onClick = [this] { deleteSelectedTheme(); };
    exportThemeButton.onClick = [this] { doExportTheme(); };
    importThemeButton.onClick = [this] { doImportTheme(); };
    exportSettingsButton.onClick = [this]
    {
        // The owner's callback is looked up at the click, so the owner may set it after this panel
        // has been built.
        if (owner.onExportSettings != nullptr)
            owner.onExportSettings();
    };
    importSettingsButton.onClick = [this]
    {
        if (owner.onImportSettings != nullptr)
            owner.onImportSettings();
    };

    themeBox.setTextWhenNothingSelected (tr ("Eigene Themes…"));
    addAndMakeVisible (themeBox);
    refreshThemeList();
}

// Hands out the height from the top down. Each line and gap takes at most what remains, so a panel
// that is too low gets flattened or empty lines instead of negative sizes. At height 40 the first
// line takes 26 and the gap 5, the second line gets the last 9, and the rest get 0.
void SettingsPanel::ThemeIoPanel::resized()
{
    const int w = getWidth();
    int remaining = getHeight();
    int y = 0;
    auto line = [&]
    {
        const int h = juce::jmin (remaining, lineHeight);
        const juce::Rectangle<int> r (0, y, w, h);
        y += h;
        remaining -= h;
        return r;
    };
    auto skipGap = [&]
    {
        const int g = juce::jmin (remaining, gap);
        y += g;
        remaining -= g;
    };

    auto first = line();
    // The button is served first and the name field gets what is left: at width 400 that is 240
    // for the button, 5 for the gap and 155 for the field; at 200 the button takes everything.
    saveButton.setBounds (first.removeFromRight (juce::jmin (w, saveWidth)));
    first.removeFromRight (juce::jmin (first.getWidth(), gap));
    nameEditor.setBounds (first);

    skipGap();
    auto second = line();
    loadButton.setBounds (second.removeFromRight (juce::jmin (second.getWidth(), smallButtonWidth)));
    second.removeFromRight (juce::jmin (second.getWidth(), gap));
    deleteButton.setBounds (second.removeFromRight (juce::jmin (second.getWidth(), smallButtonWidth)));
    second.removeFromRight (juce::jmin (second.getWidth(), gap));
    themeBox.setBounds (second);

    const int half = juce::jmin (w, (w - gap) / 2);
    auto columns = [&] (juce::Rectangle<int> r, juce::Component& left, juce::Component& right)
    {
        // half turns negative below a width of 4 (width 3 gives -1), hence the lower limit. At
        // width 300 the left button gets 147 and the right one 148, so the odd pixel goes right.
        left.setBounds (r.removeFromLeft (juce::jmax (0, half)));
        r.removeFromLeft (juce::jmin (r.getWidth(), gap));
        right.setBounds (r);
    };
    skipGap();
    columns (line(), exportThemeButton, importThemeButton);
    skipGap();
    columns (line(), exportSettingsButton, importSettingsButton);
}

//==============================================================================
void SettingsPanel::ThemeIoPanel::refreshThemeList()
{
    // Clearing also drops the selection, so after a save or a delete the user has to pick a theme
    // again before loading.
    themeBox.clear (juce::dontSendNotification);
    savedThemes = ThemeManager::listSavedThemeFiles();
    // Two files may carry one name; the file name tells them apart.
    std::map<juce::String, int> uses;
    for (const auto& saved : savedThemes)
        ++uses[saved.name];
    for (size_t i = 0; i < savedThemes.size(); ++i)
    {
        const auto& saved = savedThemes[i];
        // An unnamed theme gets no list item but keeps its place in savedThemes, so the ids may
        // have holes: "A", "" and "B" give the ids 1 and 3.
        if (saved.name.isEmpty())
            continue;
        auto text = saved.name;
        if (uses[saved.name] > 1)
            text << " (" << saved.file.getFileName() << ")";
        // The id is the index plus one, because a combo box uses id 0 for "nothing selected".
        // selectedTheme() undoes this.
        themeBox.addItem (text, (int)i + 1);
    }
}

// The result points into savedThemes and is valid only until the next refreshThemeList(), which
// replaces the entries.
const ThemeManager::SavedTheme* SettingsPanel::ThemeIoPanel::selectedTheme() const
{
    // With nothing selected the id is 0, the index becomes -1 and the check below returns null.
    const int index = themeBox.getSelectedId() - 1;
    if (index < 0 || index >= (int)savedThemes.size())
        return nullptr;
    return &savedThemes[(size_t)index];
}

void SettingsPanel::ThemeIoPanel::saveCurrentTheme()
{
    const auto name = nameEditor.getText().trim();
    if (name.isEmpty())
    {
        owner.setStatus (tr ("Bitte zuerst einen Theme-Namen eingeben."), true);
        return;
    }
    if (!ThemeManager::saveTheme (name, ThemeManager::Snapshot()))
    {
        owner.setStatus (tr ("Theme konnte nicht gespeichert werden."), true);
        return;
    }
    refreshThemeList();
    owner.setStatus (tr ("Theme \"") + name + tr ("\" gespeichert."));
}

void SettingsPanel::ThemeIoPanel::loadSelectedTheme()
{
    const auto* saved = selectedTheme();
    if (saved == nullptr)
    {
        owner.setStatus (tr ("Kein eigenes Theme ausgewählt."), true);
        return;
    }
    ThemeManager::Snapshot snapshot;
    // Reads into a local snapshot, so a failed load leaves the live values as they were. Unlike
    // importChosen(), this asks for no render style.
    if (!ThemeManager::loadThemeFile (saved->file, snapshot))
    {
        owner.setStatus (tr ("Theme konnte nicht geladen werden."), true);
        return;
    }
    // The order matters: the rows read the live values, so they can be refreshed only once the
    // snapshot has been applied.
    snapshot.apply();
    owner.refreshFloatRows();
    if (owner.onColoursChanged != nullptr)
        owner.onColoursChanged();
    owner.setStatus (tr ("Theme \"") + saved->name + tr ("\" geladen."));
}

void SettingsPanel::ThemeIoPanel::deleteSelectedTheme()
{
    const auto* saved = selectedTheme();
    if (saved == nullptr || !saved->file.existsAsFile() || !saved->file.deleteFile())
        return;
    // Copied before the refresh, which replaces savedThemes and leaves saved dangling; the status
    // text still needs the name.
    const auto name = saved->name;
    refreshThemeList();
    owner.setStatus (tr ("Theme \"") + name + tr ("\" gelöscht."));
}

//==============================================================================
void SettingsPanel::ThemeIoPanel::launchChooser (const juce::String& title, const juce::File& start,
                                                 bool save, std::function<void (const juce::File&)> take)
{
    // The answer may come after the panel is gone. The functions passed as take hold a plain this,
    // so they run only while the safe pointer is still set.
    juce::Component::SafePointer<ThemeIoPanel> safeThis (this);
    auto answer = [safeThis, take = std::move (take)] (const juce::File& file)
    {
        if (safeThis != nullptr)
            take (file);
    };
    if (chooseFile != nullptr)
    {
        chooseFile (title, start, save, answer);
        return;
    }
    // A new chooser replaces (and so ends) the running one.
    chooser = ThemeManager::makeThemeFileChooser (title, start);
    const int flags = (save ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode) |
                      juce::FileBrowserComponent::canSelectFiles;
    // The chooser has to outlive this call, which returns at once, and is therefore kept in a
    // member. A cancelled dialog gives an empty file, which the receiving methods check for.
    chooser->launchAsync (flags, [answer] (const juce::FileChooser& fc) { answer (fc.getResult()); });
}

void SettingsPanel::ThemeIoPanel::doExportTheme()
{
    auto name = nameEditor.getText().trim();
    if (name.isEmpty())
        name = fallbackExportName;
    // On a fresh profile the folder is not there yet, and the chooser could not make it.
    ThemeManager::themesFolder().createDirectory();
    // Only the file name is stripped of illegal characters: "A/B" suggests a file called "AB",
    // while the theme inside keeps the name "A/B".
    const auto start = ThemeManager::themesFolder().getChildFile (juce::File::createLegalFileName (name) +
                                                                  ThemeManager::themeFileExtension);
    // The name is captured by value, since the answer comes after this method has returned and the
    // text field may have changed by then.
    launchChooser (tr ("Theme exportieren"), start, true,
                   [this, name] (const juce::File& file) { exportChosen (name, file); });
}

void SettingsPanel::ThemeIoPanel::exportChosen (const juce::String& name, const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return;
    // The snapshot is taken when the answer arrives, so colours changed while the chooser was open
    // are included.
    auto xml = ThemeManager::Snapshot().toXml (name);
    // The render style travels as an extra attribute, limited to the valid range: with three
    // styles, a stored 7 would be written as 2.
    xml->setAttribute (ThemeManager::renderStyleAttribute,
                       juce::jlimit (0, settings::renderStyleCount - 1, settings::renderStyle.load()));
    if (const auto reason = writeThemeFile (file, xml->toString()); reason.isEmpty())
        owner.setStatus (tr ("Theme exportiert: ") + file.getFileName());
    else
        owner.setStatus (tr ("Export fehlgeschlagen: ") + reason, true);
}

void SettingsPanel::ThemeIoPanel::doImportTheme()
{
    launchChooser (tr ("Theme importieren"), ThemeManager::themesFolder(), false,
                   [this] (const juce::File& file) { importChosen (file); });
}

void SettingsPanel::ThemeIoPanel::importChosen (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || !file.existsAsFile())
        return;
    ThemeManager::Snapshot snapshot;
    std::optional<int> style;
    if (!ThemeManager::loadThemeFile (file, snapshot, &style))
    {
        owner.setStatus (tr ("Keine gültige Theme-Datei."), true);
        return;
    }
    // A file can be read successfully and still hold nothing to apply. One that carries only a
    // render style is accepted.
    if (snapshot.valuesRead == 0 && !style.has_value())
    {
        owner.setStatus (tr ("Das Theme enthält keine verwendbaren Werte: ") + file.getFileName(), true);
        return;
    }
    snapshot.apply();
    if (style.has_value())
    {
        const int s = juce::jlimit (0, settings::renderStyleCount - 1, *style);
        // Item ids are one above the style, so style 2 selects id 3. The box is set silently
        // because the owner is told directly below, which keeps the change from being reported
        // twice.
        owner.getRenderStyleBox().setSelectedId (s + 1, juce::dontSendNotification);
        if (owner.onRenderStyleChanged != nullptr)
            owner.onRenderStyleChanged (s);
    }
    owner.refreshFloatRows();
    if (owner.onColoursChanged != nullptr)
        owner.onColoursChanged();
    owner.setStatus (tr ("Theme importiert: ") + file.getFileName());
}
