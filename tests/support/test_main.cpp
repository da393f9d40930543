// Test entry point: every test process runs in a scratch folder of its own, because the
// engine writes demo.log (and the tests read it) in the working directory, and ctest runs
// many processes at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    char scratch[] = "/tmp/tanvelo-test-XXXXXX";
    if (!mkdtemp(scratch) || chdir(scratch) != 0) {
        std::perror("scratch folder");
        return 1;
    }
    int result = RUN_ALL_TESTS();
    if (chdir("/") == 0 && result == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
    return result;
}
