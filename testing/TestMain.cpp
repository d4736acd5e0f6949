#include "testing/PrivateDisplay.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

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
    // Before any thread exists and before the framework opens the display.
    std::unique_ptr<kelvotest::PrivateDisplay> display;
    if (kelvotest::PrivateDisplay::isWanted())
    {
        display = std::make_unique<kelvotest::PrivateDisplay>();
        if (!display->isReady())
        {
            std::fprintf (stderr, "no X server of its own: %s\n", display->getError().toRawUTF8());
            return 1;
        }
        ::setenv ("DISPLAY", display->getName().toRawUTF8(), 1);
    }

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
