#pragma once

// The visuals draw with the framework's one OpenGL render thread, and Mesa's software rasteriser
// starts its worker threads from it. Without the right to real-time priority the audio callback
// runs at normal priority beside them, and an output frame that keeps every core busy makes it
// miss its blocks. The visuals' OpenGL threads therefore run below normal priority.

namespace vfx::renderpriority
{
// Niceness of the render thread and of the rasteriser threads (0 normal, 19 lowest). At 3 the
// audio callback still weighs about twice as much as each of them wherever they meet. Lower still
// (10) they starved beside a machine full of normal-priority work: an output took some 18 s for its
// first frames (the shaders compile on the render thread) and stopped for seconds at a time; at 3
// it keeps drawing (kelvo_vfx_stage_bench beside stress-ng and kelvo_callback_spikes). A thread
// can lower its own priority but not raise it back, so the value is fixed, not adjusted to the load.
inline constexpr int renderNiceness = 3;

// Render thread only (a context's creation). Lowers the calling thread and the rasteriser
// threads already running; threads it starts later inherit the lower priority. Never raises one.
void lowerForAudio();

// Rasteriser threads of Mesa's software renderer (llvmpipe) unless the user sets LP_NUM_THREADS.
// Its default is one per core, and an output never waiting for the screen keeps all of them busy
// beside the audio callback: with four decks the callbacks over time rose from about 2 to 55 in a
// minute with one 1920 x 1080 output shown. With one thread the output draws some 25 fps on one
// core, and 5 to 8 callbacks ran over.
inline constexpr int softwareRasteriserThreads = 1;

// Process start, before any other thread or OpenGL context exists (Mesa reads the setting when a
// context's screen is made): sets LP_NUM_THREADS to softwareRasteriserThreads unless it is set
// already. Hardware drivers don't read it.
void limitSoftwareRasteriser();

// The niceness of a thread of this process (its id as the kernel gives it), or of the calling
// thread for 0; -100 when it cannot be read.
int niceness (int threadId = 0);
} // namespace vfx::renderpriority
