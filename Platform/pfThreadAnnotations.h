// Clang thread-safety annotations; empty under other compilers.
#pragma once

#if defined(__clang__)
// Clang checks these attributes at compile time; they take no lock at run time.
#define K3V_TS_ATTR(x) __attribute__((x))
#else
#define K3V_TS_ATTR(x)
#endif

#define CAPABILITY(x) K3V_TS_ATTR(capability(x))
#define SCOPED_CAPABILITY K3V_TS_ATTR(scoped_lockable)
#define GUARDED_BY(x) K3V_TS_ATTR(guarded_by(x))
// Guards the data a pointer refers to, where GUARDED_BY guards the member itself.
#define PT_GUARDED_BY(x) K3V_TS_ATTR(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) K3V_TS_ATTR(acquired_before(__VA_ARGS__))
// The caller must hold the lock on entry and still holds it on return.
#define REQUIRES(...) K3V_TS_ATTR(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) K3V_TS_ATTR(acquire_capability(__VA_ARGS__))
#define RELEASE(...) K3V_TS_ATTR(release_capability(__VA_ARGS__))
// The first argument is the result that means "taken", as in TryEnter's true.
#define TRY_ACQUIRE(...) K3V_TS_ATTR(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) K3V_TS_ATTR(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS K3V_TS_ATTR(no_thread_safety_analysis)
