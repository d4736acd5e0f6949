// Starts as the program does, draws one frame with the display's OpenGL and prints the renderer
// and how many rasteriser threads Mesa's software renderer started for it.

#include "vfx/engine/render/RenderThreadPriority.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <string>

namespace
{
int countRasteriserThreads()
{
    int count = 0;
    if (DIR* tasks = ::opendir ("/proc/self/task"))
    {
        while (const dirent* task = ::readdir (tasks))
        {
            std::ifstream comm (std::string ("/proc/self/task/") + task->d_name + "/comm");
            std::string name;
            if (std::getline (comm, name) && name.rfind ("llvmpipe-", 0) == 0)
                ++count;
        }
        ::closedir (tasks);
    }
    return count;
}
} // namespace

int main()
{
    vfx::renderpriority::limitSoftwareRasteriser();
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 2;
    int attributes[] = { GLX_RGBA, GLX_DOUBLEBUFFER, None };
    XVisualInfo* visual = glXChooseVisual (display, DefaultScreen (display), attributes);
    if (visual == nullptr)
        return 3;
    const Window root = RootWindow (display, visual->screen);
    XSetWindowAttributes windowAttributes{};
    windowAttributes.colormap = XCreateColormap (display, root, visual->visual, AllocNone);
    const Window window = XCreateWindow (display, root, 0, 0, 64, 64, 0, visual->depth, InputOutput,
                                         visual->visual, CWColormap, &windowAttributes);
    GLXContext context = glXCreateContext (display, visual, nullptr, True);
    if (context == nullptr || !glXMakeCurrent (display, window, context))
        return 4;
    glClearColor (0.2f, 0.4f, 0.6f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
    glFinish();
    const auto* renderer = reinterpret_cast<const char*> (glGetString (GL_RENDERER));
    std::printf ("renderer %s\nrasterisers %d\n", renderer != nullptr ? renderer : "?",
                 countRasteriserThreads());
    // Now: a leak report of the sanitized build ends the process without flushing its output, and
    // the driver's own allocations can give one.
    std::fflush (stdout);
    glXMakeCurrent (display, None, nullptr);
    glXDestroyContext (display, context);
    XDestroyWindow (display, window);
    XFree (visual);
    XCloseDisplay (display);
    return 0;
}
