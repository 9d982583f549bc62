// A small executable that stands in for the program in the update tests:
// installed in place of "the program", it shows that the installed file runs.
#include <cstdio>

int main()
{
    std::puts("stand-in program");
    return 0;
}
