/*
 * Creates the shared notifier on the first call, then returns it.
 */
#include "ui/DataNotifier.h"

DataNotifier& DataChanges()
{
    static DataNotifier notifier;
    return notifier;
}
