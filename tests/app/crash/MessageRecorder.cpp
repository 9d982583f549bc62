// Stands in for the crash message program: records its arguments, one per
// line, in "message.txt" in the working directory. Written under another name
// and renamed, so a reader never sees half of it.
#include <cstdio>

int main(int argc, char* argv[])
{
    std::FILE* file = std::fopen("message.txt.part", "w");
    if (!file)
        return 1;
    for (int i = 1; i < argc; ++i)
        std::fprintf(file, "%s\n", argv[i]);
    if (std::fclose(file) != 0)
        return 1;
    return std::rename("message.txt.part", "message.txt") == 0 ? 0 : 1;
}
