#include "app/MainComponent.h"

#include "settings/ThemeManager.h"

MainComponent::MainComponent (juce::ApplicationProperties& props) : properties (props)
{
    setOpaque (true);
    setSize (initialWidth, initialHeight);
}

MainComponent::~MainComponent() = default;

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
}

void MainComponent::resized()
{
    if (! liveResize)
        performLayout();
    else
        lastLayoutTime = juce::Time::getMillisecondCounter();
}

void MainComponent::setLiveResize (bool active)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (active == liveResize)
        return;

    liveResize = active;
    ++layoutGeneration;
    deferredLayout = false;

    if (active)
    {
        lastLayoutTime = 0;
        return;
    }

    performLayout();
    repaint();
}

void MainComponent::performLayout()
{
    ++fullLayoutCount;
}

bool MainComponent::requestShutdown (std::function<void()> onDone)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (shutdownRequested)
        return true;

    shutdownRequested = true;
    juce::Logger::writeToLog ("MainComponent: Beenden angefordert");

    // The services that need an orderly stop arrive with their subsystems; until then the
    // run ends on the next message.
    juce::MessageManager::callAsync ([onDone = std::move (onDone)] {
        if (onDone)
            onDone();
    });
    return true;
}
