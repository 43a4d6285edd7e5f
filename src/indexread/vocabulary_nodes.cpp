// Decoding the nodes and records of a vocabulary tree (layout in
// vocabulary_nodes.h).
#include "indexread/vocabulary_nodes.h"

#include "core/byte_order.h"
#include "indexread/code_page_500.h"

namespace indexread {

// Checks only that the length field itself fits; the caller must still check that value bytes
// follow it. The bytes F1 05 give (F1 - F0) * 256 + 5 = 261 with size 2. On false, value and size
// are left unset.
bool short_length(const uint8_t* p, size_t end, size_t pos, size_t& value, size_t& size) {
    if (pos >= end) return false;
    if (p[pos] < 0xF0) {
        value = p[pos];
        size = 1;
        return true;
    }
    if (end - pos < 2) return false;
    value = (size_t{p[pos]} - 0xF0) * 256 + p[pos + 1];
    size = 2;
    return true;
}

bool decode_index_node(const uint8_t* node, size_t used, int width, std::vector<NodeEntry>& out,
                       size_t& bad_at) {
    // Records start after the 4-byte node header, which used counts as well.
    for (size_t pos = 4; pos < used;) {
        const size_t len = node[pos];
        const uint8_t* rec = node + pos + 1;
        const size_t key = static_cast<size_t>(width) + 1;
        // The order of the tests matters: the first keeps the record inside the node, the second
        // makes sure the text length byte exists before the third reads it. The parts must fill
        // the record exactly: with 3-byte numbers and a 5-character text, len must be 4 + 5 + 2 =
        // 11.
        if (len > used - pos - 1 || len < key + 2 || rec[width] + key + 2 != len) {
            bad_at = pos;
            return false;
        }
        NodeEntry e;
        e.number = width == 3 ? SCxGET3(rec) : SCxGETI(rec);
        e.text.assign(reinterpret_cast<const char*>(rec + key), rec[width]);
        e.child = SCxGETI(rec + len - 2);
        out.push_back(std::move(e));
        pos += 1 + len;
    }
    return true;
}

bool record_key(const uint8_t* rec, size_t len, bool catalog, uint32_t& number, std::string& text) {
    const size_t width = catalog ? 2 : 3;
    // The length is tested first so that the subtraction cannot wrap. Bytes may follow the text,
    // since a record goes on after its key.
    if (len < width + 1 || rec[width] > len - width - 1) return false;
    number = catalog ? SCxGETI(rec) : SCxGET3(rec);
    text.assign(reinterpret_cast<const char*>(rec + width + 1), rec[width]);
    return true;
}

bool decode_level1(const uint8_t* rec, size_t len, bool catalog, std::vector<VocabEntry>& out,
                   std::string& why) {
    const size_t width = catalog ? 2 : 3;
    uint32_t number = 0;
    std::string form;
    if (!record_key(rec, len, catalog, number, form)) {
        why = "malformed key";
        return false;
    }
    // Number of the form that later case variants belong to. If the key is word 40, a case variant
    // becomes 41 with normal 40, and a new form after it becomes 42 with normal 42.
    uint32_t form_number = number;
    out.push_back({number++, form, form_number});
    for (size_t q = width + 1 + rec[width]; q < len;) {
        const uint8_t b = rec[q++];
        // The top two bits choose the kind of entry and the low six give n: 45 hex is vt 1 with n
        // = 5.
        const unsigned vt = b >> 6, n = b & 0x3Fu;
        if (vt == 0 || vt == 2) {
            if (!catalog) {
                why = "a case variant entry in the index vocabulary";
                return false;
            }
            if (n > len - q) {
                why = "a case variant runs past its record";
                return false;
            }
            // Works on a copy of the current form, so case variants do not build on each other.
            // From "ibm", vt 0 with no positions gives "IBM", and vt 2 with the single position 0
            // gives "Ibm".
            std::string v = form;
            for (char& c : v)
                c = static_cast<char>(vt == 0 ? cp500_upper(static_cast<uint8_t>(c))
                                              : cp500_lower(static_cast<uint8_t>(c)));
            for (unsigned i = 0; i < n; ++i) {
                const uint8_t at = rec[q + i];
                if (at >= v.size()) {
                    why = "a case variant names position " + std::to_string(at) + " of a " +
                          std::to_string(v.size()) + "-character word";
                    return false;
                }
                const auto c = static_cast<uint8_t>(v[at]);
                v[at] = static_cast<char>(vt == 0 ? cp500_lower(c) : cp500_upper(c));
            }
            q += n;
            out.push_back({number++, v, form_number});
            continue;
        }
        std::string v = form;
        size_t add = n;
        // Cutting takes a second byte for the number of characters to append, hence the test of q.
        // From "walking", n = 4 and m = 2 with "ed" give "walked"; vt 3 skips the cut and appends
        // n characters.
        if (vt == 1) {
            if (n > v.size() || q >= len) {
                why = "a form variant cuts beyond its word";
                return false;
            }
            v.resize(n);
            add = rec[q++] & 0x3Fu;
        }
        if (add > len - q) {
            why = "a form variant runs past its record";
            return false;
        }
        v.append(reinterpret_cast<const char*>(rec + q), add);
        q += add;
        // The new form replaces the old one, so the next entry cuts, extends or recases this text.
        // form_number must be taken before number is incremented below, so that the form refers to
        // itself.
        form = v;
        form_number = number;
        out.push_back({number++, v, form_number});
    }
    return true;
}

}  // namespace indexread
