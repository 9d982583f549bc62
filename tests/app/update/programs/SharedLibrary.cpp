// A shared library of this machine: an ELF file, but no program.
extern "C" int orvilune_test_library_function()
{
    return 42;
}
