// Entry point: start-up, frame loop and shutdown come with the spine.
#include "app/log.h"

int main()
{
    writeLogHeader();
    logBanner();
    return 0;
}
