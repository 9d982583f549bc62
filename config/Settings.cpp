/*
 * Presets the dialog's starting record; unset fields keep their neutral defaults.
 */
#include "Settings.h"

Settings Settings::dialogDefaults()
{
    Settings s;
    s.retryCount = 3;
    s.execute = true;
    s.initBootloader = true;
    return s;
}
