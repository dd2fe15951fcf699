// The streaming reader over JSON text; see text_deserializer.h. A hand-written byte scanner:
// positions are computed only when an error needs them, strings are unescaped and UTF-8 checked in
// one pass, generic values are built on explicit stacks rather than by recursion, and nesting is
// bounded by a depth limit.
#include "json/text_deserializer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "common/hex.h"
#include "common/utf8.h"

namespace vok::json {

namespace {

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

Unexpected unexpected_number(const Number& n) {
    switch (n.kind()) {
    case Number::Kind::U64:
        return Unexpected::unsigned_int(n.as_u64());
    case Number::Kind::I64:
        return Unexpected::signed_int(n.as_i64());
    case Number::Kind::F64:
        return Unexpected::floating(n.as_f64_raw());
    }
    return Unexpected::null();
}

} // namespace

// ---- positions ----

Error TextDeserializer::error_at(size_t index, std::string message) const {
    // Line and column are worked out only here, by scanning back from `index` to the previous
    // newline and counting the newlines before it; nothing tracks them while parsing. Line counts
    // from 1 and column is the byte offset from the line's start, counted from 0. For the text
    // "a\nbc" and index 3, start_of_line is 2, so line is 2 and column is 1.
    const char* begin = text_.data();
    size_t start_of_line = 0;
    for (size_t i = index; i > 0; --i) {
        if (begin[i - 1] == '\n') {
            start_of_line = i;
            break;
        }
    }
    size_t line = 1 + static_cast<size_t>(std::count(begin, begin + start_of_line, '\n'));
    return Error(std::move(message), static_cast<uint32_t>(line),
                 static_cast<uint32_t>(index - start_of_line));
}

Error TextDeserializer::error(ErrorCode code) const {
    // Positions the error at the current index, clamped to the text's end.
    return error_at(std::min(index_, text_.size()), std::string(error_code_text(code)));
}

// Positions the error one byte past `error`. It is used when the offending byte was peeked but not
// consumed, so the position lies just past that byte: for "[1 x" with index_ at 'x' (3), the error
// is placed at 4.
Error TextDeserializer::peek_error(ErrorCode code) const {
    return error_at(std::min(index_ + 1, text_.size()), std::string(error_code_text(code)));
}

// An error that already has a position, such as one raised by the scanner, keeps it. One without a
// position, such as a record reader's or a type error, gets the current index.
Error TextDeserializer::fix_position(Error e) const {
    if (e.has_position()) return e;
    Error located = error_at(std::min(index_, text_.size()), e.message());
    return located;
}

Error TextDeserializer::positioned(Error e) {
    return fix_position(std::move(e));
}

// ---- syntax layer ----

int TextDeserializer::parse_whitespace() {
    while (index_ < text_.size()) {
        char c = text_[index_];
        // Only the four JSON whitespace bytes are skipped. The next byte is returned unconsumed as
        // a value from 0 to 255, so no byte can be mistaken for the -1 that marks the end of text.
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
        ++index_;
    }
    return -1;
}

// Checks the rest of a literal whose first byte the caller consumed ("ull" after 'n'). Each byte
// is consumed before it is compared, so "nul!" is positioned just past the '!'.
Status TextDeserializer::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (at_end()) return Err(error(ErrorCode::EofWhileParsingValue));
        char c = text_[index_++];
        if (c != expected) return Err(error(ErrorCode::ExpectedSomeIdent));
    }
    return Ok();
}

// Consumes the ':' after an object key, with any whitespace before it. When the colon is missing,
// the error points at the byte found instead.
Status TextDeserializer::parse_object_colon() {
    int c = parse_whitespace();
    if (c == ':') {
        ++index_;
        return Ok();
    }
    if (c == -1) return Err(peek_error(ErrorCode::EofWhileParsingObject));
    return Err(peek_error(ErrorCode::ExpectedColon));
}

// The colon after a key returned by next_key_into is left in the text and consumed here by
// whatever read comes next, so every read entry point calls this first. `end` clears the flag when
// a key's value is never read.
Status TextDeserializer::prepare_value() {
    if (!pending_colon_) return Ok();
    pending_colon_ = false;
    return parse_object_colon();
}

Result<uint16_t, Error> TextDeserializer::decode_hex_escape() {
    // With fewer than four bytes left, the index is moved to the end so the error reports an
    // unterminated string there.
    if (text_.size() - index_ < 4) {
        index_ = text_.size();
        return Err(error(ErrorCode::EofWhileParsingString));
    }
    uint16_t v = 0;
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        int h = hex_value(text_[index_ + static_cast<size_t>(i)]);
        if (h < 0) ok = false;
        // A bad digit gives h = -1, which is masked here. All four bytes are still consumed and
        // the error is raised after the loop, so it is positioned after the whole escape. For
        // example, "00e9" gives 0x00E9.
        v = static_cast<uint16_t>((v << 4) | (h & 0xF));
    }
    index_ += 4;
    if (!ok) return Err(error(ErrorCode::InvalidEscape));
    return v;
}

Status TextDeserializer::parse_escape(std::string& out, bool validate) {
    if (at_end()) return Err(error(ErrorCode::EofWhileParsingString));
    char c = text_[index_++];
    switch (c) {
    case '"':
        out += '"';
        return Ok();
    case '\\':
        out += '\\';
        return Ok();
    case '/':
        out += '/';
        return Ok();
    case 'b':
        out += '\b';
        return Ok();
    case 'f':
        out += '\f';
        return Ok();
    case 'n':
        out += '\n';
        return Ok();
    case 'r':
        out += '\r';
        return Ok();
    case 't':
        out += '\t';
        return Ok();
    case 'u':
        break;
    default:
        return Err(error(ErrorCode::InvalidEscape));
    }
    VOK_ASSIGN(uint16_t n, decode_hex_escape());
    if (!validate) {
        // Skipping a value: the escape only has to be well formed.
        return Ok();
    }
    // A trailing surrogate (DC00 to DFFF) cannot start a pair and is refused at once.
    if (n >= 0xDC00 && n <= 0xDFFF) return Err(error(ErrorCode::LoneLeadingSurrogateInHexEscape));
    // A code unit outside the surrogate range is a code point as it stands and is appended as one
    // to three UTF-8 bytes.
    if (n < 0xD800 || n > 0xDBFF) {
        append_utf8(out, n);
        return Ok();
    }
    // A leading surrogate must be followed by an escaped trailing one.
    for (char expected : {'\\', 'u'}) {
        if (at_end()) return Err(error(ErrorCode::EofWhileParsingString));
        char next = text_[index_++];
        if (next != expected) return Err(error(ErrorCode::UnexpectedEndOfHexEscape));
    }
    VOK_ASSIGN(uint16_t n2, decode_hex_escape());
    if (n2 < 0xDC00 || n2 > 0xDFFF) return Err(error(ErrorCode::LoneLeadingSurrogateInHexEscape));
    uint32_t cp = ((static_cast<uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000u;
    append_utf8(out, cp);
    return Ok();
}

Result<std::string, Error> TextDeserializer::parse_str() {
    std::string out;
    VOK_TRY(parse_str_into(out));
    return out;
}

// Appends to `out` rather than replacing it, so a caller reusing a buffer clears it first, as
// next_key_into does. Each plain run is copied with one append; an escape ends the run, and the
// loop starts a new run after it.
Status TextDeserializer::parse_str_into(std::string& out) {
    const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
    const size_t size = text_.size();
    while (true) {
        size_t run_start = index_;
        // Skip eight plain ASCII bytes at a time: no quote, backslash, control or non-ASCII byte.
        while (index_ + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, data + index_, 8);
            constexpr uint64_t kOnes = 0x0101010101010101ull;
            constexpr uint64_t kHigh = 0x8080808080808080ull;
            uint64_t quote = word ^ (kOnes * '"');
            uint64_t backslash = word ^ (kOnes * '\\');
            // The first two terms set a byte's high bit where that byte is a quote or a backslash.
            // The third sets it where a byte is below 0x20 (or a borrow spreads), and `| word`
            // sets it for non-ASCII bytes. Any of these stops the fast path; a false alarm only
            // hands the bytes to the loop below, which judges each one exactly.
            uint64_t special = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                               (word - kOnes * 0x20) | word;
            if (special & kHigh) break;
            index_ += 8;
        }
        while (index_ < size) {
            unsigned char c = data[index_];
            if (c == '"' || c == '\\' || c < 0x20) break;
            if (c < 0x80) {
                ++index_;
                continue;
            }
            // A non-ASCII byte starts a UTF-8 sequence that is checked and skipped as a whole. A
            // length of 0 marks an invalid sequence, which is reported just past its first byte.
            size_t len = utf8_sequence_length(data + index_, data + size);
            if (len == 0) {
                ++index_;
                return Err(error(ErrorCode::InvalidUnicodeCodePoint));
            }
            index_ += len;
        }
        // The run up to the stopping byte is copied before that byte is examined, including when
        // the text ended inside the string.
        out.append(text_.data() + run_start, index_ - run_start);
        if (index_ == size) return Err(error(ErrorCode::EofWhileParsingString));
        unsigned char c = data[index_];
        if (c == '"') {
            ++index_;
            return Ok();
        }
        if (c == '\\') {
            ++index_;
            VOK_TRY(parse_escape(out, true));
            continue;
        }
        // Only a raw byte below 0x20 can reach this point. It is consumed so the error is
        // positioned past it.
        ++index_;
        return Err(error(ErrorCode::ControlCharacterWhileParsingString));
    }
}

// Skips a string without building it. Bytes at or above 0x80 pass unchecked, and escapes are only
// checked for form, decoded into a scratch buffer that is cleared after each one.
Status TextDeserializer::ignore_str() {
    std::string scratch;
    while (true) {
        while (index_ < text_.size()) {
            unsigned char c = static_cast<unsigned char>(text_[index_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++index_;
        }
        if (index_ == text_.size()) return Err(error(ErrorCode::EofWhileParsingString));
        char c = text_[index_];
        if (c == '"') {
            ++index_;
            return Ok();
        }
        if (c == '\\') {
            ++index_;
            VOK_TRY(parse_escape(scratch, false));
            scratch.clear();
            continue;
        }
        return Err(error(ErrorCode::ControlCharacterWhileParsingString));
    }
}

// Reads the digits of an integer (after an optional '-' already consumed) and whatever fraction
// and exponent follow. Integers that fit keep an integer form; everything else becomes a double.
Result<Number, Error> TextDeserializer::parse_integer(bool positive) {
    // For a negative number the '-' was already consumed, so the text later handed to
    // parse_float_text starts one byte earlier to include it.
    const size_t start = positive ? index_ : index_ - 1;
    if (at_end()) return Err(error(ErrorCode::EofWhileParsingValue));
    char c = text_[index_++];
    // A leading zero must stand alone: "01" is refused, with the error pointing past the second
    // digit. "0", "0.5" and "0e3" go on.
    if (c == '0') {
        if (is_digit(peek())) return Err(peek_error(ErrorCode::InvalidNumber));
        return parse_number_tail(positive, 0, false, start);
    }
    if (c < '1' || c > '9') return Err(error(ErrorCode::InvalidNumber));
    uint64_t significand = static_cast<uint64_t>(c - '0');
    bool overflowed = false;
    while (is_digit(peek())) {
        uint64_t digit = static_cast<uint64_t>(text_[index_] - '0');
        // The bound is checked before multiplying, so the significand never wraps:
        // 18446744073709551615 fits, while 18446744073709551616 marks it overflowed. The remaining
        // digits are still consumed, and an overflowed integer is read again from its text as a
        // double.
        if (!overflowed && significand > (UINT64_MAX - digit) / 10) overflowed = true;
        if (!overflowed) significand = significand * 10 + digit;
        ++index_;
    }
    return parse_number_tail(positive, significand, overflowed, start);
}

Result<Number, Error> TextDeserializer::parse_number_tail(bool positive, uint64_t significand,
                                                          bool overflowed, size_t start) {
    // digits_end tells whether a fraction or an exponent followed. The number keeps an integer
    // form only when neither did and nothing overflowed.
    const size_t digits_end = index_;
    int c = peek();
    if (c == '.') {
        ++index_;
        bool any_digit = false;
        while (is_digit(peek()))
            ++index_, any_digit = true;
        // "1." is refused. At the end of the text the error reports end of input rather than a bad
        // number.
        if (!any_digit) {
            if (at_end()) return Err(peek_error(ErrorCode::EofWhileParsingValue));
            return Err(peek_error(ErrorCode::InvalidNumber));
        }
        c = peek();
    }
    if (c == 'e' || c == 'E') {
        ++index_;
        int sign = peek();
        if (sign == '+' || sign == '-') ++index_;
        // An exponent needs at least one digit after its optional sign, so "1e" and "1e+" fail.
        if (at_end()) return Err(error(ErrorCode::EofWhileParsingValue));
        char d = text_[index_++];
        if (!is_digit(static_cast<unsigned char>(d))) return Err(error(ErrorCode::InvalidNumber));
        while (is_digit(peek()))
            ++index_;
    }
    if (index_ == digits_end && !overflowed) {
        if (positive) return Number::from_u64(significand);
        // "-0" has no negative integer form, so it becomes the double -0.0, which the integer
        // readers then refuse as a float.
        if (significand == 0) return Number::from_f64(-0.0);
        // Up to 2^63 the negation fits in int64: 0 - significand wraps in unsigned arithmetic and
        // converts to the negative value, so -9223372036854775808 gives INT64_MIN. Larger
        // magnitudes become doubles.
        if (significand <= uint64_t{1} << 63)
            return Number::from_i64(static_cast<int64_t>(0 - significand));
        return Number::from_f64(-static_cast<double>(significand));
    }
    VOK_ASSIGN(double v, parse_float_text(start));
    return Number::from_f64(v);
}

Result<double, Error> TextDeserializer::parse_float_text(size_t start) {
    const char* first = text_.data() + start;
    const char* last = text_.data() + index_;
    double v = 0;
    // The whole number text, from sign to last exponent digit, is converted. A value that a double
    // cannot hold comes back as result_out_of_range, whether it is too large or too small.
    auto res = std::from_chars(first, last, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow is an error, underflow reads as zero: tell them apart by the decimal exponent
        // of the first significant digit.
        std::string_view s(first, static_cast<size_t>(last - first));
        // The sign is set aside, and the zero returned for an underflow keeps it.
        const bool negative = !s.empty() && s[0] == '-';
        if (negative) s.remove_prefix(1);
        // Exponents are saturated far beyond any double (and far below where adding a digit count
        // to them could overflow): a huge positive one is out of range, a huge negative one zero.
        constexpr long long kFarBeyondAnyDouble = 1000000;
        long long exponent = 0;
        size_t e = s.find_first_of("eE");
        if (e != std::string_view::npos) {
            std::string_view digits = s.substr(e + 1);
            bool exp_negative = !digits.empty() && digits[0] == '-';
            if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
            auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
            // An exponent that does not parse as long long, or that exceeds the bound, is clamped
            // to the bound, so "1e99999999999999999999" still counts as far too large.
            if (parsed.ec != std::errc() || exponent > kFarBeyondAnyDouble)
                exponent = kFarBeyondAnyDouble;
            if (exp_negative) exponent = -exponent;
            s = s.substr(0, e);
        }
        // magnitude places the first significant digit. It is the count of integer digits from the
        // first non-zero one, or, when the integer part is all zeros, minus the count of zeros
        // leading the fraction. "123.4" gives 3, "0.004" gives -2, and a number that is all zeros
        // gives -1000000.
        size_t point = s.find('.');
        std::string_view int_part = s.substr(0, point);
        size_t lead = int_part.find_first_not_of('0');
        long long magnitude;
        if (lead != std::string_view::npos) {
            magnitude = static_cast<long long>(int_part.size() - lead);
        } else {
            std::string_view frac =
                point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
            size_t nz = frac.find_first_not_of('0');
            magnitude =
                nz == std::string_view::npos ? -kFarBeyondAnyDouble : -static_cast<long long>(nz);
        }
        // The sum places the leading digit's decimal exponent. "1e400" gives 1 + 400 > 0, which is
        // out of range; "0.004e-400" gives -2 - 400, which reads as zero.
        if (exponent + magnitude > 0) return Err(error(ErrorCode::NumberOutOfRange));
        return negative ? -0.0 : 0.0;
    }
    // Any other failure, or an infinite result, is reported as out of range.
    if (res.ec != std::errc() || std::isinf(v)) return Err(error(ErrorCode::NumberOutOfRange));
    return v;
}

// Checks number syntax without computing a value, so a skipped number of any size never fails as
// out of range. When the number is negative, the caller has already consumed the '-'.
Status TextDeserializer::ignore_integer() {
    if (at_end()) return Err(error(ErrorCode::InvalidNumber));
    char c = text_[index_++];
    if (c == '0') {
        if (is_digit(peek())) return Err(peek_error(ErrorCode::InvalidNumber));
    } else if (c >= '1' && c <= '9') {
        while (is_digit(peek()))
            ++index_;
    } else {
        return Err(error(ErrorCode::InvalidNumber));
    }
    int next = peek();
    if (next == '.') {
        ++index_;
        bool any_digit = false;
        while (is_digit(peek()))
            ++index_, any_digit = true;
        if (!any_digit) return Err(peek_error(ErrorCode::InvalidNumber));
        next = peek();
    }
    if (next == 'e' || next == 'E') {
        ++index_;
        int sign = peek();
        if (sign == '+' || sign == '-') ++index_;
        // The byte that should have been an exponent digit is consumed, so the error points past
        // it.
        if (at_end() || !is_digit(static_cast<unsigned char>(text_[index_]))) {
            if (!at_end()) ++index_;
            return Err(error(ErrorCode::InvalidNumber));
        }
        while (is_digit(peek()))
            ++index_;
    }
    return Ok();
}

Status TextDeserializer::enter_level() {
    // Each container entered decrements remaining_depth_, and reaching zero refuses the container
    // with the error placed one past its opening bracket. The callers here pair each successful
    // entry with a leave_level.
    if (--remaining_depth_ == 0) return Err(peek_error(ErrorCode::RecursionLimitExceeded));
    return Ok();
}

Status TextDeserializer::end_seq() {
    int c = parse_whitespace();
    if (c == ']') {
        ++index_;
        return Ok();
    }
    // A comma where the close was expected means more elements follow than were read. A ']' right
    // after the comma is reported as a trailing comma, and anything else as trailing characters.
    if (c == ',') {
        ++index_;
        if (parse_whitespace() == ']') return Err(peek_error(ErrorCode::TrailingComma));
        return Err(peek_error(ErrorCode::TrailingCharacters));
    }
    if (c == -1) return Err(peek_error(ErrorCode::EofWhileParsingList));
    return Err(peek_error(ErrorCode::TrailingCharacters));
}

Status TextDeserializer::end_map() {
    int c = parse_whitespace();
    if (c == '}') {
        ++index_;
        return Ok();
    }
    // Closing an object: a comma here is reported as a trailing comma.
    if (c == ',') return Err(peek_error(ErrorCode::TrailingComma));
    if (c == -1) return Err(peek_error(ErrorCode::EofWhileParsingObject));
    return Err(peek_error(ErrorCode::TrailingCharacters));
}

// Builds the error for a value of the wrong kind. A scalar is consumed so that the message can
// quote it, and a syntax error inside it is returned instead. An array or object is named by its
// kind and not consumed. The type error is positioned where the reader then stands.
Error TextDeserializer::peek_invalid_type(std::string_view expecting) {
    int c = parse_whitespace();
    Error err;
    switch (c) {
    case 'n': {
        ++index_;
        auto ident = parse_ident("ull");
        if (!ident.ok()) return std::move(ident).error();
        err = invalid_type(Unexpected::null(), expecting);
        break;
    }
    case 't':
    case 'f': {
        ++index_;
        auto ident = parse_ident(c == 't' ? "rue" : "alse");
        if (!ident.ok()) return std::move(ident).error();
        err = invalid_type(Unexpected::boolean(c == 't'), expecting);
        break;
    }
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
        if (c == '-') ++index_;
        auto n = parse_integer(c != '-');
        if (!n.ok()) return std::move(n).error();
        err = invalid_type(unexpected_number(*n), expecting);
        break;
    }
    case '"': {
        ++index_;
        auto s = parse_str();
        if (!s.ok()) return std::move(s).error();
        err = invalid_type(Unexpected::str(*s), expecting);
        break;
    }
    case '[':
        err = invalid_type(Unexpected::seq(), expecting);
        break;
    case '{':
        err = invalid_type(Unexpected::map(), expecting);
        break;
    default:
        return peek_error(ErrorCode::ExpectedSomeValue);
    }
    return fix_position(std::move(err));
}

// Steps to the next item of an open array or object, past the comma that must separate it from
// the item before. Returns the byte the item starts with, or `close` at the container's end.
[[gnu::always_inline]] inline Result<int, Error>
TextDeserializer::next_item(bool& first, char close, ErrorCode comma_or_end,
                            ErrorCode eof_in_container) {
    // Polled once per item, so a long array or object can be stopped by cancellation.
    poller_.poll();
    int c = parse_whitespace();
    if (c == close) return c;
    // A comma is accepted only between items. Before the first item, a comma is returned as the
    // item's first byte, and the caller's own check refuses it: "[,1]" fails as an unexpected
    // value.
    if (c == ',' && !first) {
        ++index_;
        c = parse_whitespace();
    } else if (c != -1) {
        if (!first) return Err(peek_error(comma_or_end));
        first = false;
    } else {
        return Err(peek_error(eof_in_container));
    }
    // A close right after a comma, as in "[1,]", is a trailing comma.
    if (c == close) return Err(peek_error(ErrorCode::TrailingComma));
    if (c == -1) return Err(peek_error(ErrorCode::EofWhileParsingValue));
    return c;
}

// Reads a value into `out` (which must be null on entry) in place: no intermediate copies of
// strings, arrays or objects.
Status TextDeserializer::parse_value_into(Value& out) {
    int c = parse_whitespace();
    switch (c) {
    // `out` is left untouched for null, which is why it must be null on entry.
    case -1:
        return Err(peek_error(ErrorCode::EofWhileParsingValue));
    case 'n':
        ++index_;
        VOK_TRY(parse_ident("ull"));
        return Ok();
    case 't':
        ++index_;
        VOK_TRY(parse_ident("rue"));
        out.emplace_bool(true);
        return Ok();
    case 'f':
        ++index_;
        VOK_TRY(parse_ident("alse"));
        out.emplace_bool(false);
        return Ok();
    case '-': {
        ++index_;
        VOK_ASSIGN(Number n, parse_integer(false));
        out.emplace_number(n);
        return Ok();
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
        VOK_ASSIGN(Number n, parse_integer(true));
        out.emplace_number(n);
        return Ok();
    }
    case '"':
        ++index_;
        return parse_str_into(out.emplace_string());
    case '[': {
        VOK_TRY(enter_level());
        ++index_;
        // The elements of every open array go onto the one value_stack_, above this array's base,
        // so nested arrays share one buffer. When the array closes, its elements are moved out and
        // the stack is cut back to the base.
        const size_t base = value_stack_.size();
        bool first = true;
        while (true) {
            VOK_ASSIGN(int next, next_item(first, ']', ErrorCode::ExpectedListCommaOrEnd,
                                           ErrorCode::EofWhileParsingList));
            if (next == ']') break;
            Value item;
            VOK_TRY(parse_value_into(item));
            value_stack_.push_back(std::move(item));
        }
        // The depth is given back before the closing bracket is checked.
        leave_level();
        VOK_TRY(end_seq());
        Array& items = out.emplace_array();
        items.assign(std::make_move_iterator(value_stack_.begin() + static_cast<ptrdiff_t>(base)),
                     std::make_move_iterator(value_stack_.end()));
        value_stack_.resize(base);
        return Ok();
    }
    case '{': {
        VOK_TRY(enter_level());
        ++index_;
        const size_t base = entry_stack_.size();
        bool first = true;
        // sorted_unique stays true only while each key is strictly greater than the one before it.
        // Comparing first bytes as unsigned gives std::string's order and settles most pairs
        // without a full compare; equal first bytes fall back to the full compare. For the keys
        // "a", "b", "b", the flag is cleared at the second "b".
        bool sorted_unique = true;
        while (true) {
            VOK_ASSIGN(int next, next_item(first, '}', ErrorCode::ExpectedObjectCommaOrEnd,
                                           ErrorCode::EofWhileParsingObject));
            if (next == '}') break;
            if (next != '"') return Err(peek_error(ErrorCode::KeyMustBeAString));
            ++index_;
            // The key is read in place; the value goes through a local because reading it may
            // grow the stack (nested objects) and move the entry.
            const size_t at = entry_stack_.size();
            // The entry is pushed before its key is read, so the key is unescaped straight into
            // it.
            std::string& key = entry_stack_.emplace_back().first;
            VOK_TRY(parse_str_into(key));
            if (at > base && sorted_unique) {
                const std::string& previous = entry_stack_[at - 1].first;
                sorted_unique = !previous.empty() && !key.empty() && previous[0] != key[0]
                                    ? static_cast<unsigned char>(previous[0]) <
                                          static_cast<unsigned char>(key[0])
                                    : previous < key;
            }
            VOK_TRY(parse_object_colon());
            Value value;
            VOK_TRY(parse_value_into(value));
            // The entry is written by index, because the reference to its key may be stale once
            // the value's nested objects have grown entry_stack_.
            entry_stack_[at].second = std::move(value);
        }
        leave_level();
        VOK_TRY(end_map());
        std::vector<Object::Entry> entries(
            std::make_move_iterator(entry_stack_.begin() + static_cast<ptrdiff_t>(base)),
            std::make_move_iterator(entry_stack_.end()));
        entry_stack_.resize(base);
        // Keys that came in strictly ascending order use from_sorted_unique_entries. Any other
        // order hands the entries, as read, to from_entries.
        out.emplace_object() = sorted_unique
                                   ? Object::from_sorted_unique_entries(std::move(entries))
                                   : Object::from_entries(std::move(entries));
        return Ok();
    }
    default:
        return Err(peek_error(ErrorCode::ExpectedSomeValue));
    }
}

// ---- Deserializer interface ----

Status TextDeserializer::finish() {
    // Only whitespace may follow the value, and any other byte is reported as trailing characters.
    if (parse_whitespace() != -1) return Err(peek_error(ErrorCode::TrailingCharacters));
    return Ok();
}

Result<Value, Error> TextDeserializer::read_any() {
    // Consumes the colon after a key from next_key_into, if one is pending, before the value is
    // parsed.
    VOK_TRY(prepare_value());
    Value v;
    VOK_TRY(parse_value_into(v));
    return v;
}

Status TextDeserializer::skip_any() {
    VOK_TRY(prepare_value());
    // Iterative, so that a deeply nested value that nobody reads cannot exhaust the stack.
    std::vector<char> enclosing;
    // Skips one value using an explicit stack of opened brackets, so deep nesting uses heap memory
    // rather than the call stack.
    while (true) {
        poller_.poll();
        int c = parse_whitespace();
        bool opened = false;
        switch (c) {
        case -1:
            return Err(peek_error(ErrorCode::EofWhileParsingValue));
        case 'n':
        case 't':
        case 'f':
            ++index_;
            VOK_TRY(parse_ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse"));
            break;
        case '-':
            ++index_;
            VOK_TRY(ignore_integer());
            break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            VOK_TRY(ignore_integer());
            break;
        case '"':
            ++index_;
            VOK_TRY(ignore_str());
            break;
        case '[':
        case '{':
            // When count_skipped_levels_ is set, skipped containers count against the remaining
            // depth without changing it. With remaining_depth_ 3 and two brackets open, the third
            // is refused, just as enter_level would refuse it.
            if (count_skipped_levels_ &&
                static_cast<int>(enclosing.size()) + 1 >= remaining_depth_) {
                return Err(peek_error(ErrorCode::RecursionLimitExceeded));
            }
            ++index_;
            enclosing.push_back(static_cast<char>(c));
            opened = true;
            break;
        default:
            return Err(peek_error(ErrorCode::ExpectedSomeValue));
        }
        // A scalar that is not inside any container is the whole value.
        if (enclosing.empty()) return Ok();
        // After a complete item (or a container just opened), close containers that end here.
        bool accept_comma = !opened;
        while (true) {
            char frame = enclosing.back();
            int next = parse_whitespace();
            if (next == ',' && accept_comma) {
                ++index_;
                break;
            }
            // A close must match the innermost open bracket. After a close, the enclosing
            // container may take a comma or close in turn.
            if ((next == ']' && frame == '[') || (next == '}' && frame == '{')) {
                ++index_;
                enclosing.pop_back();
                if (enclosing.empty()) return Ok();
                accept_comma = true;
                continue;
            }
            if (next == -1) {
                return Err(peek_error(frame == '[' ? ErrorCode::EofWhileParsingList
                                                   : ErrorCode::EofWhileParsingObject));
            }
            if (accept_comma) {
                return Err(peek_error(frame == '[' ? ErrorCode::ExpectedListCommaOrEnd
                                                   : ErrorCode::ExpectedObjectCommaOrEnd));
            }
            // Just after an opening bracket, anything other than its close is the first item,
            // which the next pass reads.
            break;
        }
        // Inside an object, each item is a key, a colon and then a value. After a comma or an
        // opening brace, the key is skipped and the colon consumed here, so the next pass reads
        // the value.
        if (enclosing.back() == '{') {
            int next = parse_whitespace();
            if (next == -1) return Err(peek_error(ErrorCode::EofWhileParsingObject));
            if (next != '"') return Err(peek_error(ErrorCode::KeyMustBeAString));
            ++index_;
            VOK_TRY(ignore_str());
            next = parse_whitespace();
            if (next == -1) return Err(peek_error(ErrorCode::EofWhileParsingObject));
            if (next != ':') return Err(peek_error(ErrorCode::ExpectedColon));
            ++index_;
        }
    }
}

Result<std::string, Error> TextDeserializer::read_string(std::string_view expecting) {
    VOK_TRY(prepare_value());
    int c = parse_whitespace();
    if (c == -1) return Err(peek_error(ErrorCode::EofWhileParsingValue));
    // A value that is not a string is consumed only as far as peek_invalid_type needs in order to
    // name it.
    if (c != '"') return Err(peek_invalid_type(expecting));
    ++index_;
    return parse_str();
}

Result<bool, Error> TextDeserializer::read_bool(std::string_view expecting) {
    VOK_TRY(prepare_value());
    int c = parse_whitespace();
    if (c == -1) return Err(peek_error(ErrorCode::EofWhileParsingValue));
    if (c == 't' || c == 'f') {
        ++index_;
        VOK_TRY(parse_ident(c == 't' ? "rue" : "alse"));
        return c == 't';
    }
    return Err(peek_invalid_type(expecting));
}

Result<uint64_t, Error> TextDeserializer::read_unsigned(std::string_view type_name, uint64_t max) {
    VOK_TRY(prepare_value());
    int c = parse_whitespace();
    if (c == -1) return Err(peek_error(ErrorCode::EofWhileParsingValue));
    // Only a number is parsed here; any other value is refused as the wrong type, naming
    // `type_name`.
    if (c != '-' && !is_digit(c)) return Err(peek_invalid_type(type_name));
    if (c == '-') ++index_;
    VOK_ASSIGN(Number n, parse_integer(c != '-'));
    // "-5" reads as I64 and is refused as an invalid value. "1.5", "-0", "1e3" and integers past
    // 2^64 read as F64 and are refused as the wrong type. Each error is positioned after the
    // number.
    switch (n.kind()) {
    case Number::Kind::U64:
        if (n.as_u64() <= max) return n.as_u64();
        return Err(fix_position(invalid_value(Unexpected::unsigned_int(n.as_u64()), type_name)));
    case Number::Kind::I64:
        return Err(fix_position(invalid_value(Unexpected::signed_int(n.as_i64()), type_name)));
    case Number::Kind::F64:
        return Err(fix_position(invalid_type(Unexpected::floating(n.as_f64_raw()), type_name)));
    }
    return Err(error(ErrorCode::InvalidNumber));
}

Result<int64_t, Error> TextDeserializer::read_signed(std::string_view type_name, int64_t min,
                                                     int64_t max) {
    VOK_TRY(prepare_value());
    int c = parse_whitespace();
    if (c == -1) return Err(peek_error(ErrorCode::EofWhileParsingValue));
    if (c != '-' && !is_digit(c)) return Err(peek_invalid_type(type_name));
    if (c == '-') ++index_;
    VOK_ASSIGN(Number n, parse_integer(c != '-'));
    switch (n.kind()) {
    case Number::Kind::U64:
        // Non-negative integers always come as U64, so only the upper bound is checked: for an
        // int32 range, 2147483648 is refused as an unsigned value. Negative integers come as I64
        // and are checked against both bounds.
        if (n.as_u64() <= static_cast<uint64_t>(max)) return static_cast<int64_t>(n.as_u64());
        return Err(fix_position(invalid_value(Unexpected::unsigned_int(n.as_u64()), type_name)));
    case Number::Kind::I64:
        if (n.as_i64() >= min && n.as_i64() <= max) return n.as_i64();
        return Err(fix_position(invalid_value(Unexpected::signed_int(n.as_i64()), type_name)));
    case Number::Kind::F64:
        return Err(fix_position(invalid_type(Unexpected::floating(n.as_f64_raw()), type_name)));
    }
    return Err(error(ErrorCode::InvalidNumber));
}

Result<Value, Error> TextDeserializer::read_scalar(std::string_view expecting) {
    VOK_TRY(prepare_value());
    int c = parse_whitespace();
    // For an array or object, the bracket is consumed and the container is closed only if it is
    // empty. The outcome of that close is dropped, and the type error is returned, positioned
    // where the reader then stands.
    if (c == '[' || c == '{') {
        VOK_TRY(enter_level());
        ++index_;
        Error err = invalid_type(c == '[' ? Unexpected::seq() : Unexpected::map(), expecting);
        leave_level();
        (void)(c == '[' ? end_seq() : end_map());
        return Err(fix_position(std::move(err)));
    }
    Value v;
    VOK_TRY(parse_value_into(v));
    return v;
}

Status TextDeserializer::read_unit() {
    VOK_TRY(prepare_value());
    int c = parse_whitespace();
    if (c == -1) return Err(peek_error(ErrorCode::EofWhileParsingValue));
    if (c == 'n') {
        ++index_;
        return parse_ident("ull");
    }
    // Only null is accepted; any other value is refused as the wrong type, naming "unit".
    return Err(peek_invalid_type("unit"));
}

Result<bool, Error> TextDeserializer::read_none() {
    VOK_TRY(prepare_value());
    // Anything other than null is left in place and false is returned. The pending colon is
    // already consumed, so the next read goes straight to the value. An 'n' not followed by "ull"
    // fails.
    if (parse_whitespace() != 'n') return false;
    ++index_;
    VOK_TRY(parse_ident("ull"));
    return true;
}

Result<Form, Error> TextDeserializer::begin_struct(std::string_view expecting) {
    VOK_TRY(prepare_value());
    int c = parse_whitespace();
    if (c == -1) return Err(peek_error(ErrorCode::EofWhileParsingValue));
    if (c != '[' && c != '{') return Err(peek_invalid_type(expecting));
    VOK_TRY(enter_level());
    ++index_;
    // An array gives Form::Seq and an object gives Form::Map. The pushed frame carries the `first`
    // flag that next_key_into and next_element hand to next_item, and the caller closes it with
    // `end`, passing the same form.
    Form form = c == '[' ? Form::Seq : Form::Map;
    frames_.push_back({form});
    return form;
}

Status TextDeserializer::begin_seq(std::string_view expecting) {
    VOK_TRY(prepare_value());
    int c = parse_whitespace();
    if (c == -1) return Err(peek_error(ErrorCode::EofWhileParsingValue));
    if (c != '[') return Err(peek_invalid_type(expecting));
    VOK_TRY(enter_level());
    ++index_;
    frames_.push_back({Form::Seq});
    return Ok();
}

Status TextDeserializer::begin_map(std::string_view expecting) {
    VOK_TRY(prepare_value());
    int c = parse_whitespace();
    if (c == -1) return Err(peek_error(ErrorCode::EofWhileParsingValue));
    if (c != '{') return Err(peek_invalid_type(expecting));
    VOK_TRY(enter_level());
    ++index_;
    frames_.push_back({Form::Map});
    return Ok();
}

Result<bool, Error> TextDeserializer::next_key_into(std::string& key) {
    VOK_ASSIGN(int c, next_item(frames_.back().first, '}', ErrorCode::ExpectedObjectCommaOrEnd,
                                ErrorCode::EofWhileParsingObject));
    if (c == '}') return false;
    if (c != '"') return Err(peek_error(ErrorCode::KeyMustBeAString));
    ++index_;
    // The buffer is cleared because parse_str_into appends. The colon is left for the next read's
    // prepare_value.
    key.clear();
    VOK_TRY(parse_str_into(key));
    pending_colon_ = true;
    return true;
}

Result<bool, Error> TextDeserializer::next_element() {
    VOK_ASSIGN(int c, next_item(frames_.back().first, ']', ErrorCode::ExpectedListCommaOrEnd,
                                ErrorCode::EofWhileParsingList));
    // Only steps past the separator; the caller's next read reads the element itself.
    return c != ']';
}

Status TextDeserializer::end(Form form, Status visited) {
    // The frame, the depth and any pending colon are released first, and the close is attempted
    // even when the content failed. A content error is therefore positioned where the closing
    // stopped, which is past the bracket when the close succeeds. With no content error, the
    // closing's own status is returned.
    frames_.pop_back();
    pending_colon_ = false;
    leave_level();
    Status closing = form == Form::Seq ? end_seq() : end_map();
    if (!visited.ok()) return Err(fix_position(std::move(visited).error()));
    return closing;
}

Result<EnumTag, Error> TextDeserializer::begin_enum(std::span<const std::string_view> variants) {
    VOK_TRY(prepare_value());
    auto identify = [&](const std::string& name) -> Result<size_t, Error> {
        // A linear search of `variants`. An unknown name is positioned after its string.
        for (size_t i = 0; i < variants.size(); ++i)
            if (variants[i] == name) return i;
        return Err(fix_position(unknown_variant(name, variants)));
    };
    int c = parse_whitespace();
    if (c == '"') {
        ++index_;
        VOK_ASSIGN(std::string name, parse_str());
        VOK_ASSIGN(size_t variant, identify(name));
        return EnumTag{variant, EnumForm::Bare};
    }
    if (c == '{') {
        // The tagged form enters one level and consumes the key and its colon. The variant's
        // content is read next, and end_enum gives the level back and expects the closing brace.
        VOK_TRY(enter_level());
        ++index_;
        int k = parse_whitespace();
        if (k == -1) return Err(peek_error(ErrorCode::EofWhileParsingValue));
        // The key of a tagged enum must be a string; another value is refused, naming "variant
        // identifier".
        if (k != '"') return Err(peek_invalid_type("variant identifier"));
        ++index_;
        VOK_ASSIGN(std::string name, parse_str());
        VOK_ASSIGN(size_t variant, identify(name));
        VOK_TRY(parse_object_colon());
        return EnumTag{variant, EnumForm::Tagged};
    }
    if (c == -1) return Err(peek_error(ErrorCode::EofWhileParsingValue));
    return Err(peek_error(ErrorCode::ExpectedSomeValue));
}

Status TextDeserializer::end_enum(EnumForm form, Status content) {
    // A bare variant has nothing to close, so the content status passes through unchanged.
    if (form == EnumForm::Bare) return content;
    leave_level();
    // A failed content is returned as it is, without looking for the brace.
    VOK_TRY(std::move(content));
    int c = parse_whitespace();
    if (c == '}') {
        ++index_;
        return Ok();
    }
    // Anything other than the closing brace, including the comma before a second key as in
    // {"A":1,"B":2}, is refused. The error is positioned at that unconsumed byte, not one past it.
    if (c == -1) return Err(error(ErrorCode::EofWhileParsingObject));
    return Err(error(ErrorCode::ExpectedSomeValue));
}

Result<Value, Error> parse(std::string_view text) {
    // Parses a whole document into a Value: exactly one value, followed by nothing but whitespace.
    TextDeserializer de(text);
    VOK_ASSIGN(Value v, de.read_any());
    VOK_TRY(de.finish());
    return v;
}

} // namespace vok::json
