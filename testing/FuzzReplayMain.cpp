// A fuzz target as a plain program: every file named on the command line, and every file below
// each folder named there, goes once through LLVMFuzzerTestOneInput, the way libFuzzer runs a
// corpus. The test build registers one per target with its seed folder, where the reproducers of
// mended findings are kept too, so a parser change that breaks on a known input fails the tests.
// A failed check aborts and a sanitizer report ends the program, either way with an error.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
extern "C" __attribute__ ((weak)) int LLVMFuzzerInitialize (int* argc, char*** argv);

namespace kelvotest
{
void isolateUserFolders();
void removeUserFolders();
} // namespace kelvotest

namespace
{
bool collectInputs (int argc, char** argv, juce::Array<juce::File>& inputs)
{
    for (int i = 1; i < argc; ++i)
    {
        const auto given =
            juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[i]));
        if (given.isDirectory())
        {
            auto files = given.findChildFiles (juce::File::findFiles, true);
            files.sort();
            inputs.addArray (files);
        }
        else if (given.existsAsFile())
        {
            inputs.add (given);
        }
        else
        {
            std::fprintf (stderr, "no such input: %s\n", argv[i]);
            return false;
        }
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    kelvotest::isolateUserFolders();
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize (&argc, &argv);

    juce::Array<juce::File> inputs;
    if (!collectInputs (argc, argv, inputs))
        return 1;
    // An empty seed folder would pass without testing anything.
    if (inputs.isEmpty())
    {
        std::fprintf (stderr, "no inputs to replay\n");
        return 1;
    }

    for (const auto& file : inputs)
    {
        juce::MemoryBlock bytes;
        if (!file.loadFileAsData (bytes))
        {
            std::fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        std::printf ("%s (%zu bytes)\n", file.getFullPathName().toRawUTF8(), bytes.getSize());
        std::fflush (stdout);
        // An exact-size copy, as libFuzzer hands it over, so that a read past the end is reported.
        const auto size = bytes.getSize();
        std::unique_ptr<std::uint8_t[]> exact (new std::uint8_t[size]);
        std::memcpy (exact.get(), bytes.getData(), size);
        LLVMFuzzerTestOneInput (exact.get(), size);
    }

    std::printf ("%d inputs replayed\n", inputs.size());
    kelvotest::removeUserFolders();
    return 0;
}
