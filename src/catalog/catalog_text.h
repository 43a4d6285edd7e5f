// KVTCTTXT — the catalog book text, its tables and the finished header.
#pragma once

struct CatalogBuild;

// Codes every catalog source record as a line, groups the lines into
// chunks and text blocks, builds the chunk, topic and document-number
// tables, places them in the header, appends the vocabulary blocks, text
// blocks and table blocks to the index and hands the finished header block
// back to bki.header.  Returns only on success.
void cattext(CatalogBuild& st);
