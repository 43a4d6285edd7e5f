// The query parser (see query.h): a lexer of words, phrases, parentheses
// and operators, and a recursive descent over the grammar, its depth
// bounded so that no text can exhaust the stack.
#include "search/query.h"

namespace search {

namespace {

enum class Token { End, Open, Close, Phrase, Word, Or, And, Not };

// Only these four bytes part terms; any other byte, including each byte of a multi-byte character,
// stays part of a word.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A "-" is not listed, so "well-known" stays one word; the minus means NOT only where a token
// starts.
bool ends_word(char c) {
    return blank(c) || c == '(' || c == ')' || c == '"';
}

// Each "(" and each NOT adds one level. 64 nested parentheses reach query(64) and pass; one more
// makes query(65) throw.
constexpr int kMaxDepth = 64;

class Parser {
   public:
    // Reads the first token at once, since the grammar methods expect token_ to be loaded;
    // construction can therefore already throw QueryError.
    explicit Parser(std::string_view text) : text_(text) { next(); }

    QueryNode query(int depth);
    bool at_end() const { return token_ == Token::End; }
    size_t where() const { return start_; }

   private:
    void next();
    QueryNode either(int depth);
    QueryNode unary(int depth);
    QueryNode primary(int depth);
    bool starts_term() const {
        return token_ == Token::Open || token_ == Token::Phrase || token_ == Token::Word ||
               token_ == Token::Not;
    }
    // Each word of a phrase counts, and so do words under NOT. It must run before next(), while
    // start_ still points at the term to report.
    void count_word(size_t n) {
        words_ += n;
        if (words_ > kMaxQueryWords)
            throw QueryError("more than " + std::to_string(kMaxQueryWords) + " words", start_);
    }

    // A view, not a copy: the caller's text must outlive the parser. Words are copied out into
    // value_.
    std::string_view text_;
    // The first byte after the current token.
    size_t at_ = 0;
    Token token_ = Token::End;
    size_t start_ = 0;                // where the current token starts
    std::vector<std::string> value_;  // its words
    size_t words_ = 0;
};

void Parser::next() {
    while (at_ < text_.size() && blank(text_[at_])) ++at_;
    start_ = at_;
    value_.clear();
    if (at_ == text_.size()) {
        token_ = Token::End;
        return;
    }
    const char c = text_[at_];
    if (c == '(' || c == ')') {
        ++at_;
        token_ = c == '(' ? Token::Open : Token::Close;
        return;
    }
    if (c == '"') {
        const size_t close = text_.find('"', at_ + 1);
        // There is no escape for a quote inside a phrase; parentheses, "-" and OR between the
        // quotes are plain text.
        if (close == std::string_view::npos) throw QueryError("a phrase has no closing \"", at_);
        for (size_t i = at_ + 1; i < close;) {
            while (i < close && blank(text_[i])) ++i;
            size_t j = i;
            while (j < close && !blank(text_[j])) ++j;
            // Blanks before the closing quote leave an empty piece, which must not become a word.
            if (j > i) value_.emplace_back(text_.substr(i, j - i));
            i = j;
        }
        if (value_.empty()) throw QueryError("an empty phrase", at_);
        at_ = close + 1;
        token_ = Token::Phrase;
        return;
    }
    if (c == '-') {
        // "-(" and "-\"" pass, and so does "--a", which gives two Not tokens.
        if (at_ + 1 == text_.size() || blank(text_[at_ + 1]) || text_[at_ + 1] == ')')
            throw QueryError("a \"-\" stands right before the term it leaves out", at_);
        ++at_;
        token_ = Token::Not;
        return;
    }
    // The byte at at_ cannot end a word here, so at least one byte is taken and the lexer always
    // moves on.
    size_t j = at_;
    while (j < text_.size() && !ends_word(text_[j])) ++j;
    const std::string_view w = text_.substr(at_, j - at_);
    at_ = j;
    // Operators must be in capitals and stand alone: "or" is a word, and "OR" in quotes is a
    // phrase.
    token_ = w == "OR" ? Token::Or : w == "AND" ? Token::And : w == "NOT" ? Token::Not : Token::Word;
    if (token_ == Token::Word) value_.emplace_back(w);
}

// OR binds loosest: a b OR c becomes (OR (AND a b) c). A lone operand is returned without an Or
// node around it.
QueryNode Parser::query(int depth) {
    if (depth > kMaxDepth) throw QueryError("terms nested too deeply", start_);
    QueryNode first = either(depth);
    if (token_ != Token::Or) return first;
    QueryNode node;
    node.kind = NodeKind::Or;
    node.children.push_back(std::move(first));
    while (token_ == Token::Or) {
        next();
        // Checked before either() so that "a OR" is reported as a fault of OR, not as a missing
        // word.
        if (!starts_term()) throw QueryError("OR needs a term on either side", start_);
        node.children.push_back(either(depth));
    }
    return node;
}

// Terms side by side are joined just as with AND, so a b and a AND b give the same tree.
QueryNode Parser::either(int depth) {
    if (!starts_term()) {
        if (token_ == Token::End) throw QueryError("no word to search for", start_);
        if (token_ == Token::Close) throw QueryError("a \")\" without its \"(\"", start_);
        throw QueryError(token_ == Token::Or ? "OR needs a term on either side"
                                             : "AND needs a term on either side",
                         start_);
    }
    QueryNode first = unary(depth);
    QueryNode node;
    node.kind = NodeKind::And;
    node.children.push_back(std::move(first));
    for (;;) {
        if (token_ == Token::And) {
            next();
            if (!starts_term()) throw QueryError("AND needs a term on either side", start_);
        } else if (!starts_term()) {
            // Or, Close or End stops the list and is left for the caller to judge.
            break;
        }
        node.children.push_back(unary(depth));
    }
    // Moving spares a copy of the subtree and keeps And nodes to two children or more.
    if (node.children.size() == 1) return std::move(node.children.front());
    return node;
}

QueryNode Parser::unary(int depth) {
    if (token_ != Token::Not) return primary(depth);
    // A chain such as "---a" recurses here without passing through query(), so it needs its own
    // depth check.
    if (depth > kMaxDepth) throw QueryError("terms nested too deeply", start_);
    next();
    if (!starts_term()) throw QueryError("NOT needs a term after it", start_);
    QueryNode node;
    node.kind = NodeKind::Not;
    // NOT takes only the next term: -a b is (AND (NOT a) b). Double negation is kept as two nested
    // nodes.
    node.children.push_back(unary(depth + 1));
    return node;
}

QueryNode Parser::primary(int depth) {
    QueryNode node;
    switch (token_) {
        case Token::Open: {
            // Kept because next() moves start_; errors then point at the opening parenthesis.
            const size_t open = start_;
            next();
            if (token_ == Token::Close) throw QueryError("empty parentheses", open);
            node = query(depth + 1);
            if (token_ != Token::Close) throw QueryError("a \"(\" without its \")\"", open);
            next();
            return node;
        }
        case Token::Phrase:
        case Token::Word:
            count_word(value_.size());
            // A quoted single word becomes a Word node, the same as without quotes.
            node.kind = value_.size() == 1 ? NodeKind::Word : NodeKind::Phrase;
            // The words must be moved out before next(), which clears value_.
            node.words = std::move(value_);
            next();
            return node;
        default:
            throw QueryError("a term was expected", start_);
    }
}

// True when a sentence can match the node for what it holds, not only for
// what it lacks.
bool finds_something(const QueryNode& n) {
    switch (n.kind) {
        case NodeKind::Word:
        case NodeKind::Phrase:
            return true;
        // What lies beneath is not looked at, so "--a" finds nothing by this rule either.
        case NodeKind::Not:
            return false;
        case NodeKind::And:
            // One finding term is enough, as it narrows the sentences for the rest: "a -b" passes.
            for (const QueryNode& c : n.children)
                if (finds_something(c)) return true;
            return false;
        case NodeKind::Or:
            // Every branch must find something: in "a OR -b" the second would match sentences
            // merely for lacking b.
            for (const QueryNode& c : n.children)
                if (!finds_something(c)) return false;
            return true;
    }
    return false;
}

}  // namespace

QueryNode parse_query(std::string_view text) {
    if (text.size() > kMaxQueryLength)
        throw QueryError("a query of more than " + std::to_string(kMaxQueryLength) + " bytes",
                         kMaxQueryLength);
    Parser p(text);
    QueryNode root = p.query(0);
    // query() stops only at Close or End, so a token left over here is a stray ")".
    if (!p.at_end()) throw QueryError("a \")\" without its \"(\"", p.where());
    if (!finds_something(root))
        throw QueryError(
            "every term is left out: a query needs a word or phrase that sentences must hold", 0);
    return root;
}

// Writes the tree in prefix form: a "b c" OR -d gives (OR (AND a "b c") (NOT d)). A Word node must
// hold a word, as the parser ensures.
std::string describe(const QueryNode& n) {
    switch (n.kind) {
        case NodeKind::Word:
            return n.words.front();
        case NodeKind::Phrase: {
            std::string s = "\"";
            for (size_t i = 0; i < n.words.size(); ++i) s += (i ? " " : "") + n.words[i];
            return s + "\"";
        }
        default:
            break;
    }
    std::string s = n.kind == NodeKind::And ? "(AND" : n.kind == NodeKind::Or ? "(OR" : "(NOT";
    for (const QueryNode& c : n.children) s += " " + describe(c);
    return s + ")";
}

}  // namespace search
