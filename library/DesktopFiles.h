#pragma once

// What the desktop does with files on our behalf: showing a folder in the user's file manager,
// opening a file in its default application,
// moving a file to the user's trash, and telling a network share from a local disk.
//
// The file manager is reached through "xdg-open" started with an argument list (never a
// shell), so no character of a path can turn into a command. It opens a folder; it cannot
// select an item in it, so showing a file opens the folder that holds it.
//
// The trash is the freedesktop one: $XDG_DATA_HOME/Trash (created when missing) for files on
// the home file system, the file system's own ".Trash-<uid>" for others. The ".trashinfo" is
// claimed under a free name first and the file renamed after, so two files of one name both
// survive and a crash in between leaves no orphaned file in the trash.
//
// Message thread only (the launched processes are reaped on later calls).

#include <juce_core/juce_core.h>

namespace desktop
{
// Starts the file manager on a folder (made absolute). False when the folder does not exist
// or "xdg-open" cannot be started.
bool openFolder (const juce::File& folder);

// Shows an item: the folder that holds it opens.
bool revealInFileManager (const juce::File& item);

// Opens a file with the desktop's default application for it (made absolute). False when it is
// not an existing file or "xdg-open" cannot be started.
bool openFile (const juce::File& file);

// Moves a file or folder to the trash. On success the returned file is where it now lies in
// the trash; on failure the file stays where it was and the result says why.
juce::Result moveToTrash (const juce::File& item, juce::File* placedAt = nullptr);

// The trash that would take an item: the home trash for the home file system, else the
// file system's ".Trash-<uid>" folder (not created here). Empty for a missing item.
juce::File trashFolderFor (const juce::File& item);

// True when the path lies on a mounted network share (cifs, smb3, smbfs, nfs, nfs4, sshfs).
// Only the mount table is read; the share itself is never touched.
bool isOnNetworkMount (const juce::String& path);

// The same test against a given mount table text (the format of /proc/self/mounts).
bool isOnNetworkMount (const juce::String& path, const juce::String& mountTable);
} // namespace desktop
