#include "edit/file_replace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/file.h" // Required for: readWholeFile, FILE_READ_OK
#include "base/log.h"  // Required for: logMessage

static int writeAll(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    int ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
    // On disk before the rename makes it the file.
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

int replaceFileAtomically(const char* path, const std::string& bytes)
{
    std::string temporary = std::string(path) + ".tmp";
    std::string backup = std::string(path) + ".bak";
    if (!writeAll(temporary, bytes)) {
        logMessage("Edit: cannot write <%s>: %s\n", temporary.c_str(), std::strerror(errno));
        std::remove(temporary.c_str());
        return 0;
    }
    // A second name for the current file keeps it whole; where links are not allowed, a copy.
    if (access(path, F_OK) == 0) {
        std::remove(backup.c_str());
        std::string previous;
        if (link(path, backup.c_str()) != 0 &&
            (readWholeFile(path, &previous) != FILE_READ_OK || !writeAll(backup, previous))) {
            logMessage("Edit: cannot keep <%s> as <%s>: %s\n", path, backup.c_str(), std::strerror(errno));
            std::remove(temporary.c_str());
            return 0;
        }
    }
    if (std::rename(temporary.c_str(), path) != 0) {
        logMessage("Edit: cannot replace <%s>: %s\n", path, std::strerror(errno));
        std::remove(temporary.c_str());
        return 0;
    }
    return 1;
}
