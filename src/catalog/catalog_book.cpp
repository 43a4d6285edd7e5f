// KVTBKIND — the catalog book: the catalog of every indexed book, built from
// the catalog source work file into the index as a small book of its own.
//
// Two passes over the source: the first collects its vocabulary (catread),
// which is then numbered and written as the catalog's word lists (catvhfl);
// the second codes every record as a line of the catalog text (cattext),
// which appends the catalog blocks to the index and completes the header:
//   header 128 ..        one-byte-code table, vocabulary root
//   header `chunks` ..   chunk, topic and document-number tables
//   blocks bkiblks + 1 ..  vocabulary data blocks (and index blocks when the
//                          root cannot lead to them all), text blocks, table
//                          blocks
#include "catalog/catalog_book.h"

#include "catalog/catalog_source.h"
#include "catalog/catalog_state.h"
#include "catalog/catalog_tables.h"
#include "catalog/catalog_text.h"
#include "catalog/catalog_vocabulary.h"
#include "core/error_exit.h"
#include "indexfile/index_file.h"

void exjcat(const std::string& catbook_file, IndexFile& bki) {
    CatalogBuild st(bki);
    st.BKS_SRC = catbook_file;
    cat_tables(st);
    if (!catfopen(st, catbook_file)) SC_error(err::CatalogOpen, "EXJCAT");

    cat_vocabulary_start(st);
    catread(st);
    st.SOURCE.reset();
    catvhfl(st);
    cattext(st);
}
