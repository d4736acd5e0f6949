#include "ui/install/InstallPanel.h"
