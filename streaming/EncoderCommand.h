#pragma once

// The encoder's argument list and target address, and the masking of secrets in any text that
// is shown or logged (the encoder echoes its target, key included, in its errors).

#include "streaming/StreamingSettings.h"

namespace streaming
{
// Where a screen capture comes from on X11: the display ($DISPLAY) and, for the program's own
// window, its X window id (0: the whole display).
struct CaptureTarget
{
    juce::String display;
    juce::uint64 windowId = 0;
};

inline constexpr int audioInputFifoFrames = 262144;

// Secrets that the encoder takes as options rather than in its target: its command line can be
// read by every local user, so they reach it through a file it is handed, a pipe on this
// descriptor ("-fpre", one "option=value" a line). Left in the target: what the encoder can only
// read from it (see the README).
inline constexpr int secretOptionsDescriptor = 3;
inline constexpr const char* secretOptionsPath = "/dev/fd/3";
struct TargetAndSecrets
{
    juce::String target;
    juce::StringArray optionLines; // empty: nothing taken out
};
// RTMP(S): the stream key as "rtmp_playpath" (with the address path and its query as
// "rtmp_app"); Icecast: the password of "icecast://user:password@" as "password", an http://
// address taken as icecast://; SRT: the "passphrase" parameter.
TargetAndSecrets separateSecrets (const StreamingSettings& settings);
inline constexpr int aacSampleRate = 48000;

// The settings as start prepared them (video already off in the low-resource mode).
juce::StringArray buildEncoderArguments (const StreamingSettings& settings, const juce::String& encoderPath,
                                         double sampleRate, const CaptureTarget& capture = {});
juce::String buildTargetUrl (const StreamingSettings& settings);

// Empty when the target's scheme belongs to the protocol (rtmp/rtmps, srt, icecast/http), else the
// German message to show. Any other address would have the encoder write a local file.
juce::String targetSchemeProblem (const StreamingSettings& settings);
juce::StringArray targetSchemeMessages();

// Replaces the stream key, URL passwords (user:password@), the values of URL queries and SRT
// passphrases by "***".
juce::String maskSecrets (const juce::String& text, const StreamingSettings& settings);
} // namespace streaming
