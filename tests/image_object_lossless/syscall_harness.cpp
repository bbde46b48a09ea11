/*
 * Runs code in a forked child and steps it with ptrace from one system call stop to the next. The
 * child asks to be traced and stops itself; the parent then sets its options and resumes it,
 * recording call numbers at each entry. At the chosen entry the parent either kills the child or
 * cancels the call and plants an error at the matching exit. A second, untraced runner only forks,
 * prepares and waits, and two classifiers sort the recorded numbers.
 */
#include "syscall_harness.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

namespace {

#if !defined(__x86_64__)
#error "the system call harness reads x86-64 registers"
#endif

// Reads errno, so it belongs straight after the failed call, before another call can change it.
[[noreturn]] void Raise(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Memory calls come from the allocator as it sees fit. Leaving them out keeps the numbering tied
// to what the body does, and they are never chosen for a fault.
bool IsMemoryCall(long number) {
    switch (number) {
    case SYS_mmap:
    case SYS_munmap:
    case SYS_mprotect:
    case SYS_mremap:
    case SYS_madvise:
    case SYS_brk:
        return true;
    default:
        return false;
    }
}

// The child runs until the next entry to or exit from a system call. Signal 0 delivers nothing;
// another number is handed to the child as it resumes.
void ResumeToNextCall(pid_t pid, int signal) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr,
                 reinterpret_cast<void*>(static_cast<long>(signal))) != 0)
        Raise("ptrace(PTRACE_SYSCALL)");
}

} // namespace

TracedRun RunTraced(const std::function<int()>& body, Fault fault, size_t at, int error) {
    const pid_t pid = ::fork();
    if (pid < 0)
        Raise("fork");
    if (pid == 0) {
        // Leaving here makes the parent's first wait see an exit instead of a stop, which it
        // reports by throwing.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(126);
        // The tracer starts counting when the child resumes from this stop; a bare kill leaves
        // no call of its own behind it, as raise() would.
        ::syscall(SYS_kill, ::getpid(), SIGSTOP);
        ::_exit(body());
    }

    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        throw std::runtime_error("the child process could not be traced");
    }
    // EXITKILL: a test that dies leaves no traced child behind. TRACESYSGOOD tells system call
    // stops from signals.
    if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                 reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) != 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        Raise("ptrace(PTRACE_SETOPTIONS)");
    }

    TracedRun run;
    bool in_call = false; // between the entry stop and the exit stop of a call
    bool failing = false; // the call in progress is the one made to fail
    // Passing 0 also discards the SIGSTOP the child sent itself.
    ResumeToNextCall(pid, 0);
    for (;;) {
        if (::waitpid(pid, &status, 0) != pid)
            Raise("waitpid");
        // The child's own exit call is recorded at its entry but has no exit stop; the loop ends
        // here instead.
        if (WIFEXITED(status)) {
            run.exited = true;
            run.exit_code = WEXITSTATUS(status);
            return run;
        }
        // Death by a signal the harness did not send leaves both killed and exited false.
        if (WIFSIGNALED(status))
            return run;
        // With TRACESYSGOOD a call stop reports SIGTRAP with bit 0x80 set: 5 | 128 = 133. Other
        // stops leave in_call as it is.
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // A signal for the child: deliver it.
            ResumeToNextCall(pid, WSTOPSIG(status));
            continue;
        }
        user_regs_struct regs;
        if (::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0)
            Raise("ptrace(PTRACE_GETREGS)");
        // orig_rax keeps the call number, while rax carries the result.
        const auto number = static_cast<long>(regs.orig_rax);
        if (!in_call && !IsMemoryCall(number)) {
            // Recorded before the fault is applied, so with at = 3 the third entry is the call
            // that was hit. The size is at least 1 here, so at = 0 never matches.
            run.calls.push_back(number);
            if (fault != Fault::None && run.calls.size() == at) {
                if (fault == Fault::Kill) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, &status, 0);
                    run.killed = true;
                    return run;
                }
                // No such call: the kernel skips it, and its result is set on the way out.
                regs.orig_rax = static_cast<unsigned long long>(-1);
                if (::ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0)
                    Raise("ptrace(PTRACE_SETREGS)");
                failing = true;
            }
        } else if (failing) {
            // The kernel returns errors as negative numbers: for ENOSPC, 28, rax becomes -28, and
            // the C library turns that into -1 with errno 28.
            regs.rax = static_cast<unsigned long long>(-static_cast<long long>(error));
            if (::ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0)
                Raise("ptrace(PTRACE_SETREGS)");
            failing = false;
        }
        // Toggled for memory calls too, or entries and exits would fall out of step.
        in_call = !in_call;
        ResumeToNextCall(pid, 0);
    }
}

int RunInChild(const std::function<void()>& prepare, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0)
        Raise("fork");
    if (pid == 0) {
        // Limits and signal dispositions set here end with the child and do not reach the test
        // process.
        prepare();
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        Raise("waitpid");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsRename(long number) {
    return number == SYS_rename || number == SYS_renameat || number == SYS_renameat2;
}

bool IsFileCall(long number) {
    switch (number) {
    case SYS_open:
    case SYS_openat:
    case SYS_creat:
    case SYS_read:
    case SYS_pread64:
    case SYS_readv:
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_lseek:
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_ftruncate:
    case SYS_fallocate:
    case SYS_stat:
    case SYS_lstat:
    case SYS_fstat:
    case SYS_newfstatat:
    case SYS_statx:
    case SYS_access:
    case SYS_faccessat:
    case SYS_chmod:
    case SYS_fchmod:
    case SYS_fchmodat:
    case SYS_chown:
    case SYS_fchown:
    case SYS_lchown:
    case SYS_fchownat:
    case SYS_unlink:
    case SYS_unlinkat:
    case SYS_close:
    case SYS_getdents64:
        return true;
    default:
        // Renames are listed only in IsRename, so both functions agree on them.
        return IsRename(number);
    }
}

} // namespace harness
