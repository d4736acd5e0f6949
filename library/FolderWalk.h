#pragma once

// The folder walk of a folder scan: collects the accepted files below a folder, depth first,
// each folder's files and subfolders in name order. Runs a few folders at a time so that the
// library thread can serve other work between steps. Symbolic links are followed after every
// real folder, and a folder already walked (the same device and inode, however it was reached)
// is never entered again, so links back up the tree end instead of looping and a folder linked
// from inside the tree keeps its own path. A folder that cannot be opened is skipped
// and counted, and the walk goes on. An audio file or a folder whose name the library cannot
// hold as text (not UTF-8, or with a control character such as a line break) is left out and
// listed by a readable form of its name, and so is a name with an audio extension that is no
// regular file (a FIFO, a device, a socket). A copy that a cut-off tag save left behind is removed on
// the way (TagCopy).

#include "library/ImportRefusal.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <set>
#include <utility>
#include <vector>

class FolderWalk
{
public:
    // extensions: a semicolon-separated list for juce::File::hasFileExtension.
    FolderWalk (const juce::File& root, juce::String extensions);

    // Walks folders until none is left or shouldPause (asked before each folder) answers true.
    // Returns true when the walk is complete.
    bool step (const std::function<bool()>& shouldPause);
    bool isDone() const noexcept { return pending.empty() && linkedFolders.empty(); }

    const juce::Array<juce::File>& getFiles() const noexcept { return files; }
    juce::Array<juce::File> takeFiles() { return std::move (files); }
    const juce::StringArray& getUnreadableFolders() const noexcept { return unreadable; }
    // Paths left out for their names, in a readable form (see readableName), folders ending with
    // the separator, and names with an accepted extension that are no regular file (a FIFO, a
    // device, a socket); each with its reason, in the same order.
    const juce::StringArray& getLeftOut() const noexcept { return leftOut; }
    const std::vector<ImportRefusal>& getLeftOutReasons() const noexcept { return leftOutReasons; }

    // Whether a file name's bytes are text the library can hold: well-formed UTF-8 without
    // control characters.
    static bool isHoldableName (const char* name);
    // The name with every byte that is no part of a well-formed UTF-8 character, and every
    // control character, written as \xNN (\n for a line break).
    static juce::String readableName (const char* name);

private:
    void visit (const juce::String& folder);
    void leaveOut (const juce::String& shown, const ImportRefusal& why);

    juce::String extensions;
    std::vector<juce::String> pending;      // a stack: the back is walked next
    std::deque<juce::String> linkedFolders; // links to folders, walked after every real folder
    std::set<std::pair<unsigned long long, unsigned long long>> visited;
    juce::Array<juce::File> files;
    juce::StringArray unreadable;
    juce::StringArray leftOut;
    std::vector<ImportRefusal> leftOutReasons;
};
