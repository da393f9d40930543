#include "assets/descriptor.h"

#include <cstring>

#include "base/log.h" // Required for: logMessage

const DemoDescriptor* currentDescriptor = nullptr;
AssetEntry* currentAssetTable = nullptr;

static size_t dataDirLength = 0;
static bool dataDirMeasured = false;

char* prefixDataDir(char* buffer)
{
    const char* dataDir = currentDescriptor ? currentDescriptor->dataDir : nullptr;
    if (!dataDirMeasured && dataDir) {
        dataDirLength = std::strlen(dataDir);
        dataDirMeasured = true;
    }
    // Without a data directory there is nothing to put in front.
    size_t prefixLength = dataDir ? dataDirLength : 0;
    // All callers hand over DATA_PATH_SIZE bytes: a path that would not fit with the
    // directory in front is refused whole rather than written past the buffer.
    size_t pathLength = strnlen(buffer, DATA_PATH_SIZE);
    if (pathLength >= (size_t)DATA_PATH_SIZE || prefixLength + pathLength + 1 > (size_t)DATA_PATH_SIZE) {
        logMessage("path too long for the data directory: %.*s\n", (int)pathLength, buffer);
        return nullptr;
    }
    std::memmove(buffer + prefixLength, buffer, pathLength + 1);
    std::memcpy(buffer, dataDir ? dataDir : "", prefixLength);
    return buffer;
}

char* dataPath(char* buffer, const char* name)
{
    size_t length = strnlen(name, DATA_PATH_SIZE);
    if (length >= (size_t)DATA_PATH_SIZE) {
        logMessage("path too long for the data directory: %.*s...\n", DATA_PATH_SIZE, name);
        return nullptr;
    }
    std::memcpy(buffer, name, length + 1);
    return prefixDataDir(buffer);
}
