// KVTBMSGS — the message library's only code: its entry point, which does
// nothing and answers 0.  The program opens KVT.DLL as data and never runs
// it; a program that tried to load the library as code would be refused,
// which is right for a library that holds texts only.
//
// The library is linked without the C runtime, so the entry is an ordinary
// function with the signature the system calls a library entry with, named
// as the link names it.  (GCC gives any function called main a call into the
// C runtime's start-up, which this library does not have.)
extern "C" int kvt_library_entry(void*, unsigned long, void*) {
    return 0;
}
