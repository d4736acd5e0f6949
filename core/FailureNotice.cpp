/*
 * Brings a notice to the message thread and shows it there: show() presents at once or posts, and
 * the presenter is looked up only when the notice is shown, so one set in between also gets the
 * notices still queued.
 */
#include "core/FailureNotice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>

namespace kelvo::failurenotice
{
namespace
{
struct Presenter
{
    std::mutex lock;
    std::function<void (const FailureNotice&)> replacement;
};

Presenter& presenter()
{
    static Presenter p;
    return p;
}

void present (const FailureNotice& notice)
{
    std::function<void (const FailureNotice&)> replacement;
    {
        auto& p = presenter();
        const std::lock_guard<std::mutex> hold (p.lock);
        // Copied so that the call below runs without the lock: a replacement that itself calls
        // setPresenter or show would otherwise lock the same mutex twice.
        replacement = p.replacement;
    }
    if (replacement != nullptr)
        replacement (notice);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, notice.title,
                                                notice.text);
}
} // namespace

void show (FailureNotice notice)
{
    if (notice.isEmpty())
        return;
    if (juce::MessageManager::existsAndIsCurrentThread())
        present (notice);
    else if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync ([notice = std::move (notice)] { present (notice); });
}

void setPresenter (std::function<void (const FailureNotice&)> replacement)
{
    auto& p = presenter();
    const std::lock_guard<std::mutex> hold (p.lock);
    p.replacement = std::move (replacement);
}
} // namespace kelvo::failurenotice
