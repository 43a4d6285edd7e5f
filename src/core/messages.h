// KVTBIMAI — numbered messages fetched from the message library KVT.DLL and
// printed on standard output.
//
// Every fetch opens the library again and keeps the latest handle.  A fetch
// that stores nothing (library or id missing) sets `DGMrc`, which is never
// cleared; callers of the progress messages end the run with return code 2
// when it is set (`msg_end_if_failed`).
#pragma once

#include <cstdint>
#include <string>

namespace platform {
struct MessageLibrary;
}

inline constexpr int kMessageBufferSize = 255;  // text of at most 254 characters

extern const char* msgFname_WinNT;               // "KVT.DLL"
extern platform::MessageLibrary* msgInstance;  // latest library handle
extern char DataArea[kMessageBufferSize];
extern char DataArea2[kMessageBufferSize];
extern int32_t loadstr_rc;  // characters stored by the last fetch
extern int32_t DGMrc;       // 1 once any fetch stored nothing
extern uint32_t MsgNumber;  // message chosen by the error exit

// Opens the library again and fetches text `id` into `buf` (255 bytes).
// Returns the number of characters stored and sets loadstr_rc (and DGMrc on
// failure).  The first time in a run that the library cannot be opened, one
// line on standard error names the files that were looked for.
int msg_fetch(unsigned id, char* buf);

// Fetches text `id` through the handle kept from the last open, without
// opening the library again.
int msg_fetch_kept(unsigned id, char* buf);

// "plain": the text and a new line.
void msg_print_plain(unsigned id);
// "with a number": the text with its "%d" replaced by `number`.
void msg_print_number(unsigned id, long number);
// "with a name": the text, a blank, then `name` (the bare name when nothing
// could be fetched).
void msg_print_name(unsigned id, const char* name);

// Ends the run with return code 2 when a fetch has failed.
void msg_end_if_failed();

// Replaces the first "%d" or "%s" of a fetched text by `value`.  Library
// texts are data, never used as printf formats: any other "%" is copied as
// it stands.
std::string msg_fill(const char* text, const std::string& value);

// Forgets the library handle, the fetched texts and the failure flag (and
// that a missing library was reported), so that a new run starts afresh in
// the same process.
void msg_reset();

// Names the message library file to open from now on (default "KVT.DLL").
void msg_use_library(const char* file_name);
