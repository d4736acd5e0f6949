/*
 * Edits one HID controller profile as XML text and hands it to the manager to be saved or deleted.
 * `listed` is a copy of the manager's profiles and the combo box's item ids are positions in it
 * plus one, so relist() rebuilds both together. Text goes in through setEditorText() and comes out
 * through editorText(), because it waits in pendingText while the page is hidden. Duplicate, save
 * and export parse that text again, so they act on what is typed; delete acts on the selected
 * profile. Delete and export finish in callbacks that can come after the component is gone.
 */
#include "ui/controllers/HidProfileEditorComponent.h"

#include "controllers/midi/ControllerXml.h"
#include "core/FailureNotice.h"
#include "settings/Localisation.h"
#include "ui/controllers/ControllerPageStyle.h"
#include "ui/controllers/ControllerTexts.h"

namespace
{
constexpr int margin = 12;
constexpr int rowHeight = 30;
constexpr int exportWidth = 110;
constexpr int deleteWidth = 80;
constexpr int saveWidth = 90;
constexpr int reloadWidth = 90;
constexpr int duplicateWidth = 100;
constexpr int newWidth = 62;
constexpr int buttonGap = 5;
constexpr int boxGap = 8;
constexpr int editorGap = 7;
constexpr int statusHeight = 25;
constexpr int statusGap = 5;
constexpr float editorFontHeight = 13.0f;
// Bounds the search in freshDuplicateId(): the plain id is tried first, then the endings -2 to
// -10000.
constexpr int maxIdSuffix = 10000;
} // namespace

HidProfileEditorComponent::HidProfileEditorComponent (kelvo::hid::ControllerManager& m) : manager (m)
{
    profileBox.setTextWhenNothingSelected (tr ("HID-Profil w\xc3\xa4hlen"));
    // The selection changes made in this class pass dontSendNotification, so this handler answers
    // the user's choice and not a rebuild of the list.
    profileBox.onChange = [this] { loadSelectedProfile(); };
    newButton.setButtonText (tr ("Neu"));
    duplicateButton.setButtonText (tr ("Duplizieren"));
    reloadButton.setButtonText (tr ("Neu laden"));
    saveButton.setButtonText (tr ("Speichern"));
    deleteButton.setButtonText (tr ("L\xc3\xb6schen"));
    exportButton.setButtonText (tr ("Exportieren\xe2\x80\xa6"));
    newButton.onClick = [this] { newProfileFromTemplate(); };
    duplicateButton.onClick = [this] { duplicateEditorProfile(); };
    // An empty id keeps the current selection. The profile is loaded again from the manager, which
    // drops unsaved edits.
    reloadButton.onClick = [this] { refreshProfiles ({}); };
    saveButton.onClick = [this] { saveEditorProfile(); };
    deleteButton.onClick = [this] { confirmDelete(); };
    exportButton.onClick = [this] { exportEditorProfile(); };

    editor.setMultiLine (true);
    editor.setReturnKeyStartsNewLine (true);
    editor.setScrollbarsShown (true);
    editor.setFont (controllerpages::codeFont (editorFontHeight));
    editor.setColour (juce::TextEditor::backgroundColourId, theme::colour (theme::backgroundPrimary));
    editor.setColour (juce::TextEditor::textColourId, theme::colour (theme::textPrimary));
    editor.setColour (juce::TextEditor::outlineColourId, theme::colour (theme::borderSubtle));
    statusLabel.setFont (juce::Font (controllerpages::smallFontHeight));
    statusLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));

    for (auto* c : std::initializer_list<juce::Component*>{ &profileBox, &newButton, &duplicateButton,
                                                            &reloadButton, &saveButton, &deleteButton,
                                                            &exportButton, &editor, &statusLabel })
        addAndMakeVisible (c);

    // Comes after the handlers and children are set up. A JUCE component starts out invisible, so
    // this first text normally lands in pendingText and is laid out when the page is shown.
    refreshProfiles ({});
}

HidProfileEditorComponent::~HidProfileEditorComponent()
{
    // The handler uses editor and statusLabel, which are declared after profileBox and therefore
    // destroyed before it. Clearing the handler keeps the box from calling into them during
    // teardown.
    profileBox.onChange = nullptr;
}

void HidProfileEditorComponent::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
}

void HidProfileEditorComponent::resized()
{
    auto area = getLocalBounds().reduced (margin);
    auto row = area.removeFromTop (std::min (rowHeight, area.getHeight()));
    // Cuts pieces off the right end, so the calls run from the last button to the first. Buttons
    // and gaps take 565 pixels: at a width of 800 the row has 776 and the profile box gets the
    // remaining 211. In a narrow page the box shrinks to nothing first, then the leftmost button.
    auto right = [&row] (int w) { return row.removeFromRight (std::min (w, row.getWidth())); };
    exportButton.setBounds (right (exportWidth));
    right (buttonGap);
    deleteButton.setBounds (right (deleteWidth));
    right (buttonGap);
    saveButton.setBounds (right (saveWidth));
    right (buttonGap);
    reloadButton.setBounds (right (reloadWidth));
    right (buttonGap);
    duplicateButton.setBounds (right (duplicateWidth));
    right (buttonGap);
    newButton.setBounds (right (newWidth));
    right (boxGap);
    profileBox.setBounds (row);
    area.removeFromTop (std::min (editorGap, area.getHeight()));
    // The status line is cut off before the editor gets the rest, so in a low page the editor
    // gives way first. At a height of 400 the editor is left with 309.
    statusLabel.setBounds (area.removeFromBottom (std::min (statusHeight, area.getHeight())));
    area.removeFromBottom (std::min (statusGap, area.getHeight()));
    editor.setBounds (area);
}

juce::String HidProfileEditorComponent::profileText (const kelvo::hid::ControllerProfile& profile)
{
    return kelvo::hid::ProfileLibrary::profileFileText (profile);
}

// Fetches the list and loads the selected profile over whatever the editor holds; libraryChanged()
// is the path that spares edits.
void HidProfileEditorComponent::refreshProfiles (juce::String idToSelect)
{
    // Item ids start at 1 and 0 means no selection, so -1 stands for none. The old id has to be
    // read here, before relist() replaces `listed`.
    const int previous = profileBox.getSelectedId() - 1;
    if (idToSelect.isEmpty() && previous >= 0 && previous < (int)listed.size())
        idToSelect = listed[(size_t)previous].id;
    relist (idToSelect, 0);
    loadSelectedProfile();
}

void HidProfileEditorComponent::relist (const juce::String& idToSelect, int whenMissing)
{
    listed = manager.getProfiles();
    profileBox.clear (juce::dontSendNotification);
    // An empty list gives -1 whatever whenMissing says, which becomes item id 0 below, the box's
    // value for no selection.
    int position = listed.empty() ? -1 : whenMissing;
    for (size_t i = 0; i < listed.size(); ++i)
    {
        // ComboBox items need a text, so an unnamed profile gets none. Its number is still used
        // up, which keeps id minus one equal to the position in `listed`: with the second of three
        // profiles unnamed, the ids are 1 and 3.
        if (listed[i].name.isNotEmpty())
            profileBox.addItem (listed[i].name, (int)i + 1);
        if (listed[i].id == idToSelect)
            position = (int)i;
    }
    profileBox.setSelectedId (position + 1, juce::dontSendNotification);
}

void HidProfileEditorComponent::setEditorText (const juce::String& text)
{
    // Laying out a long profile in the editor takes long; a hidden page keeps the text until it
    // is shown.
    if (isVisible())
    {
        // Drops older waiting text; otherwise editorText() would go on returning it instead of
        // what the editor now shows.
        pendingText.reset();
        editor.setText (text, false);
    }
    else
    {
        pendingText = text;
    }
}

// While text is waiting, the editor still holds what it had before, so code that needs the current
// text has to ask here and not the editor.
juce::String HidProfileEditorComponent::editorText() const
{
    return pendingText.has_value() ? *pendingText : editor.getText();
}

void HidProfileEditorComponent::showPendingText()
{
    // Moving out of an optional leaves it engaged with a moved-from string, so the reset below is
    // what ends the waiting. With nothing waiting the editor is left alone, and edits survive
    // hiding and showing the page.
    if (auto text = std::move (pendingText); text.has_value())
    {
        pendingText.reset();
        editor.setText (*text, false);
    }
}

void HidProfileEditorComponent::visibilityChanged()
{
    // isVisible() is this component's own flag and does not tell whether its parents are showing.
    // setEditorText() tests the same flag, so the two agree on when text has to wait.
    if (isVisible())
        showPendingText();
}

// Only carriage returns are ignored; a single added space already counts as an edit for
// libraryChanged().
bool HidProfileEditorComponent::showsText (const juce::String& text) const
{
    // The editor keeps line feeds where the writer's form has CR LF.
    return editorText().removeCharacters ("\r") == text.removeCharacters ("\r");
}

void HidProfileEditorComponent::libraryChanged()
{
    const int position = profileBox.getSelectedId() - 1;
    const bool onInstalled = position >= 0 && position < (int)listed.size();
    // Compares with the old copy in `listed`, before relist() replaces it. That is how an edit by
    // the user is told apart from a change in the library.
    if (onInstalled && showsText (profileText (listed[(size_t)position])))
    {
        // A copy, because relist() replaces the vector this id lives in.
        const auto id = listed[(size_t)position].id;
        relist (id, 0);
        // Only a profile that differs is loaded again, so the caret and scroll position stay.
        const int now = profileBox.getSelectedId() - 1;
        // If the profile was removed, relist() has moved the selection to the first one. Its text
        // normally differs from the editor's, so it is loaded here.
        if (now >= 0 && now < (int)listed.size() && !showsText (profileText (listed[(size_t)now])))
            loadSelectedProfile();
        return;
    }
    // Edited text or a new profile stays; the selection keeps its id, or shows none.
    relist (onInstalled ? listed[(size_t)position].id : juce::String(), -1);
}

// With nothing selected, as with an empty library, the editor's text and the status line stay as
// they are.
void HidProfileEditorComponent::loadSelectedProfile()
{
    const int position = profileBox.getSelectedId() - 1;
    if (position < 0 || position >= (int)listed.size())
        return;
    const auto& p = listed[(size_t)position];
    setEditorText (profileText (p));
    statusLabel.setText (tr ("Profil geladen") + ": " + p.id, juce::dontSendNotification);
}

// Parses afresh on each call, so the result matches the text at that moment, waiting text
// included. Text that cannot be read as XML gives nullopt.
std::optional<kelvo::hid::ControllerProfile> HidProfileEditorComponent::parseEditorProfile() const
{
    // The safe reader: size-capped, no document type, no deep recursion.
    const auto xml = controllerxml::parseText (editorText());
    if (xml == nullptr)
        return std::nullopt;
    return kelvo::hid::ControllerProfile::fromXml (*xml);
}

void HidProfileEditorComponent::newProfileFromTemplate()
{
    // Without a selection, libraryChanged() treats the text as a new profile and keeps it, and
    // confirmDelete() has nothing to act on.
    profileBox.setSelectedId (0, juce::dontSendNotification);
    setEditorText (newProfileTemplate());
    statusLabel.setText (tr ("Neues HID-Profil \xe2\x80\x93 VID, PID und Reports anpassen"),
                         juce::dontSendNotification);
}

juce::String HidProfileEditorComponent::freshDuplicateId (const juce::String& name) const
{
    // One name gives one id, so a second copy of the same profile would replace the first.
    const auto installed = manager.getProfiles();
    const auto folder = manager.getProfileFolder();
    // An id counts as taken if a listed profile has it or if a file of that name lies in the
    // profile folder, which also covers files the manager does not list. Without a folder only the
    // list is checked.
    auto taken = [&] (const juce::String& id)
    {
        for (const auto& p : installed)
            if (p.id == id)
                return true;
        return folder != juce::File() && folder.getChildFile (id + exportSuffix).exists();
    };
    const auto base = kelvo::hid::makeProfileId (name);
    auto id = base;
    // If "x" and "x-2" are taken, the loop stops at "x-3".
    for (int suffix = 2; taken (id) && suffix <= maxIdSuffix; ++suffix)
        id = base + "-" + juce::String (suffix);
    return id;
}

void HidProfileEditorComponent::duplicateEditorProfile()
{
    auto profile = parseEditorProfile();
    if (!profile.has_value())
    {
        showError (tr ("XML ist ung\xc3\xbcltig"));
        return;
    }
    // Must run before the name is changed, or the id would be built from a name that already
    // carries the copy's ending. The id uses a fixed word while the visible name uses the
    // translated one, so the id does not depend on the interface language.
    profile->id = freshDuplicateId (profile->name + " Kopie");
    profile->name = profile->name + juce::String::fromUTF8 (" \xe2\x80\x93 ") + tr ("Kopie");
    profile->source = "Kelvo HID Profile Editor";
    // The copy exists only as editor text until it is saved. The box still has its earlier
    // selection, so a delete at this point is about that profile and not the copy.
    setEditorText (profileText (*profile));
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // "be" of the next word would become part of it.
    statusLabel.setText (tr ("Kopie erstellt; zum \xc3\x9c"
                             "bernehmen speichern"),
                         juce::dontSendNotification);
}

void HidProfileEditorComponent::saveEditorProfile()
{
    const auto profile = parseEditorProfile();
    if (!profile.has_value())
    {
        showError (tr ("XML ist ung\xc3\xbcltig oder unvollst\xc3\xa4ndig"));
        return;
    }
    // The id in the text decides what is saved, not the selection in the box. On failure the
    // method returns before the refresh, so the typed text stays for another try.
    if (const auto result = manager.saveProfile (*profile); result.failed())
    {
        showError (controllertexts::hidMessage (result.getErrorMessage()));
        return;
    }
    // Selects the saved profile and shows it in the writer's form. This sets the status line to
    // the loaded message, so the saved message has to follow it.
    refreshProfiles (profile->id);
    statusLabel.setText (tr ("HID-Profil gespeichert"), juce::dontSendNotification);
}

void HidProfileEditorComponent::confirmDelete()
{
    const int position = profileBox.getSelectedId() - 1;
    if (position < 0 || position >= (int)listed.size())
        return;
    // The id is copied now because the selection or the list may change while the question is
    // open; the answer must apply to the profile that was asked about.
    const auto id = listed[(size_t)position].id;
    // The message box is asynchronous, and the page can be destroyed before it is answered. The
    // pointer is then null and the answer is dropped.
    juce::Component::SafePointer<HidProfileEditorComponent> safe (this);
    auto options =
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::WarningIcon)
            .withTitle (tr ("HID-Profil l\xc3\xb6schen"))
            .withMessage (tr ("Das gespeicherte Benutzerprofil wird gel\xc3\xb6scht. Ein gleichnamiges "
                              "Werksprofil wird wiederhergestellt."))
            .withButton (tr ("L\xc3\xb6schen"))
            .withButton (tr ("Abbrechen"))
            .withAssociatedComponent (this);
    juce::AlertWindow::showAsync (options,
                                  [safe, id] (int result)
                                  {
                                      if (safe != nullptr)
                                          safe->deleteAnswered (result, id);
                                  });
}

void HidProfileEditorComponent::deleteAnswered (int result, const juce::String& id)
{
    if (result != 1)
        return;
    if (const auto r = manager.deleteProfile (id); r.failed())
    {
        showError (controllertexts::hidMessage (r.getErrorMessage()));
        return;
    }
    // The empty id keeps the current selection if that profile is still listed, as when a factory
    // profile comes back under the same id; otherwise the first one is selected.
    refreshProfiles ({});
    statusLabel.setText (tr ("Profil gel\xc3\xb6scht"), juce::dontSendNotification);
}

// "a.xml" becomes "a.kelvohid.xml", and "a.KELVOHID.XML" stays as it is. Without the first test
// the full ending would be doubled, since only the part after the last dot is replaced.
juce::File HidProfileEditorComponent::exportTarget (const juce::File& chosen)
{
    if (chosen.getFileName().endsWithIgnoreCase (exportSuffix))
        return chosen;
    return chosen.withFileExtension (exportSuffix);
}

juce::String HidProfileEditorComponent::withCrLf (const juce::String& text)
{
    // Existing pairs are folded to a line feed first, or their line feed would gain a second
    // carriage return: "a\r\nb\nc" passes through "a\nb\nc" to "a\r\nb\r\nc".
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

// Gives an empty File when the editor's text cannot be parsed, because the name is built from the
// profile's id.
juce::File HidProfileEditorComponent::defaultExportFile() const
{
    const auto profile = parseEditorProfile();
    return profile.has_value() ? controllerpages::inDocuments (profile->id + exportSuffix) : juce::File();
}

void HidProfileEditorComponent::exportEditorProfile()
{
    const auto profile = parseEditorProfile();
    if (!profile.has_value())
    {
        showError (tr ("XML ist ung\xc3\xbcltig oder unvollst\xc3\xa4ndig"));
        return;
    }
    // The text is fixed before the chooser opens, so later edits do not reach the file. It is the
    // writer's form of the parsed profile, not the typed text.
    const auto text = profileText (*profile);
    // launchAsync() returns at once and the chooser has to live until its callback, hence a member
    // and not a local.
    exportChooser = std::make_unique<juce::FileChooser> (
        tr ("HID-Profil exportieren"), controllerpages::inDocuments (profile->id + exportSuffix),
        juce::String ("*") + exportSuffix, false);
    juce::Component::SafePointer<HidProfileEditorComponent> safe (this);
    exportChooser->launchAsync (juce::FileBrowserComponent::saveMode |
                                    juce::FileBrowserComponent::canSelectFiles |
                                    juce::FileBrowserComponent::warnAboutOverwriting,
                                [safe, text] (const juce::FileChooser& chooser)
                                {
                                    if (safe != nullptr)
                                        safe->exportChosen (chooser.getResult(), text);
                                });
}

void HidProfileEditorComponent::exportChosen (const juce::File& chosen, const juce::String& text)
{
    // A cancelled chooser returns an empty File; nothing is written and the status line keeps its
    // text.
    if (chosen != juce::File())
    {
        const auto target = exportTarget (chosen);
        if (controllerxml::replaceFileWithText (target, withCrLf (text)))
            statusLabel.setText (tr ("HID-Profil exportiert") + ": " + target.getFullPathName(),
                                 juce::dontSendNotification);
        else
            showError (tr ("Exportdatei konnte nicht geschrieben werden"));
    }
    // When called from the chooser's callback, this deletes the chooser that is making the call,
    // so nothing may use it afterwards. Without a chooser it does nothing.
    exportChooser.reset();
}

void HidProfileEditorComponent::showError (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
    kelvo::failurenotice::show ({ tr ("HID-Profil"), text });
}

juce::String HidProfileEditorComponent::newProfileTemplate()
{
    // Numbers in the lines belong together and must be changed together: mask 0x00000FFF has 12
    // bits and so the maximum 4095, and the output report's first byte, 80 hex, is the 128 in its
    // MAP, whose length 16 is the number of bytes listed.
    static const char* const lines[] = {
        R"(<?xml version="1.0" encoding="UTF-8"?>)",
        R"(<KELVOHIDPROFILE schema="1" id="hid-mein-controller" name="Mein HID-Controller")",
        R"(  manufacturer="Hersteller" source="Eigenes Profil")",
        R"(  sourceLicense="Vom Benutzer erstellt" support="community">)",
        R"(  <DEVICES>)",
        R"(    <DEVICE vid="0x1234" pid="0x5678" product="Mein Controller"/>)",
        R"(  </DEVICES>)",
        R"(  <INPUTS>)",
        R"(    <REPORT id="1" length="16"/>)",
        R"(    <MAP report="1" offset="1" width="1" endian="little" mask="0x00000001")",
        R"(         shift="0" signed="0" mode="button" min="0" max="1")",
        R"(         action="deck1.play"/>)",
        R"(    <MAP report="1" offset="2" width="2" endian="little" mask="0x00000FFF")",
        R"(         shift="0" signed="0" mode="absolute" min="0" max="4095")",
        R"(         action="deck1.volume"/>)",
        R"(  </INPUTS>)",
        R"(  <OUTPUTS>)",
        R"(    <!-- Optional: kompletter Basisreport. Konstante Bytes bleiben bei jeder)",
        R"(         dynamischen Aktualisierung erhalten. Das erste Byte ist die Report-ID. -->)",
        R"(    <REPORT type="output" bytes="80 A5 00 00 00 00 00 00 00 00 00 00 00 00 00 00"/>)",
        R"(    <MAP type="output" report="128" length="16" offset="1" width="1")",
        R"(         endian="little" mask="0x000000FF" shift="0" value="boolean")",
        R"(         off="0" on="127" min="0" max="127" maxRateHz="30")",
        R"(         action="deck1.play"/>)",
        R"(  </OUTPUTS>)",
        R"(  <INITIALISE/>)",
        R"(  <SHUTDOWN/>)",
        R"(</KELVOHIDPROFILE>)",
    };
    juce::StringArray out;
    // add() builds each String from a plain char pointer, which JUCE expects to be ASCII. A line
    // with umlauts would need String::fromUTF8.
    for (const auto* line : lines)
        out.add (line);
    return out.joinIntoString ("\n");
}
