// KVTBKIND — block output shared by the section writers of the index and the
// catalog book builder: cleared and uncleared storage, writing one 4096-byte
// block, and progress lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// `size` bytes set to zero; no memory ends the run with code -273 ("EXJCAT").
std::unique_ptr<uint8_t[]> bksgstor(const char* rtn, size_t size);
// `size` bytes, not cleared; no memory ends the run with code -266 and `rtn`.
std::unique_ptr<uint8_t[]> bkshstor(const char* rtn, size_t size);
// Writes the 4096 bytes at `bfr` to `FBP` at its current position; a write
// the file reports as failed ends the run with code -265 and `rtn`.
void bksfrite(const char* rtn, const uint8_t* bfr, std::FILE* FBP);
// With MSGS, prints "rtn: msg".
void bksmsg(const char* rtn, const char* msg);
