/*
 * Hands the command line, read as UTF-8, to the install command-line mode and maps negative
 * results to exit code 2.
 */
#include "install/AppInstall.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto code = appinstall::runCommandLineMode (arguments, std::cout);
    return code < 0 ? 2 : code;
}
