/*
 * Turns the server's manifest into an UpdateCheckResult: fetch the bytes, check their encoding,
 * refuse deep nesting, parse the JSON, pick the platform's entry, compare versions. A stage that
 * ends the check early puts a text from one table into error and leaves checkCompleted false. The
 * package fields are filled before the version is judged, so a result with an error can carry them
 * too. Apart from the list of message texts, built on first use, nothing is kept between calls.
 */
#include "install/UpdateCheck.h"
#include "install/UpdaterLaunch.h"

#include "core/JsonGuard.h"
#include "core/Utf8.h"

#include <limits>

namespace kelvo::updates
{
namespace
{
constexpr const char* noCacheHeaders = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";

// The values index the messages table directly, so enumerators and rows must stay in the same
// order: noVersion is 3 and its text is row 3, counted from 0.
enum Message
{
    unreachable,
    tooLarge,
    invalidManifest,
    noVersion,
    noArtifact
};
// list_tr_texts: table
const std::pair<const char*, Message> messages[] = {
    { "Update-Server nicht erreichbar", unreachable },
    // The fetch does not say which: more than the manifest's cap, or the transfer broke off.
    { "Antwort des Update-Servers zu groß (über 64 KB) oder abgebrochen", tooLarge },
    { "Ungültiges Update-Manifest", invalidManifest },
    { "Manifest ohne Versionsangabe", noVersion },
    { "Update-Manifest ohne gültiges, plattformspezifisches HTTPS-Artefakt", noArtifact },
};

juce::String text (Message m)
{
    return juce::String::fromUTF8 (messages[(size_t)m].first);
}

struct ManifestAnswer
{
    int status = 0;
    bool received = false; // a 2xx body within the cap arrived
    // Has a meaning only when received is true; without a body no check runs and it stays false.
    bool wellFormed = false;
    juce::String text;
};

ManifestAnswer fetchManifest (FetchCancel* cancel)
{
    ManifestAnswer answer;
    juce::MemoryBlock body;
    answer.received =
        fetchBody ({ manifestUrl(), noCacheHeaders, maxManifestBytes }, answer.status, body, cancel);
    if (!answer.received)
        return answer;
    // Checked on the raw bytes before they become a String. On failure text stays empty, and
    // wellFormed is what tells this case from a missing body.
    answer.wellFormed = kelvo::isWellFormedUtf8 (static_cast<const char*> (body.getData()), body.getSize());
    if (answer.wellFormed)
        answer.text = juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int)body.getSize());
    return answer;
}

// Missing pieces count as 0, so 1.2 equals 1.2.0. Pieces compare as numbers, so 1.10 is above 1.9.
// The first difference decides.
int compareVersions (const juce::Array<int>& a, const juce::Array<int>& b)
{
    for (int i = 0; i < juce::jmax (a.size(), b.size()); ++i)
    {
        const int x = i < a.size() ? a[i] : 0;
        const int y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}
// A number past the 64-bit range, or no number at all, counts as no size.
juce::int64 sizeOf (const juce::var& value)
{
    if (value.isString())
        return value.toString().trim().getLargeIntValue();
    if (value.isDouble())
    {
        const double d = value;
        // NaN fails the first comparison and infinity the second. The upper bound lies below 2^63,
        // about 9.22e18, so the cast cannot overflow.
        return d >= 0.0 && d < 9.0e18 ? (juce::int64)d : 0;
    }
    return value.isInt() || value.isInt64() || value.isBool() ? (juce::int64)value : 0;
}
} // namespace

juce::String manifestUrl()
{
    const auto base = productBaseUrl();
    // The changing query value keeps a cache that goes by the full address from answering with an
    // older manifest.
    return base + "/update.json" + (base.containsChar ('?') ? "&" : "?") +
           "_=" + juce::String (juce::Time::currentTimeMillis());
}

// An empty return can mean that no body was accepted, that it was not well-formed UTF-8, or that
// it was empty.
juce::String fetchManifestText (int& statusCode, FetchCancel* cancel)
{
    const auto answer = fetchManifest (cancel);
    statusCode = answer.status;
    return answer.text;
}

bool isSha256Hex (const juce::String& text)
{
    const auto t = text.trim();
    // SHA-256 has 32 bytes, hence 64 digits. The length test is needed as well, since a shorter
    // text of hex digits would pass the second one.
    return t.length() == 64 && t.containsOnly ("0123456789abcdefABCDEF");
}

// A piece without a leading digit counts as 0, and what follows the digits is dropped:
// "1.4.2-beta" gives 1, 4, 2 and so compares equal to "1.4.2". Empty text gives an empty list.
juce::Array<int> parseVersion (const juce::String& text)
{
    juce::Array<int> numbers;
    const auto t = text.trim();
    if (t.isEmpty())
        return numbers;
    for (const auto& piece : juce::StringArray::fromTokens (t, ".", {}))
    {
        // Leading digits only; a piece too long for an int counts as the largest one.
        long long value = 0;
        // Clamping after each digit keeps value at 2147483647 or less before the next
        // multiplication, so the product stays well inside long long.
        for (auto p = piece.getCharPointer(); juce::CharacterFunctions::isDigit (*p); ++p)
            value = juce::jmin ((long long)std::numeric_limits<int>::max(), value * 10 + (*p - '0'));
        numbers.add ((int)value);
    }
    return numbers;
}

bool selectArtifact (const juce::var& manifest, const juce::String& key, UpdateCheckResult& result)
{
    // Cleared first, so a reused result keeps nothing from an earlier choice, even when no entry
    // is found.
    result.url = {};
    result.sha256 = {};
    result.platform = {};
    result.format = {};
    result.entrypoint = {};
    result.size = 0;

    const auto platforms = manifest.getProperty ("platforms", {});
    if (platforms.getDynamicObject() == nullptr)
        return false;

    // The exact key comes before its family: "linux-x64" gives the candidates "linux-x64" and then
    // "linux".
    juce::StringArray candidates{ key };
    for (const char* family : { "windows", "macos", "linux" })
        if (key.startsWith (juce::String (family) + "-"))
            candidates.addIfNotAlreadyThere (family);

    for (const auto& candidate : candidates)
    {
        const auto entry = platforms.getProperty (juce::Identifier (candidate), {});
        if (entry.getDynamicObject() == nullptr)
            continue;
        result.url = entry.getProperty ("url", {}).toString().trim();
        result.sha256 = entry.getProperty ("sha256", {}).toString().trim().toLowerCase();
        const auto* object = entry.getDynamicObject();
        // The default applies only when the property is absent; a format that is present but empty
        // stays empty.
        result.format = object->hasProperty ("format") ? entry["format"].toString().trim().toLowerCase()
                                                       : juce::String ("zip");
        result.entrypoint = entry.getProperty ("entrypoint", {}).toString().trim();
        result.size = object->hasProperty ("size") ? sizeOf (entry["size"]) : 0;
        result.platform = candidate;
        // The first candidate that is an object decides. If its url is empty the answer is false,
        // without a fallback to the family entry.
        return result.url.isNotEmpty();
    }
    return false;
}

UpdateCheckResult checkForUpdates (const juce::String& currentVersion, FetchCancel* cancel)
{
    UpdateCheckResult result;
    const auto answer = fetchManifest (cancel);
    // Must come before the test for empty text: malformed bytes leave the text empty too and would
    // be reported as an unreachable server.
    if (answer.received && !answer.wellFormed)
    {
        result.error = text (invalidManifest);
        return result;
    }
    if (answer.text.isEmpty())
    {
        // A 2xx status without a body within the cap: the server answered, the answer was wrong.
        const bool answered = !answer.received && answer.status >= 200 && answer.status <= 299 &&
                              (cancel == nullptr || !cancel->isCancelled());
        // Status 200 without an accepted body gives the too-large text plus " (HTTP 200)", while
        // 404 gives the unreachable text plus " (HTTP 404)". A cancelled check gets the
        // unreachable text even if a 2xx status had arrived.
        result.error = text (answered ? tooLarge : unreachable);
        if (answer.status != 0)
            result.error << " (HTTP " << answer.status << ")";
        return result;
    }

    // The framework's parser recurses per bracket: deep nesting is refused before it parses.
    juce::var manifest;
    if (!kelvo::unsafeForJsonParser (answer.text.toRawUTF8(), maxManifestNesting))
        manifest = juce::JSON::parse (answer.text);
    // Catches refused nesting, which leaves manifest void, as well as failed parsing and a top
    // level that is not an object.
    if (manifest.getDynamicObject() == nullptr)
    {
        result.error = text (invalidManifest);
        return result;
    }

    result.version = manifest.getProperty ("version", {}).toString().trim();
    result.notes = manifest.getProperty ("notes", {}).toString();
    result.date = manifest.getProperty ("date", {}).toString().trim();
    // The return value is not needed: a missing package matters only when the version is newer,
    // and that is tested below on the fields.
    selectArtifact (manifest, platformKey, result);

    if (result.version.isEmpty())
    {
        result.error = text (noVersion);
        return result;
    }

    const bool newer = compareVersions (parseVersion (result.version), parseVersion (currentVersion)) > 0;
    if (newer)
    {
        const bool valid = result.url.isNotEmpty() && result.url.startsWithIgnoreCase ("https://") &&
                           isSha256Hex (result.sha256);
        if (!valid)
        {
            result.error = text (noArtifact);
            return result;
        }
    }
    // Reached without an error only. Completed with updateAvailable false means that the running
    // version is current or ahead.
    result.checkCompleted = true;
    result.updateAvailable = newer;
    return result;
}
// The static is initialised once, even with several threads calling, and the returned reference
// stays valid until the program ends.
const juce::StringArray& updateMessageTexts()
{
    static const juce::StringArray texts = []
    {
        juce::StringArray list;
        for (const auto& m : messages)
            list.add (juce::String::fromUTF8 (m.first));
        list.addArray (appinstall::launchMessageTexts());
        return list;
    }();
    return texts;
}
} // namespace kelvo::updates
