// libFuzzer target for the list of open recordings as the next start reads it: any text gives
// entries with absolute paths only, and what those entries write reads back the same.

#include "audio/RecordingJournal.h"
#include "core/Utf8.h"

#include <cstdint>
#include <cstdlib>

namespace
{
void check (bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if ((std::int64_t)size > RecordingJournal::maxFileBytes)
        return 0;
    // The file reaches the parser as the framework decodes a text file.
    const auto text = kelvo::stringFromUtf8 (reinterpret_cast<const char*> (data), size);
    const auto entries = RecordingJournal::fromText (text);
    for (const auto& e : entries)
        check (juce::File::isAbsolutePath (e.file.getFullPathName()));
    const auto again = RecordingJournal::fromText (RecordingJournal::toText (entries));
    check (again.size() == entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        check (again[i].file == entries[i].file && again[i].device == entries[i].device &&
               again[i].inode == entries[i].inode);
    return 0;
}
