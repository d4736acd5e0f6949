#pragma once

// Decodes tracks on a pool of threads. Decoding arrives with deck loading; until then the
// loader only exists so that the engine's construction and destruction order is complete.
class TrackLoader
{
public:
    TrackLoader() = default;
    ~TrackLoader() = default;
};
