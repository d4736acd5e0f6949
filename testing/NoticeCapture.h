#pragma once

// Takes every failure notice shown while it lives, in place of the warning window, so that a test
// can tell that a failure went the one way failures reach the user. Message thread.

#include "core/FailureNotice.h"

#include <vector>

namespace kelvotest
{
class NoticeCapture
{
public:
    NoticeCapture()
    {
        kelvo::failurenotice::setPresenter ([this] (const kelvo::FailureNotice& n)
                                            { notices.push_back (n); });
    }
    ~NoticeCapture() { kelvo::failurenotice::setPresenter (nullptr); }
    NoticeCapture (const NoticeCapture&) = delete;
    NoticeCapture& operator= (const NoticeCapture&) = delete;

    std::vector<kelvo::FailureNotice> notices;
};
} // namespace kelvotest
