// KVTBKIND — the catalog book: the catalog of every indexed book, built from
// the catalog source work file into the index as a small book of its own.
//
// Two passes over the source: the first collects its vocabulary (catread),
// which is then numbered and written as the catalog's word lists (catvhfl);
// the second codes every record as a line of the catalog text (cattext),
// which appends the catalog blocks to the index and completes the header:
//   header 128 ..        one-byte-code table, vocabulary root
//   header `chunks` ..   chunk, topic and document-number tables
//   blocks bkiblks + 1 ..  vocabulary data blocks, text blocks, table blocks
#include "catalog/catalog_book.h"

#include <cstring>

#include "catalog/catalog_source.h"
#include "catalog/catalog_state.h"
#include "catalog/catalog_tables.h"
#include "catalog/catalog_text.h"
#include "catalog/catalog_vocabulary.h"
#include "core/error_exit.h"
#include "indexfile/block_output.h"
#include "indexfile/index_file.h"

void exjcat(const std::string& catbook_file, IndexFile& bki) {
    CatalogBuild st(bki);
    st.BKS_SRC = catbook_file;
    cat_tables(st);
    if (!catfopen(st, catbook_file)) SC_error(err::CatalogOpen, "EXJCAT");

    st.vocab_chunks.push_back(bksgstor("EXJCAT", kStringChunk));
    st.vocab = st.vocab_st = st.vocab_chunks.back().get();
    cat_resize(st.cat_vhfl, kVhflMax, err::CatalogClearedMemory, "EXJCAT");
    cat_resize(st.wordcnt, kVhflMax, err::CatalogClearedMemory, "EXJCAT");
    static const uint8_t fixed[3][3] = {{kJoin, 0, 0}, {kJoin, kPeriod, 0}, {kJoin, kComma, 0}};
    for (const uint8_t* f : fixed) {
        const size_t len = std::strlen(reinterpret_cast<const char*>(f));
        std::memcpy(st.vocab, f, len + 1);
        st.cat_vhfl[st.cat_wrds] = st.vocab;
        st.wordcnt[st.cat_wrds] = 0;
        st.vocab += len + 1;
        ++st.cat_wrds;
    }
    st.newwords = st.cat_wrds;

    catread(st);
    st.SOURCE.reset();
    catvhfl(st);
    cattext(st);
}
