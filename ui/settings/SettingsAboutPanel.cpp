/*
 * Presents the program's logo, name and version above a read-only viewer with the licence
 * agreement and the open-source credits, and a button that opens the licence file. The texts are
 * not built with the page but when it first becomes visible. The agreement is then chosen on the
 * message thread, a background thread reads the licence file or falls back to the built-in
 * credits, and the joined text is posted back to the message thread for display. The viewer's text
 * and the button both find the file through licenceFile().
 */
#include "core/FailureNotice.h"
#include "library/DesktopFiles.h"
#include "settings/EmbeddedResources.h"
#include "settings/Localisation.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"

namespace
{
constexpr const char* logoResource = "logo_quarneth_png";
// Shown in the title when no JUCE application object exists to ask for its version.
constexpr const char* versionWithoutApplication = "1.0.0";
// These two are compared with Localisation's getLanguage(). They select the texts built in here;
// any other number takes the translator's path in agreementText().
constexpr int englishLanguage = 1;
constexpr int germanLanguage = 0;
constexpr float titleFontHeight = 20.0f;
constexpr float viewerFontHeight = 13.0f;
constexpr int inset = 10;
// Holds the logo (60), the gap (6) and the title, which gets the remaining 30. Raising logoHeight
// alone therefore takes height from the title.
constexpr int headerHeight = 96;
constexpr int logoHeight = 60;
constexpr int logoTitleGap = 6;
constexpr int headerGap = 10;
constexpr int buttonRowHeight = 30;
constexpr int buttonGap = 8;
constexpr int buttonMaxWidth = 240;

// The agreements are ours: short, and about this program only.
const char* const germanAgreement =
    "Kelvo Pro \xe2\x80\x94 Endnutzer-Lizenzvertrag (EULA)\n"
    "Version 1.0\n"
    "==========================================================\n"
    "\n"
    "1. Geltungsbereich\n"
    "Dieser Vertrag gilt f\xc3\xbcr jede Nutzung von Kelvo Pro.\n"
    "\n"
    "2. Nutzungsrecht\n"
    "Sie d\xc3\xbcrfen Kelvo Pro auf Ihren eigenen Rechnern installieren und privat wie bei Auftritten "
    "nutzen.\n"
    "\n"
    "3. Einschr\xc3\xa4nkungen\n"
    "Kelvo Pro darf nicht ver\xc3\xa4ndert oder weitergegeben werden, soweit das Gesetz es nicht "
    "ausdr\xc3\xbc"
    "cklich erlaubt. Die Lizenzen der mitgelieferten Open-Source-Komponenten bleiben unber\xc3\xbchrt.\n"
    "\n"
    "4. Gew\xc3\xa4hrleistung\n"
    "Kelvo Pro wird ohne Gew\xc3\xa4hr bereitgestellt. Sichern Sie Ihre Musik und Ihre Bibliothek "
    "regelm\xc3\xa4\xc3"
    "\x9f"
    "ig.\n"
    "\n"
    "5. Haftung\n"
    "Die Entwickler von Kelvo Pro haften nur f\xc3\xbcr Vorsatz und grobe Fahrl\xc3\xa4ssigkeit.\n"
    "\n"
    "Kontakt: \xc3\xbc"
    "ber die Projektseite von Kelvo Pro.\n"
    "\xc2\xa9 Die Entwickler von Kelvo Pro. Alle Rechte vorbehalten.";

// Both agreements hold their non-ASCII characters as UTF-8 byte escapes and must go through
// juce::String::fromUTF8. A hex escape swallows every hex digit that follows it, which is why the
// German literal is broken in the middle of "ausdrücklich": the c after the escaped ü would
// otherwise be read as part of the escape.
const char* const englishAgreement =
    "Kelvo Pro \xe2\x80\x94 End User License Agreement (EULA)\n"
    "Version 1.0\n"
    "==========================================================\n"
    "\n"
    "1. Scope\n"
    "This agreement covers every use of Kelvo Pro.\n"
    "\n"
    "2. Licence to use\n"
    "You may install Kelvo Pro on your own computers and use it privately and at performances.\n"
    "\n"
    "3. Restrictions\n"
    "Kelvo Pro may not be modified or passed on unless the law expressly allows it. The licences of the "
    "open-source components it ships with stay untouched.\n"
    "\n"
    "4. Warranty\n"
    "Kelvo Pro is provided without warranty. Back up your music and your library regularly.\n"
    "\n"
    "5. Liability\n"
    "The developers of Kelvo Pro are liable for intent and gross negligence only.\n"
    "\n"
    "Contact: through the Kelvo Pro project page.\n"
    "\xc2\xa9 The developers of Kelvo Pro. All rights reserved.";

// What this build links, with each licence (German | English).
struct Credit
{
    // Shown in both languages, so wording that differs between them is given twice within it.
    const char* line;
    // The detail lines carry their own indentation of three spaces, also after an inner line
    // break, since builtInCredits() adds none.
    const char* german;
    const char* english;
};
// The order here is the order on the page. builtInCredits() walks the whole array, so a new entry
// needs no change elsewhere, only all three strings.
const Credit credits[]{
    { "\xe2\x80\xa2 JUCE 7.0.5  \xe2\x80\x94  \xc2\xa9 Raw Material Software Limited",
      "   Anwendungs-Framework (Audio, GUI). Genutzt unter der GPL 3 (JUCE-Lizenz).",
      "   Application framework (audio, GUI). Used under the GPL 3 (JUCE licence)." },
    { "\xe2\x80\xa2 SQLite 3.40  \xe2\x80\x94  Public Domain",
      "   Bibliotheksdatenbank. Keine Attribution erforderlich.",
      "   Library database. No attribution required." },
    { "\xe2\x80\xa2 TagLib 1.13  \xe2\x80\x94  LGPL 2.1 / Mozilla Public License 1.1",
      "   \xc2\xa9 Scott Wheeler und Mitwirkende\n   Lesen und Schreiben von Audio-Datei-Tags (Tag-Editor).",
      "   \xc2\xa9 Scott Wheeler and contributors\n   Reading and writing audio file tags (tag editor)." },
    { "\xe2\x80\xa2 FFTW 3  \xe2\x80\x94  GPL 2 oder neuer / GPL 2 or later",
      "   \xc2\xa9 Matteo Frigo, Massachusetts Institute of Technology\n   Frequenzanalyse.",
      "   \xc2\xa9 Matteo Frigo, Massachusetts Institute of Technology\n   Frequency analysis." },
    { "\xe2\x80\xa2 OpenCV 4.6 (DNN), ONNX, Protocol Buffers  \xe2\x80\x94  Apache 2.0 / BSD 3",
      "   Neuronale Stem-Trennung und Beat-Modell auf der CPU.",
      "   Neural stem separation and beat model on the CPU." },
    { "\xe2\x80\xa2 hidapi 0.13  \xe2\x80\x94  BSD 3",
      "   \xc2\xa9 Alan Ott, Signal 11 Software\n   HID-Controller.",
      "   \xc2\xa9 Alan Ott, Signal 11 Software\n   HID controllers." },
    { "\xe2\x80\xa2 giflib 5  \xe2\x80\x94  MIT",
      "   \xc2\xa9 Eric S. Raymond\n   Animierte GIF-Jogwheel-Hintergr\xc3\xbcnde.",
      "   \xc2\xa9 Eric S. Raymond\n   Animated GIF jog wheel backgrounds." },
    { "\xe2\x80\xa2 FFmpeg (libavformat, libavcodec, libswresample)  \xe2\x80\x94  LGPL 2.1 / GPL 2",
      "   Dekodieren von M4A, AAC, ALAC, WMA und Opus; Encoder f\xc3\xbcr Streaming.",
      "   Decoding M4A, AAC, ALAC, WMA and Opus; encoder for streaming." },
    { "\xe2\x80\xa2 FLAC, Ogg, Vorbis  \xe2\x80\x94  BSD 3; libpng  \xe2\x80\x94  libpng; libjpeg-turbo  "
      "\xe2\x80\x94  IJG / BSD 3",
      "   Audio- und Bild-Codecs, von JUCE eingebunden.", "   Audio and image codecs, linked by JUCE." },
    { "\xe2\x80\xa2 FreeType 2  \xe2\x80\x94  FreeType License / GPL 2; zlib  \xe2\x80\x94  zlib",
      "   Schriftdarstellung und Kompression, von JUCE eingebunden.",
      "   Font rendering and compression, linked by JUCE." },
    { "\xe2\x80\xa2 Beat-Tracking / Beat tracking  \xe2\x80\x94  librosa (ISC)",
      "   Portierung des Beat-Trackers mit dynamischer Programmierung nach Ellis.",
      "   A port of Ellis's dynamic-programming beat tracker." },
};

// Takes the language as an argument instead of asking Localisation, which lets loadTexts() call it
// from its background thread.
juce::String builtInCredits (bool english)
{
    juce::String text = english ? "Kelvo Pro uses the following open-source components:"
                                : "Kelvo Pro verwendet folgende Open-Source-Komponenten:";
    // Each entry is set off by a blank line: its common line first, then the details in the chosen
    // language.
    for (const auto& credit : credits)
        text << "\n\n"
             << juce::String::fromUTF8 (credit.line) << "\n"
             << juce::String::fromUTF8 (english ? credit.english : credit.german);
    text << "\n\n"
         << (english ? juce::String::fromUTF8 (
                           "The full license texts (GPL, LGPL, MPL-1.1, MIT \xe2\x80\xa6) ship with the\n"
                           "application as the file \xe2\x80\x9eTHIRD_PARTY_LICENSES.txt\xe2\x80\x9c.")
                     : juce::String::fromUTF8 (
                           "Die vollst\xc3\xa4ndigen Lizenztexte (GPL, LGPL, MPL-1.1, MIT \xe2\x80\xa6) "
                           "liegen der\n"
                           "Anwendung als Datei \xe2\x80\x9eTHIRD_PARTY_LICENSES.txt\xe2\x80\x9c bei."));
    return text;
}

juce::String applicationVersion()
{
    // The settings window includes no application header; the running application tells.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationVersion();
    return versionWithoutApplication;
}
} // namespace

SettingsPanel::AboutPanel::AboutPanel()
{
    int size = 0;
    // Without the resource the logo stays an invalid image, which paint() checks for, and the rest
    // of the page works as usual.
    if (const auto* data = findEmbeddedResource (logoResource, size); data != nullptr && size > 0)
        logo = juce::ImageCache::getFromMemory (data, size);

    title.setText ("Kelvo Pro  " + applicationVersion(), juce::dontSendNotification);
    title.setFont (juce::Font (titleFontHeight, juce::Font::bold));
    title.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    title.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (title);

    viewer.setReadOnly (true);
    viewer.setLineNumbersShown (false);
    viewer.setScrollbarThickness (12);
    viewer.setColour (juce::CodeEditorComponent::backgroundColourId,
                      theme::colour (theme::backgroundPrimary));
    viewer.setColour (juce::CodeEditorComponent::defaultTextColourId, theme::colour (theme::textSecondary));
    viewer.setColour (juce::CodeEditorComponent::highlightColourId,
                      theme::colour (theme::accentPrimary).withAlpha (0.35f));
    // A transparent caret keeps the read-only text from looking like something to type into, while
    // text can still be selected.
    viewer.setColour (juce::CaretComponent::caretColourId, juce::Colours::transparentBlack);
    viewer.setFont (juce::Font (viewerFontHeight));
    addAndMakeVisible (viewer);

    openButton.setButtonText (tr ("Vollständige Lizenztexte öffnen"));
    openButton.onClick = [this] { openLicenceTexts(); };
    addAndMakeVisible (openButton);
}

SettingsPanel::AboutPanel::~AboutPanel() = default;

// Runs on hiding as well as on showing, and only showing loads the texts. Repeated calls are
// harmless because loadTexts() returns early once it has been asked.
void SettingsPanel::AboutPanel::visibilityChanged()
{
    if (isVisible())
        loadTexts();
}

void SettingsPanel::AboutPanel::loadTexts()
{
    if (textsRequested)
        return;
    // Set before the thread starts, not when the text arrives, so that hiding and showing the page
    // during the read doesn't launch a second one.
    textsRequested = true;
    // The translator is asked here, on the message thread; the file is read on a thread of its own.
    const auto head = agreementText() + "\n\n" +
                      juce::String::repeatedString (juce::String::fromUTF8 ("\xe2\x95\x90"), ruleLength) +
                      "\n\n";
    // Read here and copied into the thread, which then needs nothing from the translator.
    const bool english = Localisation::instance().getLanguage() == englishLanguage;
    // The panel may be gone before the file has been read. The thread only carries this reference
    // along; it is resolved on the message thread, where components are deleted, so the panel
    // can't vanish between the check and its use.
    juce::WeakReference<AboutPanel> self (this);
    // Everything is captured by value and this is left out on purpose: the thread may outlive the
    // panel. Whatever is called in here must work without a panel object, as the static
    // licenceFile() does.
    juce::Thread::launch (
        [self, head, english]
        {
            const auto file = licenceFile();
            const auto credits = file.existsAsFile() ? file.loadFileAsString() : builtInCredits (english);
            // The document and its viewer are part of the user interface and may be changed on the
            // message thread only, so the finished text goes back there.
            juce::MessageManager::callAsync (
                [self, text = head + credits]
                {
                    // Null once the panel has been destroyed; the text is then simply dropped.
                    if (auto* panel = self.get())
                    {
                        panel->document.replaceAllContent (text);
                        // Replacing the content is recorded as an undoable edit. Clearing the
                        // history frees that record, which a read-only view has no use for.
                        panel->document.clearUndoHistory();
                        // Makes the page open at the start of the agreement, wherever the
                        // replacement left the view.
                        panel->viewer.scrollToLine (0);
                        // Becomes true only when the document holds the text, unlike
                        // textsRequested, which is already true while the file is being read.
                        panel->textsShown = true;
                    }
                });
        });
}

// English and German come straight from the literals above. Other languages look up a key with the
// translator, which is handed the German text along with it. Because it asks Localisation,
// loadTexts() calls it before starting its thread.
juce::String SettingsPanel::AboutPanel::agreementText()
{
    const int language = Localisation::instance().getLanguage();
    if (language == englishLanguage)
        return juce::String::fromUTF8 (englishAgreement);
    const auto german = juce::String::fromUTF8 (germanAgreement);
    if (language == germanLanguage)
        return german;
    return Localisation::instance().translateOr ("__EULA_TEXT__", german);
}

// Looks beside the executable, not in the working directory, so it doesn't matter where the
// program was started from: for /opt/app/bin/program it is a file in /opt/app/bin. The file need
// not exist; callers check.
juce::File SettingsPanel::AboutPanel::licenceFile()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getSiblingFile (licenceFileName);
}

// Makes the same choice between file and built-in credits as the thread in loadTexts(), so a
// change to one belongs in the other. This one reads the file in the calling thread and asks
// Localisation itself.
juce::String SettingsPanel::AboutPanel::creditsText()
{
    const auto file = licenceFile();
    if (file.existsAsFile())
        return file.loadFileAsString();
    return builtInCredits (Localisation::instance().getLanguage() == englishLanguage);
}

// Looks for the file anew at each click, so one added or removed since the page was filled is
// noticed. There is no fallback to the built-in credits here, only a notice. If openWithDesktop is
// set, it is called in place of desktop::openFile().
void SettingsPanel::AboutPanel::openLicenceTexts()
{
    const auto file = licenceFile();
    if (!file.existsAsFile())
    {
        kelvo::failurenotice::show (
            { tr ("Datei nicht gefunden"),
              tr ("THIRD_PARTY_LICENSES.txt wurde neben der Anwendung nicht gefunden.") });
        return;
    }
    // xdg-open with an argument list; the framework's own opener goes through a shell.
    if (openWithDesktop != nullptr)
        openWithDesktop (file);
    else
        desktop::openFile (file);
}

void SettingsPanel::AboutPanel::paint (juce::Graphics& g)
{
    // Covers a missing logo as well as a window too small to leave room for it. The area comes
    // from resized().
    if (!logo.isValid() || logoArea.getWidth() <= 0 || logoArea.getHeight() <= 0)
        return;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Keeps the proportions and never enlarges: in an area of 400 by 60, a logo of 300 by 120 is
    // drawn at 150 by 60, while one of 50 by 40 keeps its size and is centred.
    g.drawImageWithin (logo, logoArea.getX(), logoArea.getY(), logoArea.getWidth(), logoArea.getHeight(),
                       juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}

// Header and button row are cut off first and the viewer gets what is left, so it alone grows with
// the window. At a height of 400, 380 remain inside the inset; the header and its gap take 106,
// the button and its gap 38, and the viewer gets 236.
void SettingsPanel::AboutPanel::resized()
{
    auto area = getLocalBounds().reduced (inset);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    // Works on area by reference, so each call moves the top edge down for the next one.
    auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (area.getHeight(), height)); };

    auto header = take (headerHeight);
    logoArea = header.removeFromTop (juce::jmin (header.getHeight(), logoHeight));
    header.removeFromTop (juce::jmin (header.getHeight(), logoTitleGap));
    title.setBounds (header);
    take (headerGap);

    // The button row comes off the bottom before its gap, so in a low window the button keeps its
    // height longer than the viewer.
    auto buttons = area.removeFromBottom (juce::jmin (area.getHeight(), buttonRowHeight));
    // The button stays at the left edge and stops growing at 240 pixels.
    openButton.setBounds (buttons.withWidth (juce::jmin (buttons.getWidth(), buttonMaxWidth)));
    area.removeFromBottom (juce::jmin (area.getHeight(), buttonGap));
    viewer.setBounds (area);
}
