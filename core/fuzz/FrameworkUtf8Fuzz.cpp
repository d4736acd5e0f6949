// libFuzzer target for the framework's UTF-8 conversion, on any bytes: every way a juce::String
// is made from UTF-8 gives the same well-formed text as the strict reader of core/Utf8.h (one
// U+FFFD per maximal subpart of a malformed sequence, ending at the first zero byte), holds as
// many bytes as it says, and the character pointer counts, steps forwards and steps back over
// the raw bytes by the same characters.

#include "core/Utf8.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
void check (bool condition)
{
    if (!condition)
        std::abort();
}

// The expected text and, for the raw bytes up to the first zero, where each character starts.
std::string expectedText (const std::string& raw, std::vector<std::size_t>& starts)
{
    const auto* p = reinterpret_cast<const unsigned char*> (raw.data());
    const auto* end = p + raw.size();
    std::string text;
    for (const auto* q = p; q < end && *q != 0;)
    {
        starts.push_back ((std::size_t) (q - p));
        const int length = kelvo::utf8detail::sequenceAt (q, end);
        if (length > 0)
            text.append (reinterpret_cast<const char*> (q), (std::size_t)length);
        else
            text.append ("\xef\xbf\xbd");
        q += length > 0 ? length : -length;
    }
    return text;
}

void checkString (const juce::String& s, const std::string& expected)
{
    check (s.getNumBytesAsUTF8() == expected.size());
    check (std::strlen (s.toRawUTF8()) == expected.size());
    check (std::memcmp (s.toRawUTF8(), expected.data(), expected.size()) == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string raw (reinterpret_cast<const char*> (data), size);
    std::vector<std::size_t> starts;
    const std::string expected = expectedText (raw, starts);
    const std::size_t rawLength = std::strlen (raw.c_str());

    // From a byte range, from a terminated text, from a std::string and by appending.
    if (size > 0)
        checkString (juce::String::fromUTF8 (raw.data(), (int)size), expected);
    checkString (juce::String::fromUTF8 (raw.c_str()), expected);
    checkString (juce::String (juce::CharPointer_UTF8 (raw.c_str())), expected);
    checkString (
        juce::String (juce::CharPointer_UTF8 (raw.c_str()), juce::CharPointer_UTF8 (raw.c_str() + rawLength)),
        expected);
    checkString (juce::String (raw), expected);
    juce::String appended ("x");
    appended += raw.c_str();
    checkString (appended, "x" + expected);
    check (juce::CharPointer_UTF8::isValidString (raw.c_str(), (int)rawLength) ==
           (expected == raw.substr (0, rawLength)));

    // A character limit cuts at a character of the expected text.
    const std::size_t limit = size > 0 ? data[0] % 8 : 0;
    const juce::String limited (juce::CharPointer_UTF8 (raw.c_str()), limit);
    check ((std::size_t)limited.length() == std::min (limit, starts.size()));
    checkString (
        limited,
        juce::String (juce::CharPointer_UTF8 (expected.c_str())).substring (0, (int)limit).toStdString());

    // Written to a stream as a reference to the raw bytes: the expected text.
    juce::MemoryOutputStream stream;
    stream << juce::StringRef (raw.c_str());
    check (stream.getDataSize() ==
           juce::CharPointer_UTF8::getBytesRequiredFor (juce::CharPointer_UTF8 (raw.c_str())));
    check (stream.getDataSize() == expected.size() &&
           (expected.empty() || std::memcmp (stream.getData(), expected.data(), expected.size()) == 0));

    // The pointer over the raw bytes: its count and its steps find the same characters. A byte
    // in front keeps the steps back from reading before the buffer when it starts mid-sequence.
    const std::string framed = "x" + raw.substr (0, rawLength);
    const juce::CharPointer_UTF8 begin (framed.c_str() + 1);
    check (begin.length() == starts.size());
    auto forward = begin;
    std::vector<juce::juce_wchar> characters;
    for (std::size_t i = 0; i < starts.size(); ++i)
    {
        check ((std::size_t) (forward.getAddress() - begin.getAddress()) == starts[i]);
        characters.push_back (*forward);
        check (forward.getAndAdvance() == characters.back());
    }
    check (forward.isEmpty());
    for (std::size_t i = starts.size(); i-- > 0;)
    {
        --forward;
        check ((std::size_t) (forward.getAddress() - begin.getAddress()) == starts[i]);
        check (*forward == characters[i]);
    }

    // The text round-trips through the other encodings unchanged.
    const juce::String text (juce::CharPointer_UTF8 (expected.c_str()));
    checkString (juce::String (text.toUTF16()), expected);
    checkString (juce::String (text.toUTF32()), expected);
    return 0;
}
