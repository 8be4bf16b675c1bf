/*
 * Turns an error code into a debugrender node tree in the style of the daemon's error values.
 * Codes of the system or generic category are treated as errno numbers and get an Os record with a
 * kind name from os_error_kind. A code of any other category gets an Error record that names its
 * category instead, because its numbers are not looked up as errno values. Messages and category
 * names are quoted; numeric codes are raw.
 */
#include "quillkit/debugrender/os_error.hpp"

#include <cerrno>
#include <string>

namespace quillkit::debugrender {

std::string_view os_error_kind(int errno_value) {
  // Some errno values share a kind name, e.g. EPERM and EACCES both give PermissionDenied, and
  // ENOSYS and EOPNOTSUPP both give Unsupported; any value not listed falls to Uncategorized.
  switch (errno_value) {
    case EPERM:
    case EACCES:
      return "PermissionDenied";
    case ENOENT:
      return "NotFound";
    case EINTR:
      return "Interrupted";
    case E2BIG:
      return "ArgumentListTooLong";
    case EAGAIN:
      return "WouldBlock";
    case ENOMEM:
      return "OutOfMemory";
    case EBUSY:
      return "ResourceBusy";
    case EEXIST:
      return "AlreadyExists";
    case EXDEV:
      return "CrossesDevices";
    case ENOTDIR:
      return "NotADirectory";
    case EISDIR:
      return "IsADirectory";
    case EINVAL:
      return "InvalidInput";
    case ETXTBSY:
      return "ExecutableFileBusy";
    case EFBIG:
      return "FileTooLarge";
    case ENOSPC:
      return "StorageFull";
    case ESPIPE:
      return "NotSeekable";
    case EROFS:
      return "ReadOnlyFilesystem";
    case EMLINK:
      return "TooManyLinks";
    case EPIPE:
      return "BrokenPipe";
    case EDEADLK:
      return "Deadlock";
    case ENAMETOOLONG:
      return "InvalidFilename";
    case ENOSYS:
    case EOPNOTSUPP:
      return "Unsupported";
    case ENOTEMPTY:
      return "DirectoryNotEmpty";
    case ELOOP:
      return "FilesystemLoop";
    case EADDRINUSE:
      return "AddrInUse";
    case EADDRNOTAVAIL:
      return "AddrNotAvailable";
    case ENETDOWN:
      return "NetworkDown";
    case ENETUNREACH:
      return "NetworkUnreachable";
    case ECONNABORTED:
      return "ConnectionAborted";
    case ECONNRESET:
      return "ConnectionReset";
    case ENOTCONN:
      return "NotConnected";
    case ETIMEDOUT:
      return "TimedOut";
    case ECONNREFUSED:
      return "ConnectionRefused";
    case EHOSTUNREACH:
      return "HostUnreachable";
    case ESTALE:
      return "StaleNetworkFileHandle";
    case EDQUOT:
      return "FilesystemQuotaExceeded";
    default:
      return "Uncategorized";
  }
}

Node os_error(const std::error_code& code) {
  // Categories are compared as objects; for both of these the value goes straight to
  // os_error_kind.
  const bool errno_valued =
      code.category() == std::system_category() || code.category() == std::generic_category();
  if (errno_valued) {
    return Node::record("Os", {{"code", Node::raw(std::to_string(code.value()))},
                               {"kind", Node::unit(os_error_kind(code.value()))},
                               {"message", Node::quoted(code.message())}});
  }
  // No kind field here, since os_error_kind only knows errno numbers; the category name tells the
  // reader how to read code.
  return Node::record("Error", {{"category", Node::quoted(code.category().name())},
                                {"code", Node::raw(std::to_string(code.value()))},
                                {"message", Node::quoted(code.message())}});
}

}  // namespace quillkit::debugrender
