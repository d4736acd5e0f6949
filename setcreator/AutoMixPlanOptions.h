#pragma once

// The options of AutoMix's planned set: a plain record that AutoMixEngine names PlanOptions and
// the set planner reads. It lives with the planner, which AutoMix builds on.

struct AutoMixPlanOptions
{
    bool enabled = false;     // play a planned set instead of choosing track by track
    int curveShape = 0;       // energy curve shape 0..4
    int character = 1;        // planner character 0..2
    double bpmMin = 0.0;      // lower tempo bound; 0 = none
    double bpmMax = 0.0;      // upper tempo bound; 0 = none
    double startEndBpm = 0.0; // preferred start and end tempo; 0 = none
    double minutes = 180.0;   // length of the planned set
};
