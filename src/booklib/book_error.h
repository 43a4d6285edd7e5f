// KVTSCMNG — the book access library's error routine.
//
// Before the run ends the routine closes the library's files: the bookshelf
// file while the bookshelf object reads it, then the active file, each as
// the module that owns it closes it (SCerror_closeshelf,
// SCerror_closeactive).
#pragma once

#include <cstdint>

#include "core/error_codes.h"

// Name of the operation in progress, shown with internal errors; "" when
// no operation of the library is in progress.
extern thread_local constinit const char* SCopname;

// Names a public operation (SC_bopen, SC_loctopic, ...) for as long as it
// runs: every failure inside it, however deep, is reported under its name.
// When it returns (or the run ends), the name it found is put back, so that
// a failure in a later call is not reported under a name that has nothing
// to do with it.
class SCoperation {
   public:
    explicit SCoperation(const char* name) : saved_(SCopname) { SCopname = name; }
    ~SCoperation() { SCopname = saved_; }
    SCoperation(const SCoperation&) = delete;
    SCoperation& operator=(const SCoperation&) = delete;

   private:
    const char* saved_;
};

// Names an internal routine that a caller outside the library calls
// directly (the index builder and the tools use many): when no operation is
// in progress, the routine is the operation, and a failure inside it is
// reported under its name; called from within an operation, it leaves the
// operation's name in place.
class SCroutine {
   public:
    explicit SCroutine(const char* name) : named_(*SCopname == '\0') {
        if (named_) SCopname = name;
    }
    ~SCroutine() {
        if (named_) SCopname = "";
    }
    SCroutine(const SCroutine&) = delete;
    SCroutine& operator=(const SCroutine&) = delete;

   private:
    bool named_;
};

// Ends the run for a failure inside the book access library: closes its
// files, then calls SC_error with `code` (a code of the table,
// e.g. err::BookCorrupted) and the name of the operation in progress.  A
// failure while cleaning up keeps the first code.
[[noreturn]] void SCerror(int32_t code);
