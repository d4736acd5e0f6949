// Recording, capture files, replay, injection, the status line and the profile operations of the
// pages, which ask the HID thread to reload.

#include "controllers/hid/ControllerManager.h"
#include "core/JsonGuard.h"
#include "core/Utf8.h"

#include <algorithm>
#include <array>
#include <string>

namespace kelvo::hid
{
namespace
{
// German texts are UTF-8 in this file.
juce::String de (const char* text)
{
    // The String constructor for a plain char pointer expects ASCII, so a literal with umlauts or
    // a middle dot has to pass through here; pure ASCII literals may skip it.
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Also the size of the buffer held inside each LineReader, which replayCapture keeps on its stack.
constexpr size_t replayReadChunk = 65536;
// A capture line is one flat object; anything nested deeper is not one of ours.
constexpr int maxReplayJsonNesting = 8;

juce::String lineText (const juce::String& prefix, int line)
{
    return prefix + juce::String (line);
}

// Lines of a stream, read in chunks; a line over the limit is skipped to its end and reported as
// too long instead of being held in memory.
class LineReader
{
public:
    // The limit counts bytes without the newline, and a line of exactly that many bytes still
    // passes. The stream is held by reference and must outlive the reader.
    LineReader (juce::InputStream& s, size_t limit) : stream (s), maxBytes (limit) {}

    // False at the end of the stream.
    bool next (std::string& line, bool& tooLong)
    {
        line.clear();
        tooLong = false;
        bool any = false;
        for (;;)
        {
            // The buffer is refilled only once it is used up, so a line may be pieced together
            // from several chunks and one chunk may serve several calls.
            if (position == filled)
            {
                // A negative read result becomes 0, so a read error ends the lines just as the end
                // of the stream does.
                filled = (size_t)std::max (0, stream.read (chunk.data(), (int)chunk.size()));
                position = 0;
                // A last line without a newline still counts: "a\nb" yields "a", then "b", then
                // false. A trailing newline adds no extra empty line.
                if (filled == 0)
                    return any;
            }
            any = true;
            const auto* start = chunk.data() + position;
            const auto* end = chunk.data() + filled;
            const auto* newline = std::find (start, end, '\n');
            const auto length = (size_t)(newline - start);
            if (!tooLong)
            {
                // Checked before appending, so the line never grows past the limit. Once tooLong
                // is set, the rest of the line is only stepped over, which keeps the following
                // lines and their numbers right.
                if (line.size() + length > maxBytes)
                {
                    tooLong = true;
                    line.clear();
                }
                else
                {
                    line.append (start, length);
                }
            }
            position += length;
            if (newline != end)
            {
                ++position;
                return true;
            }
        }
    }

private:
    juce::InputStream& stream;
    size_t maxBytes;
    std::array<char, replayReadChunk> chunk{};
    size_t position = 0;
    size_t filled = 0;
};
} // namespace

// Keeps the report in the recent list and, while a capture runs, appends it to the file as one
// JSON line. The two locks are taken one after the other, never nested.
void ControllerManager::recordReport (const char* direction, const OpenDevice& device, const void* data,
                                      size_t count)
{
    ReportRecord record;
    record.timestampMs = juce::Time::currentTimeMillis();
    record.direction = direction;
    record.device = device.info.path;
    record.profile = device.info.profileId;
    record.bytes = formatHexBytes (data, count);

    juce::String line;
    // The flag is read without the lock so that no JSON is built when nothing is captured, and the
    // text is made before any lock is held.
    if (capturing.load())
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("timestampMs", record.timestampMs);
        object->setProperty ("direction", record.direction);
        object->setProperty ("device", record.device);
        object->setProperty ("profile", record.profile);
        object->setProperty ("bytes", record.bytes);
        // The last argument puts the whole object on one line; replayCapture reads the file line
        // by line and depends on that.
        line = juce::JSON::toString (juce::var (object), true);
    }

    {
        const juce::ScopedLock sl (listLock);
        recentReports.push_back (std::move (record));
        while (recentReports.size() > recentReportLimit)
            recentReports.pop_front();
    }

    if (line.isNotEmpty())
    {
        // The stream is tested again under the lock, because stopCapture may have closed it after
        // the flag was read; the line is then dropped.
        const juce::ScopedLock sl (captureLock);
        if (captureStream != nullptr)
        {
            captureStream->writeText (line + "\n", false, false, nullptr);
            // Flushing every captureFlushLines lines bounds how many lines can be waiting in the
            // stream's buffer without a disk write for each report.
            if (++captureLineCount >= captureFlushLines)
            {
                captureStream->flush();
                captureLineCount = 0;
            }
        }
    }
}

juce::Result ControllerManager::startCapture (const juce::File& file)
{
    const juce::ScopedLock sl (captureLock);
    // What the running capture holds reaches its file before the same file may be reopened.
    if (captureStream != nullptr)
        captureStream->flush();

    // The old file and the running capture stay until the new stream is open.
    auto stream = std::make_unique<juce::FileOutputStream> (file, (size_t)captureBufferBytes);
    if (!stream->openedOk())
        return juce::Result::fail (de ("Diagnosedatei kann nicht geöffnet werden"));
    // The framework opens an existing file for appending, so the position goes back to 0 and the
    // old content is cut off.
    if (!stream->setPosition (0) || stream->truncate().failed())
        return juce::Result::fail ("Vorhandene Diagnosedatei kann nicht ersetzt werden");

    captureStream = std::move (stream);
    captureLineCount = 0;
    // Set last, when the stream is already in place, so a recorder that sees the flag also finds a
    // stream.
    capturing.store (true);
    return juce::Result::ok();
}

void ControllerManager::stopCapture()
{
    // Cleared before waiting for the lock, so that recordReport stops building lines at once.
    capturing.store (false);
    const juce::ScopedLock sl (captureLock);
    if (captureStream != nullptr)
        captureStream->flush();
    captureStream.reset();
    captureLineCount = 0;
}

// Returns a copy, oldest report first, that the caller can walk without the lock.
std::vector<ControllerManager::ReportRecord> ControllerManager::getRecentReports() const
{
    const juce::ScopedLock sl (listLock);
    return { recentReports.begin(), recentReports.end() };
}

juce::Result ControllerManager::injectReport (const juce::String& profileId, const juce::MemoryBlock& bytes)
{
    // The iterator found below points into this local list, which therefore has to live until the
    // report is decoded.
    const auto profiles = library.getProfiles();
    const auto it = std::find_if (profiles.begin(), profiles.end(),
                                  [&] (const ControllerProfile& p) { return p.id == profileId; });
    if (it == profiles.end())
        return juce::Result::fail ("HID-Profil nicht gefunden");
    if (bytes.getSize() == 0)
        return juce::Result::fail ("HID-Report ist leer");
    if (bytes.getSize() > (size_t)maxReportBytes)
        return juce::Result::fail (de ("HID-Report überschreitet 4096 Byte"));

    const juce::ScopedLock sl (injectionLock);
    auto& states = injectedStates[profileId];
    auto& variables = injectedVariables[profileId];
    // There is one state per input of the profile. On the first injection, or when the number of
    // inputs has changed, states and layer variables start afresh; otherwise they carry over, so
    // successive reports are decoded as a sequence.
    if (states.size() != it->inputs.size())
    {
        states.assign (it->inputs.size(), ControlState{});
        variables.clear();
    }
    decodeReport (*it, states, variables, static_cast<const juce::uint8*> (bytes.getData()),
                  (int)bytes.getSize());
    return juce::Result::ok();
}

// Feeds the recorded input reports to injectReport in file order, without the pauses between them.
// The first bad line ends the replay; reports before it stay injected and count tells how many
// there were.
juce::Result ControllerManager::replayCapture (const juce::File& file, int& count)
{
    count = 0;
    if (!file.existsAsFile())
        return juce::Result::fail ("HID-Diagnoseaufzeichnung wurde nicht gefunden");
    juce::FileInputStream stream (file);
    if (!stream.openedOk())
        return juce::Result::fail (de ("HID-Diagnoseaufzeichnung kann nicht geöffnet werden"));

    LineReader reader (stream, maxReplayLineBytes);
    std::string raw;
    bool tooLong = false;
    // Blank and skipped lines are numbered too, so the number in an error message matches the
    // file.
    for (int lineNumber = 1; reader.next (raw, tooLong); ++lineNumber)
    {
        if (tooLong)
            return juce::Result::fail (lineText (de ("Ungültiges NDJSON in Zeile "), lineNumber));
        // The framework's string walks past the end of a cut multi-byte character.
        if (!kelvo::isWellFormedUtf8 (raw.data(), raw.size()))
            return juce::Result::fail (lineText (de ("Ungültiges NDJSON in Zeile "), lineNumber));
        const auto line = juce::String::fromUTF8 (raw.data(), (int)raw.size()).trim();
        if (line.isEmpty())
            continue;

        juce::var parsed;
        // An array counts as an object to the framework's var; only a real JSON object will do.
        if (kelvo::unsafeForJsonParser (line.toRawUTF8(), maxReplayJsonNesting) ||
            juce::JSON::parse (line, parsed).failed() || parsed.getDynamicObject() == nullptr)
            return juce::Result::fail (lineText (de ("Ungültiges NDJSON in Zeile "), lineNumber));
        // Recorded output reports and lines of any other direction are passed over. The profile id
        // in the line picks the decoder; the recorded device is not consulted.
        if (parsed["direction"].toString() != "in")
            continue;

        const auto profile = parsed["profile"].toString().trim();
        const auto bytesText = parsed["bytes"].toString().trim();
        if (profile.isEmpty() || bytesText.isEmpty())
            return juce::Result::fail (lineText ("Profil oder Report fehlt in Zeile ", lineNumber));

        const auto bytes = parseHexBytes (bytesText);
        if (!bytes)
            return juce::Result::fail (lineText (de ("Ungültige Reportbytes in Zeile "), lineNumber));

        if (const auto injected = injectReport (profile, *bytes); injected.failed())
            return juce::Result::fail ("Zeile " + juce::String (lineNumber) + ": " +
                                       injected.getErrorMessage());
        ++count;
    }

    // A file that is well formed but holds no input report counts as a failure.
    if (count > 0)
        return juce::Result::ok();
    return juce::Result::fail (de ("Die Aufzeichnung enthält keine HID-Eingangsreports"));
}

// An empty id resets every profile; otherwise only the given one loses its control states and
// layer variables.
void ControllerManager::resetInjectedState (const juce::String& profileId)
{
    const juce::ScopedLock sl (injectionLock);
    if (profileId.isEmpty())
    {
        injectedStates.clear();
        injectedVariables.clear();
        return;
    }
    injectedStates.erase (profileId);
    injectedVariables.erase (profileId);
}

// Counts devices on the list returned by getDevices; a device can count both as connected and as
// having an error. Errors and the message appear only when there are any.
juce::String ControllerManager::getStatusText() const
{
    const auto list = getDevices();
    int connected = 0;
    int errors = 0;
    for (const auto& d : list)
    {
        connected += d.open ? 1 : 0;
        errors += d.lastError.isNotEmpty() ? 1 : 0;
    }

    auto text = juce::String (library.countProfiles()) + " HID-Profile / " +
                juce::String (library.countMappings()) + de (" Zuweisungen · ") + juce::String (connected) +
                de (" Geräte verbunden");
    if (errors > 0)
        text << de (" · ") << errors << " Zugriffsfehler";

    const juce::ScopedLock sl (listLock);
    if (message.isNotEmpty())
        text << de (" · ") << message;
    return text;
}

std::vector<ControllerProfile> ControllerManager::getProfiles() const
{
    return library.getProfiles();
}

juce::Result ControllerManager::saveProfile (ControllerProfile profile)
{
    auto result = library.saveProfile (std::move (profile), idValidator);
    if (result.wasOk())
    {
        {
            // All injected states go, because an edit can change what an input means without
            // changing the number of inputs, which injectReport would not notice. The inner block
            // releases the lock before the reload is requested.
            const juce::ScopedLock sl (injectionLock);
            injectedStates.clear();
            injectedVariables.clear();
        }
        requestReload();
    }
    return result;
}

juce::Result ControllerManager::deleteProfile (const juce::String& profileId)
{
    auto result = library.deleteProfile (profileId);
    if (result.wasOk())
    {
        // The list is whole again before the caller looks (a factory profile of the id returns);
        // the thread still reloads for its devices.
        library.loadStoredProfiles (idValidator);
        {
            // Without this, a profile that returns under the same id would inherit the control
            // states of the deleted one.
            const juce::ScopedLock sl (injectionLock);
            injectedStates.erase (profileId);
            injectedVariables.erase (profileId);
        }
        requestReload();
    }
    return result;
}

ProfileLibrary::ImportReport ControllerManager::importProfiles (const juce::File& fileOrFolder,
                                                                const profilefiles::ImportProgress& progress)
{
    auto report = library.importProfiles (fileOrFolder, idValidator, progress);
    // The reload is requested only if at least one profile was imported.
    if (report.profiles > 0)
        requestReload();
    return report;
}
} // namespace kelvo::hid
