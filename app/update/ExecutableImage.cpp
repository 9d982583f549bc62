#include "ExecutableImage.h"

#include <QFile>

namespace {

constexpr int kElfHeaderBytes = 64;  // a 64-bit one; a 32-bit one has 52
constexpr int kElfClass = 4;
constexpr int kElfData = 5;
constexpr int kElfType = 16;
constexpr int kElfMachine = 18;
constexpr int kElf32HeaderBytes = 52;
constexpr int kElfExecutable = 2;
constexpr int kElfShared = 3;  // also a position-independent executable

constexpr int kPeOffsetAt = 0x3C;
constexpr int kPeHeaderBytes = 24;  // signature and file header
constexpr int kPeMachine = 4;
constexpr int kPeCharacteristics = 22;
constexpr int kPeExecutableImage = 0x0002;
constexpr int kPeDll = 0x2000;
// A PE header this far into the file is no header of a program we build.
constexpr qint64 kPeOffsetLimit = 64 * 1024;

int byteAt(const QByteArray& bytes, int at)
{
    return static_cast<unsigned char>(bytes.at(at));
}

quint32 littleEndian(const QByteArray& bytes, int at, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<quint32>(byteAt(bytes, at + i));
    return value;
}

int half(const QByteArray& bytes, int at, bool bigEndian)
{
    return bigEndian ? (byteAt(bytes, at) << 8) | byteAt(bytes, at + 1) : static_cast<int>(littleEndian(bytes, at, 2));
}

ExecutableImage::Kind elfKind(const QByteArray& header)
{
    ExecutableImage::Kind kind;
    if (header.size() < kElf32HeaderBytes)
        return kind;
    const int elfClass = byteAt(header, kElfClass);
    const int order = byteAt(header, kElfData);
    if ((elfClass != 1 && elfClass != 2) || (order != 1 && order != 2))
        return kind;
    if (elfClass == 2 && header.size() < kElfHeaderBytes)
        return kind;
    const bool bigEndian = order == 2;
    const int type = half(header, kElfType, bigEndian);
    if (type != kElfExecutable && type != kElfShared)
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
    if (header.size() < kPeHeaderBytes || !header.startsWith(QByteArray("PE\0\0", 4)))
        return kind;
    const int characteristics = static_cast<int>(littleEndian(header, kPeCharacteristics, 2));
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
        return elfKind(start);
    if (!start.startsWith("MZ") || start.size() < kPeOffsetAt + 4)
        return Kind();
    const qint64 offset = littleEndian(start, kPeOffsetAt, 4);
    if (offset <= 0 || offset > kPeOffsetLimit || !file.seek(offset))
        return Kind();
    return peKind(file.read(kPeHeaderBytes));
}

bool ExecutableImage::runsLike(const QString& path, const QString& reference)
{
    const Kind wanted = of(reference);
    return wanted.format != Format::None && of(path) == wanted;
}
