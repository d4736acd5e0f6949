#pragma once

// The update check: fetches the update manifest, compares its version with the running one and
// tells whether it names a package this platform can take. Blocking; runs on worker threads.

#include "install/WebFetch.h"

#include <juce_core/juce_core.h>

namespace kelvo::updates
{
inline constexpr const char* platformKey = "linux-x64";
inline constexpr juce::int64 maxManifestBytes = 64 * 1024;
inline constexpr int maxManifestNesting = 32;

struct UpdateCheckResult
{
    bool updateAvailable = false;
    bool checkCompleted = false;
    juce::String version;
    juce::String url;
    juce::String sha256;
    juce::String notes;
    juce::String date;
    juce::String platform;
    juce::String format;
    juce::String entrypoint;
    juce::int64 size = 0;
    juce::String error;
};

// cancel, when given, ends the request at once from another thread; the result is then a
// failure that callers drop.
UpdateCheckResult checkForUpdates (const juce::String& currentVersion, FetchCancel* cancel = nullptr);

// The German beginnings of the check's and the updater start's error texts, for the views that
// translate them; a detail (" (HTTP 404)", a number) may follow each.
const juce::StringArray& updateMessageTexts();
juce::String manifestUrl();
juce::String fetchManifestText (int& statusCode, FetchCancel* cancel = nullptr);
bool selectArtifact (const juce::var& manifest, const juce::String& platformKey, UpdateCheckResult& result);
bool isSha256Hex (const juce::String& text);
juce::Array<int> parseVersion (const juce::String& text);
} // namespace kelvo::updates
