/*
 * Checks that system error numbers are sorted into kinds and that each kind gets its wording from
 * a table the caller supplies. Each case goes through two tables, one with a row for other errors
 * and one without.
 */
#include "core/ErrorReason.h"

#include <gtest/gtest.h>

#include <cerrno>

using kelvo::ErrorKind;

TEST (ErrorReason, EachErrorFallsIntoItsKindAndIsWordedByTheCallersTable)
{
    struct Case
    {
        int error;
        ErrorKind kind;
        const char* reason;       // from the table with a fallback row
        const char* strictReason; // from the table without one
    };
    // A kind without a row of its own takes the text of the other row: EIO gives "sonst" here.
    constexpr kelvo::ErrorReason table[] = {
        { "voll", ErrorKind::noSpace },
        { "schreibgeschützt", ErrorKind::readOnly },
        { "sonst", ErrorKind::other },
    };
    // With no such row, an unlisted kind gives an empty string, not null: EACCES gives "".
    constexpr kelvo::ErrorReason strict[] = {
        { "voll", ErrorKind::noSpace },
        { "kaputt", ErrorKind::ioError },
    };
    // The last case shows that 0, no error, still gets the fallback text, so callers can't tell
    // success by the reason.
    const Case cases[] = {
        { ENOSPC, ErrorKind::noSpace, "voll", "voll" },
        { EDQUOT, ErrorKind::noSpace, "voll", "voll" },
        { EFBIG, ErrorKind::noSpace, "voll", "voll" },
        { EACCES, ErrorKind::readOnly, "schreibgeschützt", "" },
        { EPERM, ErrorKind::readOnly, "schreibgeschützt", "" },
        { EROFS, ErrorKind::readOnly, "schreibgeschützt", "" },
        { ENOENT, ErrorKind::notFound, "sonst", "" },
        { EIO, ErrorKind::ioError, "sonst", "kaputt" },
        { ENAMETOOLONG, ErrorKind::nameTooLong, "sonst", "" },
        { ESTALE, ErrorKind::changed, "sonst", "" },
        { EXDEV, ErrorKind::other, "sonst", "" },
        { 0, ErrorKind::none, "sonst", "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (kelvo::errorKind (c.error), c.kind) << c.error;
        EXPECT_EQ (kelvo::isNoSpaceError (c.error), c.kind == ErrorKind::noSpace) << c.error;
        EXPECT_STREQ (kelvo::reasonFor (c.error, table), c.reason) << c.error;
        EXPECT_STREQ (kelvo::reasonFor (c.error, strict), c.strictReason) << c.error;
    }
}
