// KVTBIMAI — the names of the error codes (table: core/error_codes.inc).
//
//   SC_error(err::BookCorrupted, "SC_bopen");
#pragma once

#include <cstdint>

namespace err {

enum Code : int32_t {
#define KVT_ERROR(name, code, message) name = code,
#include "core/error_codes.inc"
#undef KVT_ERROR
};

}  // namespace err
