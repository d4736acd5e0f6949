#include "app/KelvoApplication.h"

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &createKelvoApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
