// tvl_expr: a recursive-descent evaluator over texts.
//
//   expr    := and { OR and }
//   and     := not { AND not }
//   not     := NOT not | compare
//   compare := sum [ ( = | <> | < | > | <= | >= ) sum ]
//   sum     := product { ( + | - ) product }
//   product := unary { ( * | / ) unary }
//   unary   := - unary | primary
//   primary := number | 'text' | "text" | Vn | $n | VALUE(setting) | ERROR-CODE | ( expr )
//
// Every value is a text; a text of an optional sign and digits is a number. Arithmetic is
// on 32-bit integers (division truncates toward zero); + of two texts that are not both
// numbers joins them.
#include "talvane/tvl_expr.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "talvane/tvl.h"

namespace {

// Parsing and evaluation happen in one pass: no tree is built, and the functions for the grammar's
// rules call the next tighter rule, with primary going back to expr for parentheses. They share
// one Parser, whose cursor moves over the consumed text. A failure travels as the Parser's error
// plus a placeholder text, so callers test failed() before they compute with an operand. Values
// pass between levels as std::string and become long long just for arithmetic and numeric
// comparison. tvl_evaluate starts the chain and rejects leftover text.
constexpr long long EXPR_MIN = -2147483648LL;
constexpr long long EXPR_MAX = 2147483647LL;
constexpr int EXPR_DEPTH_MAX = 64;  // nesting of parentheses and NOT

struct Parser {
    const char* p;
    int16_t error = TVL_OK;
    // Counts open parentheses, NOTs and unary minuses together, because all three recurse. Level
    // 64 is accepted and level 65 is a syntax error, which bounds the stack.
    int depth = 0;
};

bool failed(Parser& ps) { return ps.error != TVL_OK; }

// The first code wins. In "(1/0" the division fails first, and the missing parenthesis noticed
// while unwinding must not turn that into a syntax error.
void fail(Parser& ps, int16_t code) {
    if (ps.error == TVL_OK) ps.error = code;
}

void skip(Parser& ps) {
    ps.p = tvl_skip_blanks(ps.p);
}

// Is the word at p exactly `word` (any case), not followed by another word character?
bool at_word(const char* p, const char* word) {
    size_t n = strlen(word);
    if (strncasecmp(p, word, n) != 0) return false;
    char next = p[n];
    // The hyphen counts as a word character because names such as ERROR-CODE contain it; "ORDER"
    // is likewise not taken for OR.
    return !(isalnum(static_cast<unsigned char>(next)) || next == '_' || next == '-');
}

// Number test of a value: 0 not a number, 1 a number in *out, 2 a number out of range.
int as_number(const std::string& s, long long* out) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    // An empty text or a lone sign is not a number.
    if (i == s.size()) return 0;
    long long v = 0;
    bool big = false;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        if (!big) v = v * 10 + (s[i] - '0');
        // Accumulation stops once v passes 2147483648, so a long run of digits cannot overflow
        // long long. The scan itself goes on, since a later non-digit still makes the text no
        // number. The limit is one above EXPR_MAX so that -2147483648 gets through.
        if (v > EXPR_MAX + 1) big = true;
    }
    if (neg) v = -v;
    if (big || v < EXPR_MIN || v > EXPR_MAX) return 2;
    *out = v;
    return 1;
}

bool numbers(Parser& ps, const std::string& a, const std::string& b, long long* x, long long* y) {
    int na = as_number(a, x), nb = as_number(b, y);
    // A number out of range is an error here; it must not fall back to being joined or compared as
    // text. The callers may use x and y only when the result is true.
    if (na == 2 || nb == 2) fail(ps, TVL_EXEC_FAILED);
    return na == 1 && nb == 1;
}

// Range check for results computed in 64 bits, where the product of two 32-bit operands always
// fits: 65536 * 65536 gives 4294967296 and is refused here.
std::string number_text(Parser& ps, long long v) {
    if (v < EXPR_MIN || v > EXPR_MAX) {
        fail(ps, TVL_EXEC_FAILED);
        return "0";
    }
    return std::to_string(v);
}

// The test is on the text itself, so any text other than the empty one and "0" is true, words
// included.
bool truth(const std::string& v) { return !(v.empty() || v == "0"); }

void keep(Parser& ps, std::string* value) {
    if (value->size() > TVL_VALUE_MAX) {
        fail(ps, TVL_EXEC_FAILED);
        value->clear();
    }
}

std::string expr(Parser& ps);

std::string primary(Parser& ps) {
    skip(ps);
    const char* p = ps.p;
    if (*p == '(') {
        if (++ps.depth > EXPR_DEPTH_MAX) {
            fail(ps, TVL_BAD_SYNTAX);
            return "";
        }
        ++ps.p;
        std::string v = expr(ps);
        skip(ps);
        if (*ps.p != ')') {
            fail(ps, TVL_BAD_SYNTAX);
            return "";
        }
        ++ps.p;
        --ps.depth;
        return v;
    }
    if (*p == '\'' || *p == '"') {
        char quote = *p++;
        std::string text;
        for (;;) {
            if (!*p) {
                fail(ps, TVL_BAD_SYNTAX);
                return "";
            }
            // The pair must be tested before the single quote, or its first half would end the
            // text: 'it''s' yields it's.
            if (*p == quote && p[1] == quote) {
                text.push_back(quote);
                p += 2;
            } else if (*p == quote) {
                ++p;
                break;
            } else {
                text.push_back(*p++);
            }
        }
        ps.p = p;
        // Expansion comes after the closing quote is found, so a quote inside a variable's value
        // cannot end the literal. It can lengthen the text, hence the size check that follows.
        std::string v = tvl_expand_dollars(text);
        keep(ps, &v);
        return v;
    }
    if (isdigit(static_cast<unsigned char>(*p))) {
        std::string digits;
        while (isdigit(static_cast<unsigned char>(*p))) digits.push_back(*p++);
        if (isalpha(static_cast<unsigned char>(*p))) {
            fail(ps, TVL_BAD_SYNTAX);
            return "";
        }
        ps.p = p;
        long long v;
        // The text holds digits alone, so a result other than 1 means out of range. 007 becomes 7.
        if (as_number(digits, &v) != 1) fail(ps, TVL_EXEC_FAILED);
        else digits = std::to_string(v);  // leading zeros go
        return digits;
    }
    // All the digits belong to the number here: $12 is variable 12, while inside a quoted text $12
    // is variable 1 followed by a 2.
    if ((*p == 'V' || *p == 'v' || *p == '$') && isdigit(static_cast<unsigned char>(p[1]))) {
        ++p;
        long number = 0;
        while (isdigit(static_cast<unsigned char>(*p))) {
            number = number * 10 + (*p++ - '0');
            // Clamping in the loop keeps number from overflowing, however many digits follow.
            if (number > 100000) number = 100000;
        }
        if (isalpha(static_cast<unsigned char>(*p)) || *p == '_') {
            fail(ps, TVL_BAD_SYNTAX);
            return "";
        }
        ps.p = p;
        std::string v;
        if (!tvl_get_variable(static_cast<int>(number), &v)) fail(ps, TVL_EXEC_FAILED);
        return v;
    }
    if (at_word(p, "ERROR-CODE")) {
        ps.p = p + strlen("ERROR-CODE");
        return std::to_string(tvl_error_code());
    }
    if (at_word(p, "VALUE")) {
        ps.p = p + 5;
        skip(ps);
        if (*ps.p != '(') {
            fail(ps, TVL_BAD_SYNTAX);
            return "";
        }
        ++ps.p;
        skip(ps);
        std::string name;
        while (isalnum(static_cast<unsigned char>(*ps.p)) || *ps.p == '-' || *ps.p == '_')
            name.push_back(*ps.p++);
        skip(ps);
        if (name.empty() || *ps.p != ')') {
            fail(ps, TVL_BAD_SYNTAX);
            return "";
        }
        ++ps.p;
        std::string v;
        if (!tvl_get_setting(name.c_str(), &v)) fail(ps, TVL_EXEC_FAILED);
        return v;
    }
    fail(ps, TVL_BAD_SYNTAX);
    return "";
}

std::string unary(Parser& ps) {
    skip(ps);
    if (*ps.p == '-') {
        if (++ps.depth > EXPR_DEPTH_MAX) {
            fail(ps, TVL_BAD_SYNTAX);
            return "";
        }
        ++ps.p;
        // Recursing into unary lets signs nest: --5 gives -5, then 5.
        std::string v = unary(ps);
        --ps.depth;
        if (failed(ps)) return "";
        long long n;
        int kind = as_number(v, &n);
        if (kind != 1) {
            fail(ps, TVL_EXEC_FAILED);
            return "";
        }
        // Negating -2147483648 fits in long long, and number_text then refuses the result.
        return number_text(ps, -n);
    }
    return primary(ps);
}

std::string product(Parser& ps) {
    std::string left = unary(ps);
    for (;;) {
        if (failed(ps)) return "";
        skip(ps);
        char op = *ps.p;
        // Looping with the result in left makes operators of equal rank group from the left: 20 /
        // 5 * 2 is 4 * 2, so 8.
        if (op != '*' && op != '/') return left;
        ++ps.p;
        std::string right = unary(ps);
        if (failed(ps)) return "";
        long long a, b;
        if (!numbers(ps, left, right, &a, &b)) {
            fail(ps, TVL_EXEC_FAILED);
            return "";
        }
        if (op == '/' && b == 0) {
            fail(ps, TVL_EXEC_FAILED);
            return "";
        }
        left = number_text(ps, op == '*' ? a * b : a / b);
    }
}

std::string sum(Parser& ps) {
    std::string left = product(ps);
    for (;;) {
        if (failed(ps)) return "";
        skip(ps);
        char op = *ps.p;
        if (op != '+' && op != '-') return left;
        ++ps.p;
        std::string right = product(ps);
        if (failed(ps)) return "";
        long long a, b;
        // The choice is made anew at each operator, from the values so far: 1 + 2 + 'A' gives 3A,
        // but 'A' + 1 + 2 gives A12. Minus has no text form and fails.
        if (numbers(ps, left, right, &a, &b)) {
            left = number_text(ps, op == '+' ? a + b : a - b);
        } else if (op == '+' && !failed(ps)) {
            left += right;
            keep(ps, &left);
        } else {
            fail(ps, TVL_EXEC_FAILED);
            return "";
        }
    }
}

std::string compare(Parser& ps) {
    std::string left = sum(ps);
    if (failed(ps)) return "";
    skip(ps);
    const char* p = ps.p;
    int op;  // 0 =, 1 <>, 2 <, 3 >, 4 <=, 5 >=
    // Two-character operators are tried first, otherwise <= would be read as < with a stray =
    // after it. One comparison is taken per call, so 1 < 2 < 3 leaves text over and ends as a
    // syntax error.
    if (p[0] == '<' && p[1] == '>') op = 1, ps.p += 2;
    else if (p[0] == '<' && p[1] == '=') op = 4, ps.p += 2;
    else if (p[0] == '>' && p[1] == '=') op = 5, ps.p += 2;
    else if (p[0] == '=') op = 0, ps.p += 1;
    else if (p[0] == '<') op = 2, ps.p += 1;
    else if (p[0] == '>') op = 3, ps.p += 1;
    else return left;
    std::string right = sum(ps);
    if (failed(ps)) return "";
    long long a, b;
    int c;
    // Two numbers compare by value, so 10 is greater than 9; if either side is no number, the
    // texts are compared character by character, with case significant.
    if (numbers(ps, left, right, &a, &b)) c = a < b ? -1 : (a > b ? 1 : 0);
    else c = left.compare(right) < 0 ? -1 : (left.compare(right) > 0 ? 1 : 0);
    if (failed(ps)) return "";
    bool r = false;
    switch (op) {
        case 0: r = c == 0; break;
        case 1: r = c != 0; break;
        case 2: r = c < 0; break;
        case 3: r = c > 0; break;
        case 4: r = c <= 0; break;
        default: r = c >= 0; break;
    }
    return r ? "1" : "0";
}

// NOT takes a whole comparison as its operand: NOT 1 = 2 negates the 0 from 1 = 2 and gives 1.
std::string negation(Parser& ps) {
    skip(ps);
    if (at_word(ps.p, "NOT")) {
        if (++ps.depth > EXPR_DEPTH_MAX) {
            fail(ps, TVL_BAD_SYNTAX);
            return "";
        }
        ps.p += 3;
        std::string v = negation(ps);
        --ps.depth;
        if (failed(ps)) return "";
        return truth(v) ? "0" : "1";
    }
    return compare(ps);
}

// A chain of AND (or OR) over operands parsed by `next`; yields 1 or 0.
std::string logical(Parser& ps, const char* word, std::string (*next)(Parser&)) {
    bool is_and = word[0] == 'A';
    std::string left = next(ps);
    for (;;) {
        if (failed(ps)) return "";
        skip(ps);
        // A lone operand passes through unchanged, which lets an expression without AND or OR
        // yield any text and not just 1 or 0.
        if (!at_word(ps.p, word)) return left;
        ps.p += strlen(word);
        std::string right = next(ps);
        if (failed(ps)) return "";
        // Both operands have been evaluated by now, so there is no short circuit: 0 AND 1/0 fails
        // with the division's error.
        bool r = is_and ? truth(left) && truth(right) : truth(left) || truth(right);
        left = r ? "1" : "0";
    }
}

std::string conjunction(Parser& ps) { return logical(ps, "AND", negation); }

std::string expr(Parser& ps) { return logical(ps, "OR", conjunction); }

}  // namespace

int16_t tvl_evaluate(const char* text, std::string* value) {
    Parser ps{text};
    std::string v = expr(ps);
    skip(ps);
    if (!failed(ps) && *ps.p) fail(ps, TVL_BAD_SYNTAX);  // something left over
    // On failure the caller's *value is left untouched.
    if (failed(ps)) return ps.error;
    *value = v;
    return TVL_OK;
}
