#pragma once

// How freed memory goes back to the system. By default the allocator raises its threshold for
// serving a block from the system (not from an arena) to the largest block freed so far, up to
// 32 MB; after that, the scratch buffers of a stem separation or a track analysis (a few to tens
// of megabytes each) come from the worker threads' arenas, and what a finished job frees there
// stays resident until the next such job. Called once at start-up, before any worker thread.

namespace freedmemory
{
// Blocks of this size and more are always taken from and given back to the system.
inline constexpr int largeBlockBytes = 1 << 20;

void returnLargeBlocksToSystem() noexcept;
} // namespace freedmemory
