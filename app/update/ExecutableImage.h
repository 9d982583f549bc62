// What kind of executable a file is, read from its header: an ELF file (its
// class, byte order and machine) or a Windows "MZ"/"PE" image (its machine).
// The program update installs only a file of the kind the running program
// is, so that neither an HTML error page nor a build for another machine
// takes the place of a program that runs.
#pragma once

#include <QString>

class ExecutableImage {
public:
    enum class Format { None, Elf, Pe };

    struct Kind {
        Format format = Format::None;
        int elfClass = 0;   // ELF: 1 32-bit, 2 64-bit
        int byteOrder = 0;  // ELF: 1 little-endian, 2 big-endian
        int machine = 0;    // ELF e_machine, PE Machine

        bool operator==(const Kind& other) const
        {
            return format == other.format && elfClass == other.elfClass && byteOrder == other.byteOrder
                   && machine == other.machine;
        }
        bool operator!=(const Kind& other) const { return !(*this == other); }
    };

    // The kind of a program that can be started: an ELF executable, or a
    // position-independent executable (a shared object with a program
    // interpreter; a shared library has none), a PE image marked executable
    // and not a DLL. Format None for anything else, a short or unreadable
    // file too.
    static Kind of(const QString& path);

    // The running program's own image, wherever it has been renamed since it
    // started (a new program installed after it confirmed that it runs).
    static QString runningProgram();

    // Whether `path` is a program of the same kind as `reference`, which
    // must itself be one.
    static bool runsLike(const QString& path, const QString& reference);
};
