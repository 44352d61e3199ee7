// A tree for the include-direction check to refuse: never compiled.
#include "ble/ble_manager.h"
#include "common/settings_store.h"
