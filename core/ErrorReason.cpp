/*
 * Sorts an errno into a kind and finds the caller's wording for that kind, so a table needs rows
 * only for the kinds it words specially.
 */
#include "core/ErrorReason.h"

#include <cerrno>

namespace kelvo
{
ErrorKind errorKind (int error) noexcept
{
    switch (error)
    {
    case 0:
        return ErrorKind::none;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ErrorKind::noSpace;
    case EACCES:
    case EPERM:
    case EROFS:
        return ErrorKind::readOnly;
    case ENOENT:
        return ErrorKind::notFound;
    case EIO:
        return ErrorKind::ioError;
    case ENAMETOOLONG:
        return ErrorKind::nameTooLong;
    case ESTALE:
        return ErrorKind::changed;
    default:
        return ErrorKind::other;
    }
}

const char* reasonFor (int error, const ErrorReason* table, std::size_t rows) noexcept
{
    const auto kind = errorKind (error);
    const char* fallback = "";
    for (std::size_t i = 0; i < rows; ++i)
    {
        if (table[i].kind == kind)
            return table[i].text;
        // Only remembered, since a matching row may still follow: with other first and noSpace
        // second, ENOSPC still gets the noSpace text.
        if (table[i].kind == ErrorKind::other)
            fallback = table[i].text;
    }
    return fallback;
}
} // namespace kelvo
