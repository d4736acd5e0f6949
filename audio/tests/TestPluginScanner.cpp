// The plug-in host's scanning child for the test programs, which cannot start themselves for
// it: looks at the file given as "--scan-plugin=<file>" and prints the result, as the program
// does when started with that option. Before it, "--keep-printing" makes it print lines
// for twenty seconds and end without a result, "--then-hang" makes it hang once the result is out,
// "--deep-result" makes it print a result of 100,000 nested elements first: children that
// misbehave as plug-ins can make them.

#include "audio/PluginScanProcess.h"

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

int main (int argc, char* argv[])
{
    // Printing from the first moment on: no quiet start-up.
    if (argc > 1 && std::string (argv[1]) == "--keep-printing")
    {
        for (int line = 0; line < 2000; ++line)
        {
            std::cout << "still looking" << std::endl;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return 0;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    bool hangAfterResult = false;
    for (int i = 1; i < argc; ++i)
    {
        const auto argument = juce::String::fromUTF8 (argv[i]);
        if (argument == "--then-hang")
            hangAfterResult = true;
        if (argument == "--deep-result")
        {
            std::string deep;
            for (int level = 0; level < 100000; ++level)
                deep += "<PLUGINS>";
            std::cout << "\n<<kelvo-plugin-scan>>" << deep << "<<kelvo-plugin-scan-end>>" << std::endl;
        }
        if (argument.startsWith (pluginscan::scanOption))
        {
            const int code = pluginscan::scanHere (
                argument.fromFirstOccurrenceOf (pluginscan::scanOption, false, false), std::cout);
            while (hangAfterResult)
                juce::Thread::sleep (1000);
            return code;
        }
    }
    return 2;
}
