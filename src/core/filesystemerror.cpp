#include "core/filesystemerror.h"

#include <cstring>

namespace kestrune {

FileSystemError FileSystemError::fromErrno(const QString &path, int code)
{
    return {path, code, QString::fromLocal8Bit(std::strerror(code))};
}

FileSystemError FileSystemError::fromErrorCode(const QString &path, const std::error_code &error)
{
    const int code = error.category() == std::generic_category()
            || error.category() == std::system_category()
        ? error.value()
        : 0;
    return {path, code, QString::fromStdString(error.message())};
}

} // namespace kestrune
