// A new program that crashes as soon as it starts (and leaves no core file).
#include <sys/prctl.h>

int main()
{
    prctl(PR_SET_DUMPABLE, 0);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
