/*
 * Searches the Internet Archive for freely licensed audio, and downloads a chosen hit together
 * with a licence note. Button and list handlers on the message thread place a request in a single
 * slot guarded by requestLock and wake the worker thread. The worker does the network and file
 * work and posts the outcome back to the message thread, which alone updates the hits and the
 * controls. A download grows in a .part file and takes its final name only when complete; if the
 * note cannot be written, the audio file is deleted again.
 */
#include "ui/library/OpenMusicBrowser.h"

#include "core/JsonGuard.h"
#include "core/Utf8.h"
#include "core/WebFetcher.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/UiFont.h"

#include <array>

namespace
{
constexpr float titleFontHeight = 18.0f;
constexpr float infoFontHeight = 11.0f;
constexpr float rowTitleFontHeight = 12.0f;
constexpr float rowDetailFontHeight = 10.5f;
constexpr int downloadButtonAlpha = 0x40;
constexpr float outlineCorner = 5.0f;
constexpr int maxNumberedNames = 10000;
// Larger than the widest gap between two extension scores (100 - 50), so any original file beats
// any derived one: an original .m4a gets 150, a derived .flac 100.
constexpr int originalSourceBonus = 100;

struct ExtensionScore
{
    const char* extension;
    int score;
};
constexpr std::array<ExtensionScore, 5> extensionScores{ {
    { ".flac", 100 },
    { ".wav", 90 },
    { ".mp3", 70 },
    { ".ogg", 60 },
    { ".m4a", 50 },
} };

// Whatever the service sends, a text field of a hit: strings as they are, arrays joined.
juce::String textOf (const juce::var& v)
{
    // A missing field arrives as a void var and becomes an empty string. Arrays recurse, so a
    // creator of ["A", "B"] reads "A, B".
    if (v.isVoid() || v.isUndefined())
        return {};
    if (auto* array = v.getArray())
    {
        juce::StringArray parts;
        for (const auto& element : *array)
            parts.add (textOf (element));
        return parts.joinIntoString (", ");
    }
    return v.toString();
}

juce::String lastSegment (const juce::String& name)
{
    // Without a slash the whole name comes back: "cd1/a.mp3" and "a.mp3" both give "a.mp3".
    return name.fromLastOccurrenceOf ("/", false, false);
}

// ".mp3" as written, or empty when the last segment has no extension.
juce::String extensionOf (const juce::String& name)
{
    const auto segment = lastSegment (name);
    // Looking at the last segment alone keeps a dot in a folder name out of it: "v1.2/track" has
    // no extension. The dot test is needed because fromLastOccurrenceOf returns the whole text
    // when it finds nothing.
    return segment.containsChar ('.') ? segment.fromLastOccurrenceOf (".", true, false) : juce::String();
}

juce::File sideFileOf (const juce::File& audio)
{
    // The audio extension is dropped, so "Song.mp3" and "Song.flac" share "Song.license.txt".
    // downloadItem() therefore checks for this file too before it takes a name.
    return audio.getSiblingFile (audio.getFileNameWithoutExtension() + ".license.txt");
}

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

//==============================================================================
juce::String OpenMusicBrowser::baseUrlFromEnvironment()
{
    auto url = kelvo::environmentText (baseUrlVariable, defaultBaseUrl).trim();
    if (url.isEmpty())
        url = defaultBaseUrl;
    // Callers append paths that begin with a slash, so a trailing one here would be doubled.
    while (url.endsWithChar ('/'))
        url = url.dropLastCharacters (1);
    return url;
}

juce::File OpenMusicBrowser::defaultDownloadFolder()
{
    auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    if (music.getFullPathName().isEmpty() || music == juce::File())
        music = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Music");
    // Only builds the path; downloadItem() creates the folder when it is first needed.
    return music.getChildFile ("Kelvo Free Music").getChildFile ("Internet Archive");
}

juce::var OpenMusicBrowser::parseAnswer (const juce::String& text)
{
    // The framework's parser recurses per level and overflows on long numbers: an answer nested
    // deeper than any real one or holding such a number is refused before it reaches the parser.
    if (text.isEmpty() || kelvo::unsafeForJsonParser (text.toRawUTF8(), maxJsonDepth))
        return {};
    // Malformed text gives a void var, as refused text does. searchArchive() then finds no object
    // and downloadItem() no file list, so neither needs a separate parse error.
    return juce::JSON::parse (text);
}

juce::String OpenMusicBrowser::answerText (const void* data, size_t size)
{
    // The bytes are checked before a String is built from them, and one malformed sequence
    // discards the whole answer. The cast to int below relies on the caller keeping the size
    // within range; fetchText() caps it with maxTextBytes.
    if (size == 0 || !kelvo::isWellFormedUtf8 (static_cast<const char*> (data), size))
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (data), (int)size);
}

juce::String OpenMusicBrowser::searchTerms (const juce::String& text)
{
    // The backslash too: it would escape the closing quote of the query.
    juce::String terms;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        // A space instead of nothing keeps words apart: "AC:DC" becomes "AC DC", not "ACDC".
        terms += juce::String ("\"()[]{}:\\").containsChar (c) ? juce::juce_wchar (' ') : c;
    }
    return terms.trim();
}

juce::StringArray OpenMusicBrowser::licenceClauses()
{
    // Gives 24 clauses: 2 schemes x 2 kinds x 5 versions, plus 2 schemes x 2 public domain kinds.
    // The addresses are quoted because their colons would otherwise be read as query syntax.
    juce::StringArray clauses;
    const juce::String field ("licenseurl:");
    for (const char* scheme : { "http://", "https://" })
        for (const char* kind : { "by", "by-sa" })
            for (const char* version : { "1.0", "2.0", "2.5", "3.0", "4.0" })
                clauses.add (field + "\"" + scheme + licenceHost + "/licenses/" + kind + "/" + version +
                             "/\"");
    for (const char* scheme : { "http://", "https://" })
        for (const char* kind : { "zero", "mark" })
            clauses.add (field + "\"" + scheme + licenceHost + "/publicdomain/" + kind + "/1.0/\"");
    return clauses;
}

juce::String OpenMusicBrowser::searchQuery (const juce::String& terms)
{
    // The terms land between quotes, so they must have passed through searchTerms() first. The
    // brackets round each OR group matter: without them the AND parts would not apply to every
    // alternative.
    return "mediatype:audio AND (" + licenceClauses().joinIntoString (" OR ") + ") AND (title:(\"" + terms +
           "\") OR creator:(\"" + terms + "\"))";
}

bool OpenMusicBrowser::isFreeLicence (const juce::String& licenceUrl)
{
    // Refusals come first, so a hit whose joined licence field names both a BY and a BY-NC address
    // is rejected. "by-nc-sa" is caught by the "by-nc" prefix, and the closing slash in
    // "/licenses/by/" keeps other variants from passing as plain BY. An unknown or missing licence
    // counts as not free.
    const auto url = licenceUrl.toLowerCase();
    if (url.isEmpty() || url.contains ("/licenses/by-nc") || url.contains ("/licenses/by-nd"))
        return false;
    return url.contains ("/publicdomain/") || url.contains ("/licenses/by/") ||
           url.contains ("/licenses/by-sa/");
}

int OpenMusicBrowser::chooseFile (const juce::var& files)
{
    const auto* array = files.getArray();
    if (array == nullptr)
        return -1;

    // The result is an index into the same array, which downloadItem() uses to read the name; -1
    // means no usable file.
    int best = -1, bestScore = 0;
    for (int i = 0; i < array->size(); ++i)
    {
        const auto& entry = array->getReference (i);
        const auto name = textOf (entry["name"]);
        if (name.toLowerCase().contains ("spectrogram"))
            continue;
        // Lower case for the comparison only; the table holds lower-case extensions, so ".MP3"
        // still matches.
        const auto extension = extensionOf (name).toLowerCase();
        int score = -1;
        for (const auto& e : extensionScores)
            if (extension == e.extension)
                score = e.score;
        if (score < 0)
            continue;
        if (textOf (entry["source"]).equalsIgnoreCase ("original"))
            score += originalSourceBonus;
        // Strictly greater, so the earlier entry wins a tie.
        if (best < 0 || score > bestScore)
        {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

juce::String OpenMusicBrowser::cleanLine (const juce::String& text)
{
    juce::String out;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Covers the C0 and C1 control ranges, DEL and the Unicode line and paragraph separators.
        // They are dropped, not replaced, so a title with a line break stays on its own line in
        // the licence note and cannot start another field there.
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
        if (!control)
            out += c;
    }
    return out;
}

juce::String OpenMusicBrowser::cleanFileName (const juce::String& name)
{
    auto s = juce::File::createLegalFileName (cleanLine (name)).trim();
    // No hidden files, and never "." or "..".
    while (s.startsWithChar ('.') || s.startsWithChar (' '))
        s = s.substring (1);
    // An extension is appended later, so "Song." would otherwise become "Song..mp3". A name made
    // up of dots and spaces ends empty here, and the caller must handle that.
    while (s.endsWithChar ('.') || s.endsWithChar (' '))
        s = s.dropLastCharacters (1);
    return s;
}

juce::String OpenMusicBrowser::escapePath (const juce::String& path)
{
    // Segments are escaped one by one so that the slashes stay separators. Escaping leaves dots
    // alone, so a segment of dots is encoded by hand and not taken as a step to a parent folder:
    // "cd 1/../a.mp3" becomes "cd%201/%2E%2E/a.mp3".
    juce::StringArray segments;
    for (const auto& segment : juce::StringArray::fromTokens (path, "/", {}))
        segments.add (segment.containsOnly (".") && segment.isNotEmpty()
                          ? segment.replace (".", "%2E")
                          : juce::URL::addEscapeChars (segment, false));
    return segments.joinIntoString ("/");
}

juce::String OpenMusicBrowser::licenceText (const Item& item, const juce::String& base)
{
    juce::String text;
    // Each value goes through cleanLine(), which keeps the note at one line per field.
    text << "Title: " << cleanLine (item.title) << "\r\n";
    text << "Creator: " << cleanLine (item.creator) << "\r\n";
    text << "License: " << cleanLine (item.licenceUrl) << "\r\n";
    text << "Source: " << base << "/details/" << escapePath (cleanLine (item.identifier)) << "\r\n";
    return text;
}

//==============================================================================
OpenMusicBrowser::OpenMusicBrowser()
    : juce::Thread ("Open Music Browser"), baseUrl (baseUrlFromEnvironment()),
      downloadFolder (defaultDownloadFolder())
{
    JUCE_ASSERT_MESSAGE_THREAD
    titleLabel.setComponentID ("title");
    titleLabel.setText (tr ("Freie Musik · Internet Archive"), juce::dontSendNotification);
    titleLabel.setFont (juce::Font (titleFontHeight, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    addAndMakeVisible (titleLabel);

    infoLabel.setComponentID ("info");
    infoLabel.setText (
        tr ("Nur CC0/Public Domain, CC BY und CC BY-SA. NC- und ND-Lizenzen werden ausgeschlossen. "
            "Kelvo speichert einen Lizenz-/Attributionshinweis neben der Audiodatei."),
        juce::dontSendNotification);
    infoLabel.setFont (juce::Font (infoFontHeight));
    infoLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    infoLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (infoLabel);

    statusLabel.setComponentID ("status");
    statusLabel.setFont (juce::Font (infoFontHeight));
    statusLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    addAndMakeVisible (statusLabel);

    searchField.setComponentID ("search");
    searchField.setTextToShowWhenEmpty (tr ("Titel oder Interpret suchen …"),
                                        theme::colour (theme::textSecondary));
    searchField.setColour (juce::TextEditor::backgroundColourId, theme::colour (theme::insetBox));
    searchField.onReturnKey = [this] { startSearch(); };
    addAndMakeVisible (searchField);

    searchButton.setComponentID ("searchButton");
    searchButton.setButtonText (tr ("SUCHEN"));
    searchButton.onClick = [this] { startSearch(); };
    addAndMakeVisible (searchButton);

    downloadButton.setComponentID ("downloadButton");
    downloadButton.setButtonText (tr ("HERUNTERLADEN & IMPORTIEREN"));
    // Stays disabled until a valid row is selected; see selectedRowsChanged().
    downloadButton.setEnabled (false);
    const auto accent = theme::colour (theme::accentPrimary);
    downloadButton.setColour (juce::TextButton::buttonColourId,
                              accent.withAlpha ((juce::uint8)downloadButtonAlpha));
    downloadButton.setColour (juce::TextButton::textColourOffId, accent);
    downloadButton.onClick = [this] { startDownload(); };
    addAndMakeVisible (downloadButton);

    // Has to be set before the thread starts, because run() copies it first thing.
    safeSelf = this;

    list.setComponentID ("list");
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, theme::colour (theme::backgroundPanel));
    addAndMakeVisible (list);

    // Last step: the thread may read baseUrl, downloadFolder and safeSelf from here on.
    startThread();
}

OpenMusicBrowser::~OpenMusicBrowser()
{
    JUCE_ASSERT_MESSAGE_THREAD
    signalThreadShouldExit();
    // Ends the idle wait in run() at once, so the thread sees the exit flag without waiting for
    // wakeWaitMs to pass.
    wake.signal();
    {
        // Ends a connect or read under way at once instead of after its time-out.
        closing.cancel();
    }
    // The thread uses members of this object, so destruction must not go on while it runs. After
    // the first time-out the delay is logged and the wait continues without a limit.
    if (!waitForThreadToExit (stopTimeoutMs))
    {
        log ("OpenMusicBrowser: Thread endet nicht, es wird weiter gewartet");
        waitForThreadToExit (-1);
    }
    // The list must not call back into this object while its members are being destroyed.
    list.setModel (nullptr);
}

//==============================================================================
void OpenMusicBrowser::run()
{
    // A copy of the pointer made on the message thread; copying it here only counts a reference.
    const auto self = safeSelf;

    while (!threadShouldExit())
    {
        // The time-out is only a fallback that looks at the exit flag and the slot again;
        // postRequest() normally ends the wait.
        wake.wait (wakeWaitMs);
        if (threadShouldExit())
            break;

        Request request;
        {
            // Taking the request and clearing the slot under one lock keeps it from running twice.
            // The lock is released before any network work, so postRequest() does not block the
            // message thread during a download.
            const juce::ScopedLock lock (requestLock);
            request = pending;
            pending = Request();
        }

        if (request.kind == 1)
        {
            // Held by shared pointer because the callback must be copyable, while the hits can
            // still be moved out of it.
            auto result = std::make_shared<SearchResult> (searchArchive (request.text));
            juce::MessageManager::callAsync (
                [self, result]
                {
                    // The panel may have been deleted since the message was posted; the pointer is
                    // then null and the result is dropped. Check and use both happen on the
                    // message thread, where the panel is also destroyed.
                    if (auto* browser = self.getComponent())
                        browser->applySearchResults (std::move (result->hits), result->error);
                });
        }
        else if (request.kind == 2)
        {
            const auto result = downloadItem (request.item);
            juce::MessageManager::callAsync (
                [self, result]
                {
                    if (auto* browser = self.getComponent())
                        browser->applyDownloadResult (result.file, result.error);
                });
        }
    }
}

std::unique_ptr<kelvo::web::Response> OpenMusicBrowser::open (juce::URL url, int timeoutMs, int& status)
{
    kelvo::web::FetchOptions options;
    // https at every hop; plain http only on the origin of a base address the tests put in place.
    const auto origin = baseUrl.startsWithIgnoreCase ("http://") ? baseUrl : juce::String();
    options.isAllowed = [origin] (const juce::URL& u)
    { return kelvo::web::isSecureOrTestOrigin (u, origin); };
    options.connectTimeoutMs = timeoutMs;
    options.maxRedirects = maxRedirects;
    // The destructor cancels through this object to break off a blocked call, while shouldStop
    // reports the thread's exit flag.
    options.cancel = &closing;
    options.shouldStop = [this] { return threadShouldExit(); };
    return kelvo::web::open (url, options, status);
}

juce::String OpenMusicBrowser::fetchText (const juce::URL& url, int timeoutMs, int& status)
{
    // Every failure gives an empty text: no connection, an error status, a body that is cut short
    // or over maxTextBytes, or bytes that are not UTF-8. The caller can tell an HTTP error from no
    // answer by status.
    auto stream = open (url, timeoutMs, status);
    if (stream == nullptr || !kelvo::web::isSuccessStatus (status))
        return {};
    juce::MemoryBlock text;
    if (stream->readAll (text, maxTextBytes.load()) != kelvo::web::Response::Body::complete)
        return {};
    return answerText (text.getData(), text.getSize());
}

OpenMusicBrowser::SearchResult OpenMusicBrowser::searchArchive (const juce::String& text)
{
    const auto terms = searchTerms (text);
    // Repeating "fl[]" adds a value each time, so the answer is asked to carry just these four
    // fields. Only page 1 is requested, which limits a search to searchRows hits.
    const auto url = juce::URL (baseUrl + "/advancedsearch.php")
                         .withParameter ("q", searchQuery (terms))
                         .withParameter ("fl[]", "identifier")
                         .withParameter ("fl[]", "title")
                         .withParameter ("fl[]", "creator")
                         .withParameter ("fl[]", "licenseurl")
                         .withParameter ("rows", juce::String (searchRows))
                         .withParameter ("page", "1")
                         .withParameter ("output", "json");

    int status = 0;
    const auto json = parseAnswer (fetchText (url, requestTimeoutMs, status));

    SearchResult result;
    // A status still at 0 is reported as the service being out of reach, any other as its HTTP
    // code.
    if (!json.isObject())
    {
        result.error = status != 0 ? "Internet Archive: HTTP " + juce::String (status)
                                   : tr ("Internet Archive ist nicht erreichbar.");
        return result;
    }

    // An object without this list is not an error: the search ends with zero hits.
    if (const auto* docs = json["response"]["docs"].getArray())
        for (const auto& doc : *docs)
        {
            Item item{ textOf (doc["identifier"]), textOf (doc["title"]), textOf (doc["creator"]),
                       textOf (doc["licenseurl"]) };
            // The identifier is needed to build the metadata and download addresses. The licence
            // is tested again here, so a hit is kept by its own licence field and not just because
            // the query returned it.
            if (item.identifier.isEmpty() || !isFreeLicence (item.licenceUrl))
                continue;
            result.hits.push_back (std::move (item));
        }
    return result;
}

OpenMusicBrowser::DownloadResult OpenMusicBrowser::downloadItem (const Item& item)
{
    const auto notStarted = [] {
        return DownloadResult{ {}, tr ("Download konnte nicht gestartet werden.") };
    };
    const auto failed = [] {
        return DownloadResult{ {}, tr ("Download ist fehlgeschlagen oder wurde abgebrochen.") };
    };

    int status = 0;
    const auto metadataUrl = juce::URL (baseUrl + "/metadata/" + escapePath (item.identifier));
    const auto metadata = parseAnswer (fetchText (metadataUrl, requestTimeoutMs, status));
    const auto files = metadata["files"];
    // Also taken when the request failed or the answer was refused, since indexing a void var
    // gives another void var.
    if (!files.isArray())
        return { {}, tr ("Keine Dateiliste für diesen Treffer verfügbar.") };

    const int chosen = chooseFile (files);
    if (chosen < 0)
        return { {}, tr ("Keine unterstützte Audiodatei in diesem Treffer gefunden.") };
    const auto remoteName = textOf (files[chosen]["name"]);
    // One of the five known extensions, so nothing but a dot and letters.
    const auto extension = extensionOf (remoteName);

    const auto folder = downloadFolder;
    if (!folder.createDirectory() || !folder.isDirectory())
        return notStarted();

    const auto creator = cleanLine (item.creator).trim();
    const auto title = cleanLine (item.title).trim();
    // "Creator - Title", or the title alone without a creator. If nothing usable is left after
    // cleaning, the identifier serves as the name.
    auto base = cleanFileName (creator.isNotEmpty() ? creator + " - " + title : title);
    if (base.isEmpty())
        base = cleanFileName (item.identifier);
    if (base.isEmpty())
        return notStarted();

    // Numbered like the framework does it (no brackets); a name whose side file exists is taken too.
    juce::File target;
    // The first free name wins: "Song.mp3", then "Song2.mp3". A base ending in a digit gets an
    // underscore, so "Track 7" goes on as "Track 7_2" and not "Track 72". If all 10000 names are
    // taken, the target stays empty and the download does not start.
    for (int n = 1; n <= maxNumberedNames && target == juce::File(); ++n)
    {
        auto stem = base;
        if (n > 1)
            stem << (juce::CharacterFunctions::isDigit (base.getLastCharacter()) ? "_" : "") << n;
        const auto candidate = folder.getChildFile (stem + extension);
        if (!candidate.exists() && !sideFileOf (candidate).exists())
            target = candidate;
    }
    if (target == juce::File())
        return notStarted();
    // In the same folder as the target, so the final move is a plain rename.
    const auto part = folder.getChildFile (target.getFileName() + ".part");
    const auto side = sideFileOf (target);
    // All three files must sit directly in the download folder; a name that resolves to another
    // parent ends the download before anything is written.
    if (target.getParentDirectory() != folder || part.getParentDirectory() != folder ||
        side.getParentDirectory() != folder || part.isDirectory())
        return notStarted();
    // FileOutputStream appends to an existing file, so a leftover part would end up in front of
    // the new data.
    part.deleteFile();

    const auto address =
        baseUrl + "/download/" + escapePath (item.identifier) + "/" + escapePath (remoteName);
    auto stream = open (juce::URL (address), downloadTimeoutMs, status);
    // Read once, so the early check and the loop use the same limit. An unknown length is negative
    // and passes here; the loop then has to enforce the cap.
    const auto cap = maxDownloadBytes.load();
    if (stream == nullptr || !kelvo::web::isSuccessStatus (status) || stream->getTotalLength() > cap)
        return notStarted();

    bool complete = false;
    {
        // The inner scope closes the file before it is moved or deleted; Windows refuses both
        // while it is open.
        juce::FileOutputStream out (part, (size_t)writeBufferBytes);
        if (out.failedToOpen())
        {
            part.deleteFile();
            return notStarted();
        }

        std::vector<char> buffer ((size_t)readBytes);
        juce::int64 received = 0;
        bool writeFailed = false, tooLarge = false;
        while (!threadShouldExit())
        {
            // Zero or less can mean the end or an error; isError() tells them apart after the
            // loop.
            const int got = stream->read (buffer.data(), readBytes);
            if (got <= 0)
                break;
            received += got;
            // Checked before writing, so the part never grows beyond the cap. A file of exactly
            // cap bytes is accepted.
            if (received > cap)
            {
                tooLarge = true;
                break;
            }
            if (!out.write (buffer.data(), (size_t)got))
            {
                writeFailed = true;
                break;
            }
        }
        // Writes are buffered, so a full disk may only show up here; getStatus() has to be read
        // after the flush.
        out.flush();
        const auto declared = stream->getTotalLength();
        // A connection that closes early can look like a normal end. If 5000 bytes were declared
        // and 4000 received, the download counts as failed; without a declared length this
        // comparison is skipped.
        complete = !writeFailed && !tooLarge && !threadShouldExit() && !stream->isError() &&
                   out.getStatus().wasOk() && received > 0 && (declared < 0 || declared == received);
    }
    stream.reset();

    // If the move fails, control falls through to the shared clean-up below, which removes the
    // part.
    if (complete && part.getSize() > 0 && part.moveFileTo (target))
    {
        const auto text = licenceText (item, baseUrl);
        // The note is written to a temporary file and then swapped in, so a half-written one does
        // not appear under the final name.
        juce::TemporaryFile temp (side);
        if (temp.getFile().replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()) &&
            temp.overwriteTargetFileWithTemporary())
            return { target, {} };
        // Without its licence note the file may not be kept.
        log ("OpenMusicBrowser: Lizenzhinweis nicht geschrieben: " + side.getFullPathName());
        target.deleteFile();
        return failed();
    }

    part.deleteFile();
    return failed();
}

//==============================================================================
void OpenMusicBrowser::startSearch()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto text = searchField.getText().trim();
    if (text.isEmpty())
        return;
    // Both buttons stay disabled until applySearchResults() runs, which happens on failure too.
    searchButton.setEnabled (false);
    downloadButton.setEnabled (false);
    statusLabel.setText (tr ("Internet Archive wird durchsucht …"), juce::dontSendNotification);
    postRequest ({ 1, text, {} });
}

void OpenMusicBrowser::startDownload()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int row = list.getSelectedRow (0);
    // Without a selection the row is -1. The hit is copied into the request below, so the worker
    // does not touch the hits vector.
    if (row < 0 || row >= (int)hits.size())
        return;
    searchButton.setEnabled (false);
    downloadButton.setEnabled (false);
    statusLabel.setText (tr ("Audiodatei wird heruntergeladen …"), juce::dontSendNotification);
    postRequest ({ 2, {}, hits[(size_t)row] });
}

void OpenMusicBrowser::postRequest (const Request& request)
{
    {
        const juce::ScopedLock lock (requestLock);
        // There is one slot and no queue: a request the worker has not yet taken is replaced by
        // the newer one.
        pending = request;
    }
    wake.signal();
}

void OpenMusicBrowser::applySearchResults (std::vector<Item> newHits, const juce::String& error)
{
    JUCE_ASSERT_MESSAGE_THREAD
    hits = std::move (newHits);
    // The list has to learn the new row count after hits changes. The selection is cleared because
    // the same row number would now mean another hit. A failed search arrives with no hits and so
    // empties the list.
    list.updateContent();
    list.deselectAllRows();
    list.repaint();
    searchButton.setEnabled (true);
    downloadButton.setEnabled (false);
    statusLabel.setText (error.isNotEmpty() ? error
                                            : trCount ((int)hits.size(), "%1 frei lizenzierter Treffer",
                                                       "%1 frei lizenzierte Treffer"),
                         juce::dontSendNotification);
}

void OpenMusicBrowser::applyDownloadResult (const juce::File& file, const juce::String& error)
{
    JUCE_ASSERT_MESSAGE_THREAD
    searchButton.setEnabled (true);
    const int row = list.getSelectedRow (0);
    // The selection may have changed while the download ran, so the button follows the current
    // row.
    downloadButton.setEnabled (row >= 0 && row < (int)hits.size());
    // Failed results carry an empty File, so this test catches them, and also a file that has
    // vanished in the meantime.
    if (!file.existsAsFile())
    {
        statusLabel.setText (error, juce::dontSendNotification);
        return;
    }
    statusLabel.setText (tr ("Importiert: ") + file.getFileName(), juce::dontSendNotification);
    // Called last, after the controls are back in their idle state.
    if (onFileDownloaded)
        onFileDownloaded (file);
}

//==============================================================================
int OpenMusicBrowser::getNumRows()
{
    return (int)hits.size();
}

void OpenMusicBrowser::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A ListBox can ask for rows past the end of the model to fill its visible area.
    if (row < 0 || row >= (int)hits.size())
        return;
    const auto& hit = hits[(size_t)row];

    if (selected)
        g.fillAll (theme::colour (theme::tableSelection));
    else if (row % 2 == 1)
        g.fillAll (theme::colour (theme::tableZebra));

    // Leaves 8 px at each side and 3 px above and below. The title takes up to 20 px and the
    // detail line the rest: a row height of 40 gives 20 and 14.
    const int iw = std::max (0, width - 16);
    const int ih = std::max (0, height - 6);
    const int l1 = std::min (ih, 20);
    g.setColour (theme::colour (theme::textPrimary));
    g.setFont (uistyle::uiFont (rowTitleFontHeight, juce::Font::bold));
    g.drawText (hit.title, 8, 3, iw, l1, juce::Justification::centredLeft, true);
    g.setColour (theme::colour (theme::textSecondary));
    g.setFont (uistyle::uiFont (rowDetailFontHeight));
    g.drawText (hit.creator + juce::String::fromUTF8 (" · ") + hit.licenceUrl, 8, 3 + l1, iw, ih - l1,
                juce::Justification::centredLeft, true);
}

void OpenMusicBrowser::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (row >= 0 && row < (int)hits.size())
    {
        // startDownload() reads the row from the list's selection, so it must be set first.
        list.selectRow (row);
        startDownload();
    }
}

void OpenMusicBrowser::selectedRowsChanged (int lastRowSelected)
{
    // Deselecting reports -1, which disables the button again.
    downloadButton.setEnabled (lastRowSelected >= 0 && lastRowSelected < (int)hits.size());
}

void OpenMusicBrowser::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPanel));
    g.setColour (theme::colour (theme::borderSubtle));
    // The half-pixel inset centres the 1 px line on whole pixels, which keeps it sharp and inside
    // the bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, (float)getWidth() - 1.0f, (float)getHeight() - 1.0f, outlineCorner,
                            1.0f);
}

void OpenMusicBrowser::resized()
{
    // Each part takes at most what is left of the height, so a small panel gives zero sizes, not
    // negative ones. At 400 x 300, w is 376 and h 280; title 28 and info 48 leave r = 204.
    const int w = std::max (0, getWidth() - 24);
    const int h = std::max (0, getHeight() - 20);

    const int t = std::min (h, 28);
    titleLabel.setBounds (12, 10, w, t);
    const int i = std::min (h - t, 48);
    infoLabel.setBounds (12, 10 + t, w, i);

    const int r = h - t - i;
    const int g1 = std::min (r, 5);
    const int y = 10 + t + i + g1;
    const int rowH = std::min (r - g1, 28);
    const int bw = std::min (w, 92);
    const int fw = w - bw;
    searchButton.setBounds (12 + fw, y, bw, rowH);
    searchField.setBounds (12, y, fw - std::min (fw, 6), rowH);

    // Continuing at 400 x 300: the search row starts at y = 91 and leaves r2 = 171. A gap of 7 and
    // a bottom row of 30 leave listH = 134, so the bottom row starts at 260 and ends at 290, 10 px
    // above the edge.
    const int r2 = r - g1 - rowH;
    const int g2 = std::min (r2, 7);
    const int bottomH = std::min (r2 - g2, 30);
    const int listH = r2 - g2 - bottomH;
    const int bottomY = y + rowH + g2 + listH;
    list.setBounds (12, y + rowH + g2, w, listH - std::min (listH, 7));

    const int dw = std::min (w, 220);
    const int sw = w - dw;
    downloadButton.setBounds (12 + sw, bottomY, dw, bottomH);
    statusLabel.setBounds (12, bottomY, sw - std::min (sw, 8), bottomH);
}
