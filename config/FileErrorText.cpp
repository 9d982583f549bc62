/*
 * Maps errno values to translated sentences. An empty string from forErrno means there is none,
 * and both reason overloads then fall back on the system's wording.
 */
#include "FileErrorText.h"

#include <cerrno>
#include <cstring>

namespace {

bool isPermission(int error)
{
    return error == EACCES || error == EPERM;
}

}  // namespace

QString FileErrorText::forErrno(int error, Access access)
{
    // The read cases must come before the switch, whose texts for the same numbers speak of a
    // missing folder and of writing. Other read errors go on to the shared texts.
    if (access == Access::Read && error == ENOENT)
        return tr("文件不存在");
    if (access == Access::Read && isPermission(error))
        return tr("没有读取权限");
    switch (error) {
    case ENOENT:
        return tr("文件夹不存在");
    case ENOTDIR:
        return tr("路径中的某一级不是文件夹");
    case EISDIR:
        return tr("同名的文件夹已存在");
    case EACCES:
    case EPERM:
        return tr("没有写入权限");
    case EROFS:
        return tr("磁盘是只读的");
    case ENOSPC:
#ifdef EDQUOT
    // Not every platform defines EDQUOT, hence the guard; a used-up quota reads like a full disk.
    case EDQUOT:
#endif
        return tr("磁盘空间不足");
    case EFBIG:
        return tr("文件超出了系统允许的大小");
    case ENAMETOOLONG:
        return tr("文件名太长");
    case EMFILE:
    case ENFILE:
        return tr("打开的文件太多");
    case EIO:
        return tr("磁盘读写出错");
    default:
        return QString();
    }
}

QString FileErrorText::reason(int error, const QString& systemText, Access access)
{
    const QString text = forErrno(error, access);
    return text.isEmpty() ? systemText : text;
}

QString FileErrorText::reason(int error, Access access)
{
    const QString text = forErrno(error, access);
    return text.isEmpty() ? QString::fromLocal8Bit(std::strerror(error)) : text;
}
