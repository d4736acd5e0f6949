#include "vfx/engine/render/RenderThreadPriority.h"
#include "core/RegularFile.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vfx::renderpriority
{
namespace
{
constexpr int unreadable = -100;
constexpr const char* rasteriserThreadsVariable = "LP_NUM_THREADS";
// A thread name has at most 15 bytes and a line feed; more means the file is not a name.
constexpr std::int64_t maxThreadNameBytes = 64;

int currentThreadId()
{
    return (int)::syscall (SYS_gettid);
}

void lower (int threadId)
{
    const auto now = niceness (threadId);
    if (now != unreadable && now < renderNiceness)
        ::setpriority (PRIO_PROCESS, (id_t)threadId, renderNiceness);
}

// Threads that draw for the render thread: Mesa's rasteriser workers, and the helpers that took
// the render thread's name when it started them.
bool drawsForTheRenderThread (const juce::String& name)
{
    return name.startsWith ("llvmpipe-") || name == "OpenGL Renderer";
}
} // namespace

int niceness (int threadId)
{
    errno = 0;
    const auto value = ::getpriority (PRIO_PROCESS, (id_t)(threadId == 0 ? currentThreadId() : threadId));
    return errno != 0 ? unreadable : value;
}

void limitSoftwareRasteriser()
{
    // Without overwriting: a user's own setting stands.
    ::setenv (rasteriserThreadsVariable, std::to_string (softwareRasteriserThreads).c_str(), 0);
}

void lowerForAudio()
{
    lower (currentThreadId());
    for (const auto& task :
         juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const int id = task.getFileName().getIntValue();
        // A thread name is cut at 15 bytes, possibly inside a character.
        const auto name = kelvo::readRegularTextFile (task.getChildFile ("comm"), maxThreadNameBytes);
        if (id > 0 && name && drawsForTheRenderThread (name->trim()))
            lower (id);
    }
}
} // namespace vfx::renderpriority
