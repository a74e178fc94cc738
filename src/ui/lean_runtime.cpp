// Runtime hooks that keep the stub within its size budget.
//
// The runtime's default terminate handler prints the exception's demangled
// type name, which links the whole demangler into the program; its helpers
// that raise std::logic_error and friends for a string index out of range
// link a second, copy-on-write std::string and the <random> device besides.
// Defining them here keeps those objects of the runtime library out of the
// link. The only users are the standard containers, on a programming fault.
#include <new>

#include "base/error.h"
#include "platform/win32/win.h"

namespace __gnu_cxx {
// An exception that nobody catches is a fault of ours: end at once, as
// abort() would.
void __verbose_terminate_handler() {
  TerminateProcess(GetCurrentProcess(), 3);
  for (;;) {
  }
}
}  // namespace __gnu_cxx

namespace std {
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_length_error(const char* what) { throw quill::Error(what); }
void __throw_logic_error(const char* what) { throw quill::Error(what); }
// The format's arguments are left out: the text names the failing member.
void __throw_out_of_range_fmt(const char* format, ...) { throw quill::Error(format); }
}  // namespace std
