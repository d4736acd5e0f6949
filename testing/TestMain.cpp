#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <cstdio>

namespace kelvotest
{
void isolateUserFolders();
void removeUserFolders();
} // namespace kelvotest

namespace
{
// A standalone program gets the framework's X error handlers; a test executable does not, and
// Xlib's default handler would end the process on the first harmless error (Xvfb has no window
// manager, so some atoms the framework asks about do not exist).
int reportXError (Display*, XErrorEvent* event)
{
    std::fprintf (stderr, "X error %d (request %d) ignored\n", (int)event->error_code,
                  (int)event->request_code);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    XSetErrorHandler (reportXError);
    kelvotest::isolateUserFolders();
    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        // The test thread is the message thread.
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();
    }

    kelvotest::removeUserFolders();
    return result;
}
