#include <cstdio>

int main() {
    std::fputs(
        "Quorvane: the desktop application, --mcp and --run are not part of this build yet.\n",
        stderr);
    return 64;
}
