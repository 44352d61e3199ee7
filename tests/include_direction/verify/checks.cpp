// The table lets the dongle verification use the Bluetooth link: never compiled.
#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
