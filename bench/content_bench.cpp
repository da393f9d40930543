// The content generator's run time: the whole data directory, on two cores as the build
// machines have (target: under a minute).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

static void GenerateAllContentOnTwoCores(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const fs::path out = fs::temp_directory_path() / "tanvelo_content_bench";
    fs::create_directories(out);
    const std::string tool = (fs::path(TEST_DATA_DIR).parent_path() / "tools" / "tanvelo_content").string();
    const std::string command = "taskset -c 0,1 " + tool + " " + out.string() + " >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
    }
    fs::remove_all(out);
}
BENCHMARK(GenerateAllContentOnTwoCores)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
