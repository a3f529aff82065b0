#include "platform/dos/dos_error.h"

#include <cerrno>

#include "platform/runtime/runtime.h"

namespace korvelin::platform {

std::uint16_t DosErrorFromHost(std::error_code error, IoOperation operation) {
  const bool reading = operation == IoOperation::Read;
  const bool writing = operation == IoOperation::Write;
  if (error.category() != std::generic_category() && error.category() != std::system_category()) {
    return reading ? io::DiskReadError : writing ? io::DiskWriteError : io::HardwareFailure;
  }
  switch (error.value()) {
    case 0:
      return io::Ok;
    case ENOENT:
      return operation == IoOperation::FindFile ? io::FileNotFound : io::PathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return io::PathNotFound;
    case EMFILE:
    case ENFILE:
      return io::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case EEXIST:
      return io::AccessDenied;
    case EBADF:
      return io::InvalidHandle;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      // A full disk or a file at its size limit: the write came up short.
      return reading ? io::DiskReadError : io::DiskWriteError;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return io::DriveNotReady;
    case EIO:
    default:
      // Anything else is DOS's "general failure", or a failed transfer when data moved.
      return reading ? io::DiskReadError : writing ? io::DiskWriteError : io::HardwareFailure;
  }
}

}  // namespace korvelin::platform
