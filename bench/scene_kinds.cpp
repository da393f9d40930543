// Prints the scene table as the benchmarks' report reads it: one line per scene number, the
// number, a tab and the kind of scene it shows.
#include <cstdio>

#include "demo/scene_table.h" // Required for: SCENE_TABLE_SIZE, SCENE_TABLE

int main()
{
    for (int i = 0; i < SCENE_TABLE_SIZE; ++i)
        std::printf("%d\t%s\n", SCENE_TABLE[i].number, SCENE_TABLE[i].kind);
    return 0;
}
