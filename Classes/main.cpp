// Process entry of the player.
#include <cstdio>

int main(int, char**)
{
    std::printf("Built from '%s' branch, Version '%s', Build type '%s', Scripting Backend '%s'\n",
        "main", "0.1.0", "Release", "native");
    return 0;
}
