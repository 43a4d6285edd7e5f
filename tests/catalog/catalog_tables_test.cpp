// The character tables of the catalog builder, against the code
// page 500 tables of the book access library.
#include <gtest/gtest.h>

#include <set>

#include "booklib/code_pages.h"
#include "catalog/catalog_state.h"
#include "catalog/catalog_tables.h"
#include "indexfile/index_file.h"

namespace {

TEST(CatalogTables, ClassesCasesAndInputFilter) {
    const std::set<int> separators = {0x04, 0x24, 0x25, 0x40, 0x4B, 0x4D, 0x4F, 0x5D, 0x5E, 0x6B,
                                      0x6F, 0x7A, 0x7D, 0x7F, 0x9D, 0xAA, 0xAB, 0xC0, 0xD0};
    IndexFile bki;
    CatalogBuild st(bki);
    cat_tables(st);
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        int cls = 0;
        if (SCchar500[b] == SC_CLASS_LETTER) cls = 2;
        if (SCchar500[b] == SC_CLASS_DIGIT) cls = 4;
        if (separators.count(b)) cls = 16;
        EXPECT_EQ(chartype[b], cls);
        EXPECT_EQ(lowercase[b], b == 0x04 ? 0x10 : SCxlow500[b]);
        EXPECT_EQ(upcase[b], b == 0x04 ? 0x10 : SCxup500[b]);
        EXPECT_EQ(tr_table[b], b >= 1 && b <= 3 ? 0xFF : b == 0x04 ? 0x10 : b);
        // Whatever passes the filter and has a small-letter form other than
        // itself comes back from it through upcase: the catalog vocabulary
        // can write every case variant.
        const uint8_t in = tr_table[b];
        if (lowercase[in] != in) {
            EXPECT_EQ(upcase[lowercase[in]], in);
        }

        EXPECT_EQ(st.alpha[b], cls == 2 ? 2 : 0);
        EXPECT_EQ(st.alphanum[b], cls == 2 || cls == 4 ? cls : 0);
        EXPECT_EQ(st.digit[b], cls == 4 ? 4 : 0);
        EXPECT_EQ(st.upper[b], b != 0 && upcase[b] == b ? 8 : 0);
    }
    EXPECT_EQ(st.tr, tr_table);
    // The ordinal indicators and the micro sign are no letters.
    for (int b : {0x9A, 0x9B, 0xA0}) EXPECT_EQ(chartype[b], 0);
}

}  // namespace
