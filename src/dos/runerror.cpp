/*
 * Carries failures as DOS run-time error numbers: RunError throws the code, and RunErrorNumber
 * sorts a caught exception by type, passing host error numbers through FromErrno.
 */
#include "dos/runerror.h"

#include <cerrno>
#include <ios>
#include <new>
#include <stdexcept>
#include <system_error>

void RunError(int code) { throw RunTimeError{code}; }

namespace {
// A host error number as the run-time error DOS would have given.
int FromErrno(int e) {
  switch (e) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: return 5;
    case EBADF: return 6;
    case EXDEV: return 17;
    case ENOSPC: case EDQUOT: case EFBIG: return 101;
    case EROFS: return 150;
    case ENOMEM: return 203;
    // Causes not listed count as a read error, so EIO gives 100.
    default: return 100;
  }
}
}  // namespace

int RunErrorNumber(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const RunTimeError& r) {
    return r.code;
  } catch (const std::bad_alloc&) {
    return 203;
  } catch (const std::ios_base::failure&) {
    // Must stand before system_error, its base class, which would otherwise catch it first.
    return 100;  // a stream failure does not tell its cause
  } catch (const std::system_error& s) {
    const auto& cat = s.code().category();
    // Only these categories hold errno values; ENOSPC here gives 101.
    if (cat == std::generic_category() || cat == std::system_category()) return FromErrno(s.code().value());
    return 100;
  } catch (const std::out_of_range&) {
    return 201;
  } catch (const std::length_error&) {
    return 201;
  } catch (...) {
    return 255;
  }
}
