#pragma once

// The application preferences live in common, where the application shell and the settings
// share one record and one manager.
#include "common/app_preferences.h"
