#pragma once

// What a failed system call means to the user, told once for every place that reports one: an
// errno falls into one of a few kinds (no room, write-protected, missing, a failing device, a
// name too long, a file changed meanwhile), and each place words those kinds in a table of its
// own German texts, which the caller passes through the translator. Any thread.

#include <cstddef>

namespace kelvo
{
enum class ErrorKind
{
    none,        // 0: no error
    noSpace,     // a full disk, a used-up quota or a file size limit
    readOnly,    // no permission, or a read-only file system
    notFound,    // nothing under the name
    ioError,     // the device refused a read or write
    nameTooLong, // a name longer than the file system takes
    changed,     // ESTALE: the file was replaced or changed while it was copied (the program's own
                 // copies answer so, as a network file system does for a file gone under it)
    other
};

ErrorKind errorKind (int error) noexcept;

inline bool isNoSpaceError (int error) noexcept
{
    return errorKind (error) == ErrorKind::noSpace;
}

// One row of a table of reasons: the German text for the translator and the kind it words.
struct ErrorReason
{
    const char* text;
    ErrorKind kind;
};

// The text of the table's row for the error's kind, else of its row for ErrorKind::other, else
// the empty text.
const char* reasonFor (int error, const ErrorReason* table, std::size_t rows) noexcept;

template <std::size_t rows>
const char* reasonFor (int error, const ErrorReason (&table)[rows]) noexcept
{
    return reasonFor (error, table, rows);
}
} // namespace kelvo
