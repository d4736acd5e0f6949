/*
 * Edits shader source and shows where it stands between typed, saved, compiled and live. Each
 * change to the document marks the text and restarts a delay timer; when typing pauses, the text
 * goes to the owner through onCompile and, with liveFollow on, also through onSaveAndGoLive.
 * Compiling and storing are left to those callbacks, and results come back through setStatus and
 * setDiagnostics, which drive the status pill and the message list. Loading a text bypasses the
 * change path, so it neither counts as an edit nor starts a compile. The layout depends on the
 * find bar and the number of messages, so both call resized themselves.
 */
#include "vfx/editors/VfxShaderEditor.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"

namespace vfx
{
namespace
{
constexpr int buttonTop = 5;
constexpr int takeLiveWidth = 96;
constexpr int findControlHeight = 26;
constexpr juce::uint8 buttonOnAlpha = 76;
// 0x33 is 51 of 255, a fill of 20 percent under an outline in the full colour.
constexpr juce::uint8 pillFillAlpha = 0x33;

// The tip sits at the top centre and the base along the bottom edge. The colour is whatever the
// caller has set on the graphics context.
void fillTriangle (juce::Graphics& g, juce::Rectangle<float> r)
{
    juce::Path p;
    p.addTriangle (r.getCentreX(), r.getY(), r.getRight(), r.getBottom(), r.getX(), r.getBottom());
    g.fillPath (p);
}
} // namespace

// A code without a case gives an empty label rather than a wrong one.
juce::String VfxShaderEditor::statusText (int code)
{
    switch (code)
    {
    case saved:
        return tr ("Gespeichert");
    case unsaved:
        return tr ("Ungespeichert");
    case compiling:
        return tr ("Kompiliert …");
    case compiled:
        return tr ("Kompiliert");
    case warnings:
        return tr ("Warnungen");
    case compilerErrors:
        return tr ("Compilerfehler");
    case live:
        return tr ("Live");
    case previewOnly:
        return tr ("Nur Preview");
    default:
        return {};
    }
}

// Saved, preview-only and unknown codes share the neutral secondary colour of the default branch.
juce::Colour VfxShaderEditor::statusColour (int code)
{
    switch (code)
    {
    case unsaved:
    case warnings:
        return theme::colour (theme::accentWarning);
    case compiling:
    case live:
        return theme::colour (theme::accentPrimary);
    case compiled:
        return theme::colour (theme::statusReady);
    case compilerErrors:
        return theme::colour (theme::accentDanger);
    default:
        return theme::colour (theme::textSecondary);
    }
}

VfxShaderEditor::VfxShaderEditor()
{
    // The component keeps references to the document and the tokeniser, so both must outlive it.
    codeEditor = std::make_unique<juce::CodeEditorComponent> (document, &tokeniser);

    const auto setUpButton = [this] (juce::TextButton& b, const juce::String& id, const juce::String& text,
                                     const juce::String& tip, std::function<void()> click)
    {
        b.setComponentID (id);
        b.setButtonText (text);
        b.setTooltip (tip);
        b.onClick = std::move (click);
        addAndMakeVisible (b);
    };
    setUpButton (saveButton, "save", tr ("Speichern"),
                 tr ("Quelltext im aktuellen Visual speichern (Strg+S)"), [this] { save(); });
    setUpButton (saveAsButton, "saveAs", tr ("Speichern unter …"),
                 tr ("Aktuellen Quelltext als neues eigenes Visual speichern"),
                 [this]
                 {
                     if (onSaveAs)
                         onSaveAs (getSource());
                 });
    setUpButton (compileButton, "compile", tr ("Kompilieren"),
                 tr ("Aktuellen Quelltext für die Preview kompilieren"),
                 [this]
                 {
                     // Set before the callback, so that an owner who answers within the call has
                     // its result shown and not overwritten.
                     setStatus (compiling);
                     if (onCompile)
                         onCompile (getSource());
                 });
    setUpButton (findToggle, "find", tr ("Suchen/Ersetzen"), tr ("Suchen/Ersetzen ein-/ausblenden (Strg+F)"),
                 [this] { toggleFindBar(); });
    // The button flips its own state on a click, and toggleFindBar reads that state instead of
    // keeping a second one.
    findToggle.setClickingTogglesState (true);
    setUpButton (takeLiveButton, "takeLive", tr ("Take Live"), tr ("Speichern und sofort live schalten"),
                 [this] { takeLive(); });

    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    // The label lies over the painted pill and lets clicks pass through.
    statusLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (statusLabel);

    codeEditor->setLineNumbersShown (true);
    codeEditor->setScrollbarThickness (10);
    // With true as the second argument the tab key inserts spaces.
    codeEditor->setTabSize (4, true);
    codeEditor->setFont (
        juce::Font (juce::Font::getDefaultMonospacedFontName(), codeFontHeight, juce::Font::plain));
    // Key presses in the code area come to this class's keyPressed first, which is how Ctrl+S
    // works while typing.
    codeEditor->addKeyListener (this);
    addAndMakeVisible (*codeEditor);
    document.addListener (this);

    searchField.setComponentID ("search");
    replaceField.setComponentID ("replace");
    searchField.setTextToShowWhenEmpty (tr ("Suchen …"), theme::colour (theme::textSecondary));
    replaceField.setTextToShowWhenEmpty (tr ("Ersetzen durch …"), theme::colour (theme::textSecondary));
    for (auto* f : { &searchField, &replaceField })
    {
        f->setFont (juce::Font (13.0f));
        findBar.addAndMakeVisible (*f);
    }
    searchField.onReturnKey = [this] { findNext(); };
    const auto setUpFindButton = [this] (juce::TextButton& b, const juce::String& id,
                                         const juce::String& text, std::function<void()> click)
    {
        b.setComponentID (id);
        b.setButtonText (text);
        b.onClick = std::move (click);
        // The controls belong to the find bar and not to the editor, so showing or hiding the bar
        // takes them along.
        findBar.addAndMakeVisible (b);
    };
    setUpFindButton (findNextButton, "findNext", tr ("Weiter"), [this] { findNext(); });
    setUpFindButton (replaceButton, "replaceOne", tr ("Ersetzen"), [this] { replaceCurrent(); });
    setUpFindButton (replaceAllButton, "replaceAll", tr ("Alle"), [this] { replaceAll(); });
    replaceAllButton.setTooltip (tr ("Alle Vorkommen ersetzen"));
    // Added without being made visible, so the bar starts hidden.
    addChildComponent (findBar);

    listModel = std::make_unique<DiagnosticListModel> (*this);
    diagnosticsList.setModel (listModel.get());
    diagnosticsList.setRowHeight (diagnosticRowHeight);
    diagnosticsList.setOutlineThickness (1);
    addAndMakeVisible (diagnosticsList);

    // Called by hand so that the theme colours are in place from the start. It touches the code
    // editor and the child controls, so it has to follow their set-up.
    lookAndFeelChanged();
    refreshStatus();
    setWantsKeyboardFocus (true);
}

// Removes each link back to this object before the members go. Clearing the list's model means
// that the list holds no pointer to listModel, whichever of the two is destroyed first.
VfxShaderEditor::~VfxShaderEditor()
{
    stopTimer();
    codeEditor->removeKeyListener (this);
    document.removeListener (this);
    diagnosticsList.setModel (nullptr);
}

// Both text colours are the same, so a switched-on button is told apart by its tinted background
// alone.
void VfxShaderEditor::styleButton (juce::TextButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, theme::colour (theme::buttonIdle));
    b.setColour (juce::TextButton::buttonOnColourId,
                 theme::colour (theme::accentPrimary).withAlpha (buttonOnAlpha));
    b.setColour (juce::TextButton::textColourOffId, theme::colour (theme::textPrimary));
    b.setColour (juce::TextButton::textColourOnId, theme::colour (theme::textPrimary));
}

void VfxShaderEditor::styleField (juce::TextEditor& f)
{
    f.setColour (juce::TextEditor::backgroundColourId, theme::colour (theme::insetBox));
    f.setColour (juce::TextEditor::textColourId, theme::colour (theme::textPrimary));
    f.setColour (juce::TextEditor::outlineColourId, theme::colour (theme::borderSubtle));
    f.setColour (juce::TextEditor::focusedOutlineColourId, theme::colour (theme::accentPrimary));
    f.setColour (juce::TextEditor::highlightColourId, theme::colour (theme::tableSelection));
}

// The colours are stored on each component as fixed values, so a new theme reaches them only when
// this runs again. A control added later needs its colours set here too.
void VfxShaderEditor::lookAndFeelChanged()
{
    codeEditor->setColourScheme (tokeniser.getDefaultColourScheme());
    codeEditor->setColour (juce::CodeEditorComponent::backgroundColourId,
                           theme::colour (theme::backgroundPrimary));
    codeEditor->setColour (juce::CodeEditorComponent::defaultTextColourId,
                           theme::colour (theme::textPrimary));
    codeEditor->setColour (juce::CodeEditorComponent::lineNumberBackgroundId,
                           theme::colour (theme::backgroundPanel));
    codeEditor->setColour (juce::CodeEditorComponent::lineNumberTextId, theme::colour (theme::textSecondary));
    codeEditor->setColour (juce::CodeEditorComponent::highlightColourId,
                           theme::colour (theme::tableSelection));
    for (auto* b : { &saveButton, &saveAsButton, &compileButton, &findToggle, &takeLiveButton,
                     &findNextButton, &replaceButton, &replaceAllButton })
        styleButton (*b);
    styleField (searchField);
    styleField (replaceField);
    statusLabel.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    diagnosticsList.setColour (juce::ListBox::backgroundColourId, theme::colour (theme::backgroundPanel));
    diagnosticsList.setColour (juce::ListBox::outlineColourId, theme::colour (theme::borderSubtle));
    repaint();
}

// Replaces the text without treating it as an edit: the listener is off during the load, and the
// save point is set so that the new text counts as unchanged.
void VfxShaderEditor::loadSource (const juce::String& text)
{
    document.removeListener (this);
    codeEditor->loadContent (text);
    document.setSavePoint();
    document.addListener (this);
    // Drops a compile still waiting from the previous text, which would otherwise run on the new
    // one.
    compilePending = false;
    stopTimer();
    setStatus (saved);
}

void VfxShaderEditor::setStatus (int code)
{
    status = code;
    refreshStatus();
}

// The label holds the text while paint draws the pill and its icon, so both need refreshing after
// a change of status.
void VfxShaderEditor::refreshStatus()
{
    statusLabel.setText (statusText (status), juce::dontSendNotification);
    repaint();
}

// Takes over the result of a compile. Errors win over warnings, and either replaces the current
// status.
void VfxShaderEditor::setDiagnostics (const std::vector<ShaderDiagnostic>& list)
{
    diagnostics = list;
    for (auto& d : diagnostics)
        d.message = messageAtUserLine (d);
    diagnosticsList.updateContent();
    diagnosticsList.repaint();
    const bool anyError = std::any_of (list.begin(), list.end(), [] (const auto& d) { return d.isError; });
    if (anyError)
        status = compilerErrors;
    else if (!list.empty())
        status = warnings;
    else if (status == compiling)
        status = compiled;
    refreshStatus();
    resized(); // the list's height follows its row count
}

void VfxShaderEditor::goToLine (int line, int column)
{
    const int lineIndex = line < 2 ? 0 : line - 1;
    const int columnIndex = column < 2 ? 0 : column - 1;
    juce::CodeDocument::Position pos (document, 0);
    const int lines = document.getNumLines();
    if (document.getNumCharacters() == 0)
        pos = juce::CodeDocument::Position (document, 0);
    else if (lineIndex < lines)
    {
        // The line break is cut off first, so the caret cannot land behind it and thus on the next
        // line.
        const auto text = document.getLine (lineIndex).trimCharactersAtEnd ("\r\n");
        pos =
            juce::CodeDocument::Position (document, lineIndex, juce::jlimit (0, text.length(), columnIndex));
    }
    else
        pos = juce::CodeDocument::Position (document, document.getNumCharacters());
    // With false the caret moves without extending a selection.
    codeEditor->moveCaretTo (pos, false);
    codeEditor->grabKeyboardFocus();
}

// Leaves an automatic compile that is already scheduled in place, so it still runs after the save.
void VfxShaderEditor::save()
{
    // Marked saved first, so that an owner's verdict (a refused save, a text that does not
    // compile) is what the pill shows.
    document.setSavePoint();
    setStatus (saved);
    if (onSave)
        onSave (getSource());
}

// Hands the text over without touching the save point or the status, unlike save().
void VfxShaderEditor::takeLive()
{
    if (onSaveAndGoLive)
        onSaveAndGoLive (getSource());
}

void VfxShaderEditor::edited()
{
    // Undoing back to the saved text brings the status back to saved, as the document compares
    // with its save point.
    setStatus (document.hasChangedSinceSavePoint() ? unsaved : saved);
    if (onTextEdited)
        onTextEdited();
    compilePending = true;
    // Starting a running timer begins its delay again, so the compile waits for a pause in typing
    // instead of running on each key.
    startTimer (autoCompileDelayMs);
}

void VfxShaderEditor::codeDocumentTextInserted (const juce::String&, int)
{
    edited();
}

// Typing over a selection or replaceAll reports a deletion and an insertion. Both restart the same
// timer, so one compile follows.
void VfxShaderEditor::codeDocumentTextDeleted (int, int)
{
    edited();
}

// Acts as a one-shot: it stops itself, and the next edit starts it again.
void VfxShaderEditor::timerCallback()
{
    stopTimer();
    if (!compilePending)
        return;
    // Cleared before the callbacks, so an edit made inside one of them can schedule a new compile.
    compilePending = false;
    setStatus (compiling);
    // Read once, so that the compile and the live step get the same text even if the first
    // callback changes the document.
    const auto text = getSource();
    if (onCompile)
        onCompile (text);
    if (liveFollow && onSaveAndGoLive)
        onSaveAndGoLive (text);
}

// Handles Ctrl+S alone. Combinations with Shift or Alt return false and stay available to the code
// editor; this includes AltGr, which Windows reports as Ctrl plus Alt.
bool VfxShaderEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();
    const bool onlyCtrl = mods.isCtrlDown() && !mods.isShiftDown() && !mods.isAltDown();
    // The key code may arrive as a lower or upper case letter, so it is compared in upper case.
    if (onlyCtrl && juce::CharacterFunctions::toUpperCase ((juce::juce_wchar)key.getKeyCode()) == 'S')
    {
        save();
        return true;
    }
    return false;
}

void VfxShaderEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
    g.setColour (theme::colour (theme::backgroundPanel));
    g.fillRect (0, 0, getWidth(), toolbarHeight);
    g.setColour (theme::colour (theme::borderSubtle));
    g.fillRect (0, toolbarHeight - 1, getWidth(), 1);

    // The toolbar has no room for the pill, so only the background is drawn.
    if (statusArea.getWidth() <= 0 || statusArea.getHeight() <= 0)
        return;
    const auto c = statusColour (status);
    const auto pill = statusArea.toFloat();
    const float radius = pill.getHeight() * 0.5f;
    g.setColour (c.withAlpha (pillFillAlpha));
    g.fillRoundedRectangle (pill, radius);
    g.setColour (c);
    g.drawRoundedRectangle (pill, radius, 1.2f);

    // The icon is a square 10 pixels lower than the pill: a pill 26 high gives 16, centred with 5
    // above and below. At a height of 10 or less there is no icon.
    const float q = pill.getHeight() - 10.0f;
    if (q <= 0.0f)
        return;
    const juce::Rectangle<float> icon (pill.getX() + 6.0f, pill.getY() + (pill.getHeight() - q) * 0.5f, q, q);
    // The shape repeats part of what the colour says: a ring while compiling, a triangle for
    // warnings and errors, a square for live and a dot for the rest.
    switch (status)
    {
    case compiling:
        g.drawEllipse (icon, 1.4f);
        break;
    case warnings:
    case compilerErrors:
        fillTriangle (g, icon);
        break;
    case live:
        g.fillRect (icon);
        break;
    default:
        g.fillEllipse (icon);
        break;
    }
}

// Lays the toolbar out from the left, then the find bar if shown, and splits the remaining height
// between the code and the messages.
void VfxShaderEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    const int e = W < 21 ? 0 : W - 2 * margin;
    const bool compact = e < compactContentWidth;
    const int t = juce::jmin (H, toolbarHeight);
    // Leaves 5 pixels above and below the buttons, so a toolbar height of 36 gives 26; at 10 or
    // less the height is 0 and not negative.
    const int b = t <= 10 ? 0 : t - 10;

    // The captions follow the width as well, because the narrow buttons of the compact layout need
    // the short words.
    saveButton.setButtonText (compact ? tr ("Speich.") : tr ("Speichern"));
    saveAsButton.setButtonText (compact ? tr ("Kopie …") : tr ("Speichern unter …"));
    compileButton.setButtonText (compact ? tr ("Komp.") : tr ("Kompilieren"));
    findToggle.setButtonText (compact ? tr ("Suchen") : tr ("Suchen/Ersetzen"));

    int x = margin, rest = e;
    const int gap = compact ? 4 : 8;
    // Places controls from left to right and cuts each to the width still free. With 100 left and
    // a gap of 8, a button of 92 uses everything and the next one gets width 0 instead of running
    // out of the window.
    const auto place = [&] (juce::Component& c, int width)
    {
        const int w = juce::jmin (rest, width);
        c.setBounds (x, buttonTop, w, b);
        x += w;
        rest -= w;
        const int g = juce::jmin (rest, gap);
        x += g;
        rest -= g;
    };
    place (saveButton, compact ? 58 : 92);
    place (saveAsButton, compact ? 66 : 128);
    place (compileButton, compact ? 62 : 104);
    place (findToggle, compact ? 58 : 128);

    const int s = juce::jmin (rest, compact ? 110 : 170);
    // The status pill has priority. In the wide layout the button needs 170 + 8 + 96 = 274 free
    // pixels, and in the compact layout it is hidden.
    const bool roomForTakeLive = !compact && rest >= s + gap + takeLiveWidth;
    takeLiveButton.setVisible (roomForTakeLive);
    if (roomForTakeLive)
        place (takeLiveButton, takeLiveWidth);
    // The pill is set against the right margin, independent of where the buttons end.
    statusArea = { W - margin - s, buttonTop, s, b };
    // The label starts one pill height in, which keeps a square on the left for the icon: 170 wide
    // and 26 high leaves 144 for the text.
    statusLabel.setBounds (statusArea.getX() + b, buttonTop, juce::jmax (0, s - b), b);

    // From here on, top is the first free row and r the height below it; the find bar takes its
    // share from both.
    int top = t;
    int r = H - t;
    findBar.setVisible (findVisible);
    if (findVisible)
    {
        const int fh = juce::jmin (findBarHeight, r);
        findBar.setBounds (0, t, W, fh);
        top += fh;
        r -= fh;

        int fx = margin, free = juce::jmax (0, W - 2 * margin);
        const auto placeField = [&] (juce::Component& c, int width)
        {
            const int w = juce::jmin (free, width);
            c.setBounds (fx, buttonTop, w, findControlHeight);
            fx += w;
            free -= w;
            const int g = juce::jmin (free, 8);
            fx += g;
            free -= g;
        };
        // The shares refer to the width still free at each call. With 600 free the search field
        // gets 200; after the button and two gaps 314 remain, and the replace field gets 157.
        placeField (searchField, juce::jmax (120, free / 3));
        placeField (findNextButton, 70);
        placeField (replaceField, juce::jmax (120, free / 2));
        placeField (replaceButton, 84);
        placeField (replaceAllButton, 56);
    }

    // Grows with the number of messages between the two limits, while an empty list has a fixed
    // height of its own.
    int l = diagnostics.empty() ? emptyListHeight
                                : juce::jlimit (minListHeight, maxListHeight,
                                                diagnosticRowHeight * (int)diagnostics.size() + 6);
    // The list is served first, so in a low window the code area shrinks to nothing before the
    // list does.
    l = juce::jmin (l, r);
    // Both parts keep 6 pixels clear at top and bottom. With top 40, r 400 and l 100 the code
    // covers 46 to 334 and the list 346 to 434.
    diagnosticsList.setBounds (margin, top + r - l + 6, e, juce::jmax (0, l - 12));
    codeEditor->setBounds (margin, top + 6, e, juce::jmax (0, r - l - 12));
}

void VfxShaderEditor::toggleFindBar()
{
    findVisible = findToggle.getToggleState();
    findBar.setVisible (findVisible);
    // The layout runs before the focus call, as the field has to be visible and in place to take
    // the keyboard.
    resized();
    if (findVisible)
        searchField.grabKeyboardFocus();
}

// Searches without regard to case from the caret onwards and wraps to the start once. Selecting a
// hit leaves the caret at its end, so the next call moves on: in "ab ab" the hits for "ab" are 0,
// then 3, then 0 again.
void VfxShaderEditor::findNext()
{
    const auto s = searchField.getText().toLowerCase();
    if (s.isEmpty())
        return;
    const auto t = document.getAllContent().toLowerCase();
    int found = t.indexOf (codeEditor->getCaretPos().getPosition(), s);
    if (found < 0)
        found = t.indexOf (s);
    if (found < 0)
        return;
    codeEditor->selectRegion (juce::CodeDocument::Position (document, found),
                              juce::CodeDocument::Position (document, found + s.length()));
    codeEditor->grabKeyboardFocus();
}

// Replaces only when the selection is a hit already. The first click with another selection just
// finds the next one, so the user sees what will be replaced.
void VfxShaderEditor::replaceCurrent()
{
    const auto s = searchField.getText();
    if (s.isEmpty())
        return;
    const auto selected = codeEditor->getTextInRange (codeEditor->getHighlightedRegion());
    // Inserting at the caret overwrites the selected text.
    if (selected.isNotEmpty() && selected.equalsIgnoreCase (s))
        codeEditor->insertTextAtCaret (replaceField.getText());
    findNext();
}

// Builds the new text in one pass over the old one, so a replacement that contains the search text
// is not replaced again.
void VfxShaderEditor::replaceAll()
{
    const auto s = searchField.getText();
    if (s.isEmpty())
        return;
    const auto r = replaceField.getText();
    const auto t = document.getAllContent();
    // Hits are found in the lower-case copy but cut from the original. This relies on lower-casing
    // keeping each character at its position, and leaves the case of the other text intact.
    const auto lowerT = t.toLowerCase(), lowerS = s.toLowerCase();

    juce::String result;
    int p = 0;
    // For "Abc ab" with "ab" replaced by "x": the hit at 0 adds "x" and p becomes 2, the hit at 4
    // adds "c x" and p becomes 6, giving "xc x". The empty search text was ruled out above, so p
    // moves on each time.
    for (int i = lowerT.indexOf (p, lowerS); i >= 0; i = lowerT.indexOf (p, lowerS))
    {
        result << t.substring (p, i) << r;
        p = i + lowerS.length();
    }
    result << t.substring (p);
    // Without a difference the document is left alone, so no undo step, unsaved mark or compile
    // arises.
    if (result == t)
        return;
    // Opens a new undo step, so the deletion and the insertion are undone together and apart from
    // earlier typing.
    document.newTransaction();
    document.deleteSection (0, document.getNumCharacters());
    document.insertText (0, result);
}

int VfxShaderEditor::DiagnosticListModel::getNumRows()
{
    return (int)editor.diagnostics.size();
}

// Draws the icon, then the position and then the message. For a row 22 high the icon is 12 wide
// from x 6, the position starts at 24 and the message at 80, ending 6 pixels before the right
// edge.
void VfxShaderEditor::DiagnosticListModel::paintListBoxItem (int row, juce::Graphics& g, int w, int h,
                                                             bool selected)
{
    if (row < 0 || row >= getNumRows())
        return;
    const auto& d = editor.diagnostics[(size_t)row];
    if (selected)
        g.fillAll (theme::colour (theme::tableSelection));
    else if (row % 2 == 1)
        g.fillAll (theme::colour (theme::tableZebra));

    const int side = juce::jmin (h, 16);
    const int q = side - 4;
    const juce::Rectangle<float> icon (6.0f, (float)(h - q) * 0.5f, (float)q, (float)q);
    g.setColour (theme::colour (d.isError ? theme::accentDanger : theme::accentWarning));
    if (d.isError)
        fillTriangle (g, icon);
    else
        g.fillEllipse (icon);
    // The mark is drawn in the page's background colour, so it looks cut out of the icon.
    g.setColour (theme::colour (theme::backgroundPrimary));
    g.setFont (juce::Font ((float)juce::jmax (1, side - 8), juce::Font::bold));
    g.drawText (d.isError ? "!" : "?", icon, juce::Justification::centred, false);

    g.setFont (juce::Font (12.0f));
    g.setColour (theme::colour (theme::textPrimary));
    g.drawText (juce::String (d.line) + ":" + juce::String (d.column), q + 12, 0, 52, h,
                juce::Justification::centredLeft, false);
    g.setColour (theme::colour (d.isError ? theme::textPrimary : theme::textSecondary));
    g.drawText (d.message, q + 68, 0, juce::jmax (0, w - q - 74), h, juce::Justification::centredLeft, true);
}

void VfxShaderEditor::DiagnosticListModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    editor.goToDiagnostic (row);
}

// The text may have been edited since the compile, so the stored position can lie outside it;
// goToLine clamps it.
void VfxShaderEditor::goToDiagnostic (int row)
{
    if (row < 0 || row >= (int)diagnostics.size())
        return;
    const auto d = diagnostics[(size_t)row];
    goToLine (d.line, d.column);
}
} // namespace vfx
