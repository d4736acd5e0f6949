#pragma once

// Writes ZIP archives byte by byte, so tests and fuzz seeds can hold what no honest packer
// writes: sizes that lie, links, devices, unsafe names.

#include <juce_core/juce_core.h>

#include <vector>

namespace vfxtest
{
struct ZipItem
{
    juce::String name;
    juce::MemoryBlock data; // stored as given, or deflated when deflate is set
    bool deflate = false;
    // The size the entry declares; negative: the real one.
    juce::int64 declaredSize = -1;
    juce::uint32 unixMode = 0100644;
    // data already holds deflated bytes (set declaredSize as well).
    bool preDeflated = false;
};

inline juce::MemoryBlock deflated (const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream out;
    {
        juce::GZIPCompressorOutputStream zip (out, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
        zip.write (data.getData(), data.getSize());
        zip.flush();
    }
    return out.getMemoryBlock();
}

// Deflated zeros of the given length, written in chunks so the test holds little memory.
inline juce::MemoryBlock deflatedZeros (juce::int64 length)
{
    juce::MemoryOutputStream out;
    {
        juce::GZIPCompressorOutputStream zip (out, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
        juce::HeapBlock<char> zeros (1 << 20, true);
        for (juce::int64 left = length; left > 0; left -= (1 << 20))
            zip.write (zeros.get(), (size_t)juce::jmin<juce::int64> (left, 1 << 20));
        zip.flush();
    }
    return out.getMemoryBlock();
}

inline juce::MemoryBlock buildZip (const std::vector<ZipItem>& items)
{
    juce::MemoryOutputStream out, directory;
    for (const auto& item : items)
    {
        const auto payload = item.deflate && !item.preDeflated ? deflated (item.data) : item.data;
        const auto realSize = (juce::uint32)item.data.getSize();
        const auto size = item.declaredSize >= 0 ? (juce::uint32)item.declaredSize : realSize;
        const auto offset = (juce::uint32)out.getPosition();
        const auto nameBytes = (juce::uint16)item.name.getNumBytesAsUTF8();
        const juce::uint16 method = item.deflate || item.preDeflated ? 8 : 0;

        out.writeInt (0x04034b50);
        out.writeShort (20);
        out.writeShort (0);
        out.writeShort ((short)method);
        out.writeShort (0);
        out.writeShort (0x5021); // 2020-01-01
        out.writeInt (0);        // the reader checks no CRC
        out.writeInt ((int)payload.getSize());
        out.writeInt ((int)size);
        out.writeShort ((short)nameBytes);
        out.writeShort (0);
        out.write (item.name.toRawUTF8(), nameBytes);
        out.write (payload.getData(), payload.getSize());

        directory.writeInt (0x02014b50);
        directory.writeShort ((short)(3 << 8 | 20)); // made on unix
        directory.writeShort (20);
        directory.writeShort (0);
        directory.writeShort ((short)method);
        directory.writeShort (0);
        directory.writeShort (0x5021);
        directory.writeInt (0);
        directory.writeInt ((int)payload.getSize());
        directory.writeInt ((int)size);
        directory.writeShort ((short)nameBytes);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeInt ((int)(item.unixMode << 16));
        directory.writeInt ((int)offset);
        directory.write (item.name.toRawUTF8(), nameBytes);
    }
    const auto directoryOffset = (juce::uint32)out.getPosition();
    out << directory.getMemoryBlock();
    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort ((short)items.size());
    out.writeShort ((short)items.size());
    out.writeInt ((int)directory.getDataSize());
    out.writeInt ((int)directoryOffset);
    out.writeShort (0);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock bytes (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
} // namespace vfxtest
