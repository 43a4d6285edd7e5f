// KVTSCUTL — the line classes of the active book.
#pragma once

// Sets the active control block's line-class ranges (lo_/hi_prfxblnk, SI, ST,
// SR), its delimiter word numbers (wn_bs ... wn_exclm) and the class of each
// one-byte code (prfxuhf: 0xFF wn_bs, 0xFE wn_bsprd, 0xFD wn_bscom, 0xFC a
// sentence delimiter, 8 blank, 1 SI, 3 ST, 12 SR, else 0).
void SCinitprfx();
