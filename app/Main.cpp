#include "app/KelvoApplication.h"
#include "install/AppInstall.h"

#include <iostream>

int main (int argc, char* argv[])
{
    // The install modes run without a window, before the application object exists.
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    if (const auto code = appinstall::runCommandLineMode (arguments, std::cout); code >= 0)
        return code;

    juce::JUCEApplicationBase::createInstance = &createKelvoApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
