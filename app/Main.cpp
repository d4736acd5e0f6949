#include "app/KelvoApplication.h"

int main (int argc, char* argv[])
{
    // Every start option, the one-shot modes included, is read by the application's initialise.
    juce::JUCEApplicationBase::createInstance = &createKelvoApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
