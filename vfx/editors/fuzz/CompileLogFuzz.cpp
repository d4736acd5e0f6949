// Any driver log through the compile-log parser and the offset: each must return, every record
// carries a trimmed non-empty line of the log, and offsetting never puts a line before the body.

#include "core/Utf8.h"
#include "vfx/editors/ShaderDiagnostics.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    if (!kelvo::isWellFormedUtf8 (text, size))
        return 0;
    const auto log = juce::String::fromUTF8 (text, (int)size);
    const auto records = vfx::parseCompileLog (log);
    for (const auto& d : records)
        if (d.message.isEmpty() || d.message != d.message.trim() || d.line < 0 || d.column < 0 ||
            !log.contains (d.message))
            __builtin_trap();

    const int firstLine = 1 + (int)(size % 17);
    for (const auto& d : vfx::offsetDiagnostics (records, 40, firstLine))
        if (d.line < firstLine)
            __builtin_trap();
    return 0;
}
