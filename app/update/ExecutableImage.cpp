/*
 * Classifies a file as an ELF or PE program from a few header bytes, and compares two files by
 * that result. The first 64 bytes choose the path: ELF magic leads to the ELF checks, which may go
 * back to the file for the program header table, while "MZ" leads through a stored offset to a
 * second read for the PE header. A check that fails returns a default Kind, whose format is None,
 * so callers see one answer for unreadable, truncated and foreign files alike. Fields are filled
 * in only after the checks have passed.
 */
#include "ExecutableImage.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kElfHeaderBytes = 64;  // a 64-bit one; a 32-bit one has 52
constexpr int kElfClass = 4;
constexpr int kElfData = 5;
constexpr int kElfType = 16;
constexpr int kElfMachine = 18;
constexpr int kElf32HeaderBytes = 52;
constexpr int kElfExecutable = 2;
constexpr int kElfShared = 3;  // a shared library, or a position-independent executable
constexpr quint32 kElfProgramInterpreter = 3;  // PT_INTERP
// Where the program header table is told, by class (index 0: 32-bit, 1: 64-bit).
constexpr int kElfTableAt[2] = {0x1C, 0x20};
constexpr int kElfTableSize[2] = {4, 8};
constexpr int kElfEntrySizeAt[2] = {0x2A, 0x36};
constexpr int kElfEntryCountAt[2] = {0x2C, 0x38};
constexpr int kElfEntryMinimum[2] = {32, 56};
// More program headers than any program has: not a file to trust.
constexpr int kElfEntryLimit = 1024;

constexpr int kPeOffsetAt = 0x3C;
// The PE offsets below count from the "PE" signature, not from the start of the file.
constexpr int kPeHeaderBytes = 24;  // signature and file header
constexpr int kPeMachine = 4;
constexpr int kPeCharacteristics = 22;
constexpr int kPeExecutableImage = 0x0002;
constexpr int kPeDll = 0x2000;
// A PE header this far into the file is no header of a program we build.
constexpr qint64 kPeOffsetLimit = 64 * 1024;

int byteAt(const QByteArray& bytes, int at)
{
    // Through unsigned char, because a plain char may be signed: 0xFF would become -1 and its sign
    // bits would flood the value built in field().
    return static_cast<unsigned char>(bytes.at(at));
}

quint64 field(const QByteArray& bytes, int at, int size, bool bigEndian)
{
    // Takes the most significant byte first in either order. The bytes 02 00 read as little-endian
    // give 00, then 02, so 2; as big-endian they give 0x0200. The caller makes sure that at + size
    // lies within bytes.
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | static_cast<quint64>(byteAt(bytes, at + (bigEndian ? i : size - 1 - i)));
    return value;
}

quint32 littleEndian(const QByteArray& bytes, int at, int size)
{
    return static_cast<quint32>(field(bytes, at, size, false));
}

int half(const QByteArray& bytes, int at, bool bigEndian)
{
    return static_cast<int>(field(bytes, at, 2, bigEndian));
}

// Whether the program header table names a program interpreter, as that of
// a position-independent executable does and that of a shared library does
// not.
bool hasProgramInterpreter(QFile& file, const QByteArray& header, int elfClass, bool bigEndian)
{
    // elfKind() has already limited the class to 1 or 2, so this indexes the two-element tables
    // within bounds.
    const int c = elfClass - 1;
    const quint64 tableAt = field(header, kElfTableAt[c], kElfTableSize[c], bigEndian);
    const int entrySize = half(header, kElfEntrySizeAt[c], bigEndian);
    const int entries = half(header, kElfEntryCountAt[c], bigEndian);
    if (entries <= 0 || entries > kElfEntryLimit || entrySize < kElfEntryMinimum[c])
        return false;
    // Compared unsigned, before the cast: a huge 64-bit offset would otherwise turn negative as
    // qint64.
    if (tableAt > static_cast<quint64>(file.size()) || !file.seek(static_cast<qint64>(tableAt)))
        return false;
    const QByteArray table = file.read(static_cast<qint64>(entries) * entrySize);
    // A table cut off by the end of the file counts as having no interpreter. The product fits an
    // int: at most 1024 entries of 65535 bytes.
    if (table.size() != entries * entrySize)
        return false;
    for (int i = 0; i < entries; ++i) {
        // The type is the first four bytes of an entry in both classes; the stride is the file's
        // own entry size, which may exceed the minimum.
        if (field(table, i * entrySize, 4, bigEndian) == kElfProgramInterpreter)
            return true;
    }
    return false;
}

ExecutableImage::Kind elfKind(QFile& file, const QByteArray& header)
{
    ExecutableImage::Kind kind;
    if (header.size() < kElf32HeaderBytes)
        return kind;
    const int elfClass = byteAt(header, kElfClass);
    const int order = byteAt(header, kElfData);
    if ((elfClass != 1 && elfClass != 2) || (order != 1 && order != 2))
        return kind;
    // 52 to 63 bytes are enough for a 32-bit header only.
    if (elfClass == 2 && header.size() < kElfHeaderBytes)
        return kind;
    const bool bigEndian = order == 2;
    const int type = half(header, kElfType, bigEndian);
    if (type != kElfExecutable && type != kElfShared)
        return kind;
    if (type == kElfShared && !hasProgramInterpreter(file, header, elfClass, bigEndian))
        return kind;
    kind.format = ExecutableImage::Format::Elf;
    kind.elfClass = elfClass;
    kind.byteOrder = order;
    kind.machine = half(header, kElfMachine, bigEndian);
    return kind;
}

ExecutableImage::Kind peKind(const QByteArray& header)
{
    ExecutableImage::Kind kind;
    // The length is given because the signature contains null characters, at which a plain literal
    // would end.
    if (header.size() < kPeHeaderBytes || !header.startsWith(QByteArray("PE\0\0", 4)))
        return kind;
    const int characteristics = static_cast<int>(littleEndian(header, kPeCharacteristics, 2));
    // Characteristics of 0x0022 pass; 0x2022 has the executable bit too, but is refused for its
    // DLL bit.
    if (!(characteristics & kPeExecutableImage) || (characteristics & kPeDll))
        return kind;
    kind.format = ExecutableImage::Format::Pe;
    kind.machine = static_cast<int>(littleEndian(header, kPeMachine, 2));
    return kind;
}

}  // namespace

ExecutableImage::Kind ExecutableImage::of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Kind();
    const QByteArray start = file.read(kElfHeaderBytes);
    if (start.startsWith("\x7f" "ELF"))
        return elfKind(file, start);
    if (!start.startsWith("MZ") || start.size() < kPeOffsetAt + 4)
        return Kind();
    // Unsigned 32 bits widened to 64, so a large offset stays positive and meets the limit below.
    const qint64 offset = littleEndian(start, kPeOffsetAt, 4);
    if (offset <= 0 || offset > kPeOffsetLimit || !file.seek(offset))
        return Kind();
    return peKind(file.read(kPeHeaderBytes));
}

bool ExecutableImage::runsLike(const QString& path, const QString& reference)
{
    const Kind wanted = of(reference);
    // Without the format check two unreadable files would match, since both give the same default
    // Kind.
    return wanted.format != Format::None && of(path) == wanted;
}

QString ExecutableImage::runningProgram()
{
#ifdef Q_OS_LINUX
    const QString self = QStringLiteral("/proc/self/exe");
    if (QFileInfo::exists(self))
        return self;
#endif
    return QCoreApplication::applicationFilePath();
}
