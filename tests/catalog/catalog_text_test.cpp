// KVTCTTXT — the catalog book text, its tables and their placement, read
// back through an independent reader of the catalog book.
#include <gtest/gtest.h>

#include "catalog/catalog_book.h"
#include "catalog_fixture.h"
#include "core/switches.h"
#include "support/test_support.h"

namespace {

using namespace cattest;

class CatalogText : public testing::Test {
  protected:
    void SetUp() override { testsupport::reset_run_state(); }
    void TearDown() override { testsupport::reset_run_state(); }
};

TEST_F(CatalogText, SmallShelfReadsBackLineByLine) {
    TestIndex ix;
    Source src;
    src.index_records();
    src.book("SC34-2233-01", "The Book, and more.", "BOOKONE");
    src.book("GG24-0001", "Version 3.14 (draft)", "BOOKTWO");
    src.write(ix.source_path);
    exjcat(ix.source_path, ix.bki);
    Catalog c = read_catalog(ix.file_bytes());
    check_catalog(c, src, 5);
}

}  // namespace
