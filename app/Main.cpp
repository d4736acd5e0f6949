#include "app/KelvoApplication.h"
#include "core/FreedMemory.h"
#include "vfx/engine/render/RenderThreadPriority.h"

int main (int argc, char* argv[])
{
    // Before any thread starts: the allocator's policy is the process's.
    freedmemory::returnLargeBlocksToSystem();
    // Before any thread starts: the environment is the process's, and Mesa reads it with the
    // first OpenGL context.
    vfx::renderpriority::limitSoftwareRasteriser();
    // Every start option, the one-shot modes included, is read by the application's initialise.
    juce::JUCEApplicationBase::createInstance = &createKelvoApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
