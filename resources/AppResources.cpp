#include "AppResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE declares a function and must stay outside any namespace.
static void registerResources()
{
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(translations);
}

void initAppResources()
{
    static std::once_flag once;
    std::call_once(once, registerResources);
}
