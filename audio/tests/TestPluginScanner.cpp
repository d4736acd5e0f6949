// The plug-in host's scanning child for the test programs, which cannot start themselves for
// it: looks at the file given as "--scan-plugin=<file>" and prints the result, as the program
// does when started with that option.

#include "audio/PluginScanProcess.h"

#include <iostream>

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI framework;
    for (int i = 1; i < argc; ++i)
    {
        const auto argument = juce::String::fromUTF8 (argv[i]);
        if (argument.startsWith (pluginscan::scanOption))
            return pluginscan::scanHere (
                argument.fromFirstOccurrenceOf (pluginscan::scanOption, false, false), std::cout);
    }
    return 2;
}
