/*
 * Backs the lock with a critical section on Windows and a recursive mutex elsewhere; both let the
 * owning thread lock again, provided each lock is matched by an unlock.
 */
#include "interface/library_lock.h"

namespace corvel {

#if defined(_WIN32)
LibraryLock::LibraryLock() { InitializeCriticalSection(&section_); }
LibraryLock::~LibraryLock() { DeleteCriticalSection(&section_); }
void LibraryLock::lock() { EnterCriticalSection(&section_); }
void LibraryLock::unlock() { LeaveCriticalSection(&section_); }
#else
LibraryLock::LibraryLock() = default;
LibraryLock::~LibraryLock() = default;
void LibraryLock::lock() { mutex_.lock(); }
void LibraryLock::unlock() { mutex_.unlock(); }
#endif

}  // namespace corvel
