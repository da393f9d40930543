#include "assets/descriptor.h"

#include <cstring>

#include "app/log.h"

const DemoDescriptor* currentDescriptor = nullptr;
AssetEntry* currentAssetTable = nullptr;

static size_t dataDirLength = 0;
static bool dataDirMeasured = false;

char* prefixDataDir(char* buffer)
{
    if (!dataDirMeasured) {
        dataDirLength = (currentDescriptor && currentDescriptor->dataDir) ? std::strlen(currentDescriptor->dataDir) : 0;
        dataDirMeasured = true;
    }
    // All callers hand over DATA_PATH_SIZE bytes: a path that would not fit with the
    // directory in front is refused whole rather than written past the buffer.
    size_t pathLength = strnlen(buffer, DATA_PATH_SIZE);
    if (pathLength >= (size_t)DATA_PATH_SIZE || dataDirLength + pathLength + 1 > (size_t)DATA_PATH_SIZE) {
        logMessage("path too long for the data directory: %.*s\n", (int)pathLength, buffer);
        return nullptr;
    }
    std::memmove(buffer + dataDirLength, buffer, pathLength + 1);
    std::memcpy(buffer, currentDescriptor->dataDir, dataDirLength);
    return buffer;
}
