#pragma once
// The crash reporter: when a fault signal reaches the process, it leaves the
// material for a post-mortem in the user folder: a new folder under
// "Exceptions" named after the local time, a copy of every "*.log" file of
// the user folder, a readable stack text (exception, registers, call stack)
// and a minidump in the standard MDMP layout holding every thread's
// registers and stack. Then the signal's default action is restored and the
// signal raised again, so that the process ends with it.
//
// The handlers run on an alternate signal stack (so that a stack overflow is
// reported too) and use only buffers reserved at installation; files are
// written with plain system calls. While the minidump is written the other
// threads are held in the handler of one real-time signal (SIGRTMAX - 1),
// which the reporter takes when nothing else has.
#include <cstddef>
#include <cstdint>

namespace kyv::crash {

// Exception codes under which faults are reported; the signal of a fault and
// its signal code choose one (ExceptionFromSignal).
constexpr uint32_t kExceptionDatatypeMisalignment = 0x80000002;
constexpr uint32_t kExceptionBreakpoint = 0x80000003;
constexpr uint32_t kExceptionSingleStep = 0x80000004;
constexpr uint32_t kExceptionAccessViolation = 0xC0000005;
constexpr uint32_t kExceptionInPageError = 0xC0000006;
constexpr uint32_t kExceptionIllegalInstruction = 0xC000001D;
constexpr uint32_t kExceptionNoncontinuable = 0xC0000025;
constexpr uint32_t kExceptionInvalidDisposition = 0xC0000026;
constexpr uint32_t kExceptionArrayBoundsExceeded = 0xC000008C;
constexpr uint32_t kExceptionFltDenormalOperand = 0xC000008D;
constexpr uint32_t kExceptionFltDivideByZero = 0xC000008E;
constexpr uint32_t kExceptionFltInexactResult = 0xC000008F;
constexpr uint32_t kExceptionFltInvalidOperation = 0xC0000090;
constexpr uint32_t kExceptionFltOverflow = 0xC0000091;
constexpr uint32_t kExceptionFltStackCheck = 0xC0000092;
constexpr uint32_t kExceptionFltUnderflow = 0xC0000093;
constexpr uint32_t kExceptionIntDivideByZero = 0xC0000094;
constexpr uint32_t kExceptionIntOverflow = 0xC0000095;
constexpr uint32_t kExceptionPrivInstruction = 0xC0000096;
constexpr uint32_t kExceptionStackOverflow = 0xC00000FD;
// The program ended itself (abort).
constexpr uint32_t kExceptionFatalAppExit = 0x40000015;

// The text of an exception code; "!UNDEFINED!" for codes not in the table.
const char* ExceptionName(uint32_t code);

// The fault address of an access violation whose address the system did not
// give (a general protection fault on a non-canonical address).
constexpr uint64_t kUnknownFaultAddress = ~uint64_t(0);

// What is known of one fault.
struct ExceptionRecord {
    uint32_t m_code = 0;
    uint64_t m_address = 0;        // the instruction that faulted (or was interrupted)
    uint32_t m_parameterCount = 0; // 2 for an access violation by a fault, else 0
    // For an access violation: [0] 1 for a write, 0 for a read; [1] the
    // address that could not be reached.
    uint64_t m_parameters[2] = {};
    int m_signal = 0;
    // The signal was sent by a program (kill, raise, abort) rather than
    // raised by a fault, so it carries no fault address. The sender's
    // process and user id are 0 when the signal did not name them.
    bool m_sent = false;
    int32_t m_senderProcess = 0;
    uint32_t m_senderUser = 0;
};

// Chooses the exception code of a fault signal from its signal code; a
// segmentation fault whose address lies within 64 KB of the stack pointer is
// a stack overflow. write tells whether a memory fault was a write. A signal
// code of 0 or below marks a signal sent by a program: its code follows the
// signal alone, it has no parameters, and senderProcess and senderUser
// (from the signal's information) name who sent it.
ExceptionRecord ExceptionFromSignal(int signal, int signalCode, uint64_t faultAddress,
                                    uint64_t instructionAddress, uint64_t stackPointer, bool write,
                                    int32_t senderProcess = 0, uint32_t senderUser = 0);

// Writes the exception's details: for an access violation "Write to
// inaccessible address 0x..." or "Read from inaccessible address 0x..." with
// the address in 16 hexadecimal digits; for a signal sent by a program
// "(signal SIGSEGV sent by process 4242, user 1000)", "(signal SIGABRT raised
// by the program itself)" or "(signal ... sent by another program)" when the
// sender is unknown; "None" for every other code. Returns the length written
// (the text is cut to capacity - 1 characters).
size_t ExceptionDetails(const ExceptionRecord& record, char* out, size_t capacity);

// Civil local time, as the dump folder's name uses it.
struct CrashTime {
    int year, month, day, hour, minute, second;
};
// Writes the dump folder path: userFolder joined with "Exceptions" and the
// time formatted "YYYY.MM.DD hh.mm.ss". False when it does not fit.
bool FormatDumpFolder(const char* userFolder, const CrashTime& time, char* out, size_t capacity);

// The program's build text written at the head of the stack text.
const char* GetBuildText();

// Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and
// SIGABRT and gives the calling thread an alternate signal stack; the
// previous handlers and stack are kept for RemoveCrashReporter. False when
// the reserve for the handlers cannot be made. Further calls do nothing.
bool InstallCrashReporter();
// Puts back what InstallCrashReporter replaced.
void RemoveCrashReporter();
bool IsCrashReporterInstalled();

// Gives the calling thread its own alternate signal stack so that a stack
// overflow on it can be reported (the installing thread has one already).
// The stack is kept for the rest of the process. False on failure.
bool PrepareThreadForCrashReports();

// The folder in which "Exceptions" is made and whose "*.log" files are
// copied; "./" until set. Copied (at most 1023 characters); call from the
// main thread.
void SetUserFolder(const char* path);
const char* GetUserFolder();

// When set, the stack text goes to the standard error output and neither a
// stack text file nor a minidump is written (the log copies still are).
void SetReportToStandardError(bool enabled);
bool IsReportToStandardError();

} // namespace kyv::crash
