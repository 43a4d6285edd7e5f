// KVTBKEXT — a book's word forms as the index holds them (word_forms.h).
#include "sentences/word_forms.h"

#include "booklib/code_pages.h"

bool ignored_word(const uint8_t* word) {
    const unsigned len = word[0];
    if (len == 0) return true;
    const uint8_t first = SCchar500[word[1]];
    if (first & (SC_CLASS_LETTER | SC_CLASS_DIGIT)) {
        for (unsigned k = 2; k <= len; ++k) {
            if (SCchar500[word[k]] & SC_CLASS_OTHER) return true;
        }
        return false;
    }
    if (first & SC_CLASS_OTHER) {
        if (len > 3) return true;
        for (unsigned k = 1; k <= len; ++k) {
            if (word[k] == 0xFF) return true;
        }
        return false;
    }
    return true;  // a blank or a zero byte first
}

void mark_351(uint8_t* chars, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (SC351to500[chars[i]] != chars[i]) chars[i] = 0xFF;
    }
}
