// libFuzzer target for what the archive service sends the free-music browser: any bytes as a
// search answer and as item metadata, and any texts as hit fields. Nothing may crash or recurse
// away, a chosen file must be an entry of the list, a cleaned name must stay one plain file name,
// and the licence note must keep exactly its four lines.

#include "ui/library/OpenMusicBrowser.h"

#include <cstdint>
#include <cstdlib>

namespace
{
void check (bool condition)
{
    if (!condition)
        std::abort();
}

void checkName (const juce::String& raw)
{
    const auto name = OpenMusicBrowser::cleanFileName (raw);
    if (name.isEmpty())
        return;
    check (!name.containsAnyOf ("/\\"));
    check (!name.startsWithChar ('.'));
    check (name.length() <= 128);
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
        check (*p >= 0x20 && *p != 0x7f);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // As the browser reads an answer: bytes that are not UTF-8 give no text.
    const auto text = OpenMusicBrowser::answerText (data, size);

    const auto answer = OpenMusicBrowser::parseAnswer (text);
    const auto files = answer["files"];
    const int chosen = OpenMusicBrowser::chooseFile (files);
    check (chosen == -1 || (files.isArray() && chosen < files.size()));
    if (const auto* docs = answer["response"]["docs"].getArray())
        for (const auto& doc : *docs)
            OpenMusicBrowser::isFreeLicence (doc["licenseurl"].toString());

    // The same bytes as the server-given texts of a hit.
    const auto parts = juce::StringArray::fromTokens (text, "|", {});
    const OpenMusicBrowser::Item item{ parts[0], parts[1], parts[2], parts[3] };
    checkName (item.title);
    checkName (item.creator + " - " + item.title);
    checkName (item.identifier);
    const auto note = OpenMusicBrowser::licenceText (item, "https://archive.org");
    check (note.length() - note.replace ("\r\n", "").length() == 8);
    check (!note.replace ("\r\n", "").containsAnyOf ("\r\n"));
    OpenMusicBrowser::searchQuery (OpenMusicBrowser::searchTerms (text));
    return 0;
}
