// KVTBKIND — the catalog book.
//
// Not in place yet: the entry point ends the run as an internal error that
// names it, so that a build never pretends to have written the catalog.
#include "catalog/catalog_book.h"

#include "core/error_exit.h"
#include "indexfile/index_file.h"

void exjcat(const std::string&, IndexFile&) {
    SC_error(err::IndexPhaseMissing, "exjcat");
}
