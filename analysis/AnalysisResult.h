#pragma once

// The analysis records are nested in AnalysisEngine; include this where only they are needed.
#include "analysis/AnalysisEngine.h"
