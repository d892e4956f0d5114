// Finding the protected spans of a prompt.
//
// Three passes, each linear in the length of the text:
//   1. keep markers, fenced code blocks and the text of a translation or
//      correction request, which nothing else may cut into;
//   2. which quotation marks and which brackets pair up, outside those;
//   3. a walk from left to right, where the earliest span wins: at each
//      position a marker or fence of pass 1, inline code, a quotation, JSON-like
//      data, then the word-like kinds (links, addresses, paths, versions,
//      identifiers) that need a word boundary before them.
#include "optimize/protected_spans.h"

#include "optimize/request_material.h"

#include <algorithm>
#include <unordered_map>

namespace optimize {

namespace {

// A quotation or a piece of inline code longer than this (in code points
// between its marks) is taken for a stray mark: the text after it is free.
constexpr std::size_t quotation_limit = 2000;
constexpr std::size_t inline_code_limit = 2000;

constexpr char32_t marker_open[] = U"<kvr>";
constexpr char32_t marker_close[] = U"</kvr>";
constexpr std::size_t marker_open_length = 5;
constexpr std::size_t marker_close_length = 6;

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char32_t c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// Lower and upper case as camelCase uses them: ASCII and the Turkish letters.
bool is_lower(char32_t c) { return stages::is_small_letter(c); }
bool is_upper(char32_t c) { return stages::is_capital_letter(c); }

bool is_placeholder_character(char32_t c) { return c >= placeholder_first && c <= placeholder_last; }

// Marks after which a quotation may open: "(“x”", ": 'x'".
bool opens_before_quote(char32_t c)
{
    switch (c) {
    case '(': case '[': case '{': case '<': case ':': case '/': case '-':
    case U'—': case U'–': case U'“': case U'„': case U'‘': case U'«': case U'»':
        return true;
    default:
        return false;
    }
}

bool text_has_at(const ClassifiedText& text, std::size_t position, const char32_t* needle, std::size_t length)
{
    return position + length <= text.size() && text.characters.compare(position, length, needle) == 0;
}

std::size_t line_end(const ClassifiedText& text, std::size_t position)
{
    std::size_t end = text.characters.find(U'\n', position);
    return end == std::u32string::npos ? text.size() : end;
}

// True when only blanks (spaces and tabs) stand between the line's start and `position`.
bool starts_line(const ClassifiedText& text, std::size_t position)
{
    while (position > 0 && (text.at(position - 1) == ' ' || text.at(position - 1) == '\t')) {
        --position;
    }
    return position == 0 || text.at(position - 1) == '\n';
}

std::size_t run_length(const ClassifiedText& text, std::size_t position, char32_t mark)
{
    std::size_t end = position;
    while (end < text.size() && text.at(end) == mark) {
        ++end;
    }
    return end - position;
}

ProtectedSpan whole_span(SpanKind kind, std::size_t start, std::size_t end) { return {kind, start, end, start, end}; }

// ---------------------------------------------------------------------------
// Pass 1: keep markers and fenced code blocks

// A candidate closing fence: a run of fence marks of some length.
struct FenceRun {
    std::size_t start;
    std::size_t length;
    std::size_t longest_from_here = 0;  // the greatest length of this run and those after it
};

class FenceFinder {
public:
    explicit FenceFinder(const ClassifiedText& text) : text_(text)
    {
        for (char32_t mark : {U'`', U'~'}) {
            collect_runs(mark);
        }
    }

    // The fenced block that opens at `position`, if one does.
    bool block_at(std::size_t position, ProtectedSpan& block)
    {
        char32_t mark = text_.at(position);
        if ((mark != '`' && mark != '~') || (position > 0 && text_.at(position - 1) == mark)) {
            return false;
        }
        std::size_t length = run_length(text_, position, mark);
        if (length < 3 || !opens_block(position, length, mark)) {
            return false;
        }
        std::size_t body = cached_line_end(position + length);
        std::size_t end = closing_end(mark, body, length);
        block = whole_span(SpanKind::CodeBlock, position, end);
        return true;
    }

private:
    // An opening fence starts a line (or follows a blank or a colon, as
    // "Kod şu: ```python" does) and the rest of its line is the language tag
    // or nothing; a backtick fence's tag holds no backtick ("```x``` nedir" is
    // inline code).
    bool opens_block(std::size_t position, std::size_t length, char32_t mark)
    {
        std::size_t tag_start = position + length;
        std::size_t tag_end = cached_line_end(tag_start);
        if (tag_end == text_.size()) {
            return false;  // no line of code follows
        }
        for (std::size_t at = tag_start; at < tag_end; ++at) {
            if (mark == '`' && text_.at(at) == '`') {
                return false;
            }
        }
        if (starts_line(text_, position)) {
            return true;
        }
        bool after_break = position > 0 && (text_.is_space(position - 1) || text_.at(position - 1) == ':');
        return after_break && tag_end - tag_start <= 30 && only_word_tag(tag_start, tag_end);
    }

    // The end of the line holding `position`: asked for left to right, so the
    // line found last serves until the walk leaves it (a line of "~~~a~~~a…"
    // would otherwise be scanned once per run).
    std::size_t cached_line_end(std::size_t position)
    {
        if (position >= line_end_ || position < line_start_) {
            line_start_ = position;
            line_end_ = line_end(text_, position);
        }
        return line_end_;
    }

    bool only_word_tag(std::size_t from, std::size_t to) const
    {
        for (std::size_t at = from; at < to; ++at) {
            char32_t c = text_.at(at);
            if (!(text_.is_word(at) || c == '+' || c == '#' || c == '-' || c == '.' || c == '\r')) {
                return false;
            }
        }
        return true;
    }

    // Where the block that opened with `length` marks ends: after the first
    // later line that holds only a run of at least as many marks; failing
    // that, after the first such run anywhere that a blank or the end
    // follows ("print(1)```"); failing that, the end of the text.
    std::size_t closing_end(char32_t mark, std::size_t from, std::size_t length)
    {
        if (const FenceRun* run = first_run(line_closers_[mark], line_cursor_[mark], from, length)) {
            return run->start + run->length;
        }
        if (const FenceRun* run = first_run(inline_closers_[mark], inline_cursor_[mark], from, length)) {
            return run->start + run->length;
        }
        return text_.size();
    }

    // The first run at or after `from` with at least `length` marks. The
    // cursor only moves forward: the walk asks for blocks from left to right
    // and never again for text inside a block it was given, so each run is
    // passed over once in all. When no later run is long enough (the longest
    // of the runs from each one on is kept), the answer comes at once and the
    // cursor stays, for a shorter fence further on.
    static const FenceRun* first_run(const std::vector<FenceRun>& runs, std::size_t& cursor, std::size_t from,
                                     std::size_t length)
    {
        while (cursor < runs.size() && runs[cursor].start < from) {
            ++cursor;
        }
        if (cursor == runs.size() || runs[cursor].longest_from_here < length) {
            return nullptr;
        }
        for (std::size_t index = cursor; index < runs.size(); ++index) {
            if (runs[index].length >= length) {
                cursor = index;
                return &runs[index];
            }
        }
        return nullptr;
    }

    // True when only blanks follow `position` up to the line's end. Looking
    // past the blanks alone, not to the line's end, keeps the walk linear.
    bool only_blanks_to_line_end(std::size_t position) const
    {
        while (position < text_.size() && (text_.at(position) == ' ' || text_.at(position) == '\t' ||
                                           text_.at(position) == '\r')) {
            ++position;
        }
        return position == text_.size() || text_.at(position) == '\n';
    }

    void collect_runs(char32_t mark)
    {
        for (std::size_t position = 0; position < text_.size(); ++position) {
            if (text_.at(position) != mark || (position > 0 && text_.at(position - 1) == mark)) {
                continue;
            }
            std::size_t length = run_length(text_, position, mark);
            if (length >= 3) {
                std::size_t after = position + length;
                if (starts_line(text_, position) && only_blanks_to_line_end(after)) {
                    line_closers_[mark].push_back({position, length});
                }
                if (after == text_.size() || text_.is_space(after)) {
                    inline_closers_[mark].push_back({position, length});
                }
            }
            position += length - 1;
        }
        for (auto* runs : {&line_closers_[mark], &inline_closers_[mark]}) {
            std::size_t longest = 0;
            for (auto run = runs->rbegin(); run != runs->rend(); ++run) {
                longest = std::max(longest, run->length);
                run->longest_from_here = longest;
            }
        }
    }

    const ClassifiedText& text_;
    std::size_t line_start_ = 0;
    std::size_t line_end_ = 0;
    std::unordered_map<char32_t, std::vector<FenceRun>> line_closers_;
    std::unordered_map<char32_t, std::vector<FenceRun>> inline_closers_;
    std::unordered_map<char32_t, std::size_t> line_cursor_;
    std::unordered_map<char32_t, std::size_t> inline_cursor_;
};

// <kvr>…</kvr>; a marker never closed keeps the rest of the text.
bool marked_at(const ClassifiedText& text, std::size_t position, ProtectedSpan& span)
{
    if (!text_has_at(text, position, marker_open, marker_open_length)) {
        return false;
    }
    std::size_t inner = position + marker_open_length;
    std::size_t close = text.characters.find(marker_close, inner);
    if (close == std::u32string::npos) {
        span = {SpanKind::Marked, position, text.size(), inner, text.size()};
    } else {
        span = {SpanKind::Marked, position, close + marker_close_length, inner, close};
    }
    return true;
}

std::vector<ProtectedSpan> markers_and_fences_in(const ClassifiedText& text, std::size_t start, std::size_t end)
{
    std::vector<ProtectedSpan> found;
    FenceFinder fences(text);
    for (std::size_t position = start; position < end;) {
        ProtectedSpan span{};
        if (marked_at(text, position, span) || fences.block_at(position, span)) {
            found.push_back(span);
            position = span.end;
        } else {
            ++position;
        }
    }
    return found;
}

// The text of a translation or correction request is kept whole, with its
// request's markers and fences found around it as usual. When one of those
// reaches into the text, the request is taken for an ordinary one.
std::vector<ProtectedSpan> find_markers_and_fences(const ClassifiedText& text)
{
    MaterialRange material{};
    if (!find_request_material(text, material)) {
        return markers_and_fences_in(text, 0, text.size());
    }
    std::vector<ProtectedSpan> found = markers_and_fences_in(text, 0, material.start);
    if (!found.empty() && found.back().end > material.start) {
        return markers_and_fences_in(text, 0, text.size());
    }
    found.push_back(whole_span(SpanKind::Material, material.start, material.end));
    std::vector<ProtectedSpan> after = markers_and_fences_in(text, material.end, text.size());
    found.insert(found.end(), after.begin(), after.end());
    return found;
}

// ---------------------------------------------------------------------------
// Pass 2: which quotation marks and brackets pair up

using Pairs = std::unordered_map<std::size_t, std::size_t>;  // opening position -> closing position

// Positions of pass 1 spans are skipped by the pairing walks.
class OutsideSpans {
public:
    explicit OutsideSpans(const std::vector<ProtectedSpan>& spans) : spans_(spans) {}

    // The next position at or after `position` that no span covers.
    std::size_t next_free(std::size_t position)
    {
        while (index_ < spans_.size() && spans_[index_].end <= position) {
            ++index_;
        }
        if (index_ < spans_.size() && spans_[index_].start <= position) {
            return spans_[index_].end;
        }
        return position;
    }

private:
    const std::vector<ProtectedSpan>& spans_;
    std::size_t index_ = 0;
};

enum class QuoteRole { None, Opening, Closing };

struct QuoteMark {
    int family;  // marks of one family pair with each other
    QuoteRole role;
};

bool is_quote_character(char32_t c);

// A string literal's prefix in code, standing alone before the quote: r'…', f"…", b'…'.
bool after_string_prefix(const ClassifiedText& text, std::size_t position)
{
    if (position == 0) {
        return false;
    }
    char32_t prefix = text.at(position - 1) | 0x20;
    bool alone = position == 1 || !text.is_word(position - 2);
    return alone && (prefix == 'r' || prefix == 'f' || prefix == 'b' || prefix == 'u');
}

// A mark right after another one ("'x' or x'") opens when something follows
// it and closes when a blank, a punctuation mark or the end does.
QuoteRole role_after_a_mark(const ClassifiedText& text, std::size_t position)
{
    char32_t next = text.at(position + 1);
    bool closes = position + 1 >= text.size() || text.is_space(position + 1) || next == '.' || next == ',' ||
                  next == ';' || next == ':' || next == '!' || next == '?' || next == ')' || next == ']';
    return closes ? QuoteRole::Closing : QuoteRole::Opening;
}

// A straight mark (" or ') opens after a blank, the start or an opening
// mark, with something after it; it closes after anything else.
QuoteRole straight_role(const ClassifiedText& text, std::size_t position)
{
    if (position > 0 && is_quote_character(text.at(position - 1))) {
        return role_after_a_mark(text, position);
    }
    bool after_break = position == 0 || text.is_space(position - 1) || opens_before_quote(text.at(position - 1)) ||
                       after_string_prefix(text, position);
    if (after_break) {
        bool something_follows = position + 1 < text.size() && !text.is_space(position + 1);
        return something_follows ? QuoteRole::Opening : QuoteRole::None;
    }
    return QuoteRole::Closing;
}

// An apostrophe inside a word (Ankara'ya, GPU'ları, Moody's, 2024'te, don't)
// or before the suffix of a quoted name (“Kuyucaklı Yusuf”'u, "main"'e).
bool is_apostrophe(const ClassifiedText& text, std::size_t position)
{
    if (position == 0 || !text.is_word(position + 1)) {
        return false;
    }
    char32_t before = text.at(position - 1);
    bool after_closing_mark = before == U'”' || before == U'»' || before == '"' || before == U'’';
    return text.is_word(position - 1) || after_closing_mark;
}

enum Family { double_straight, double_curly, guillemets, single_marks };

// What the mark at `position` is, given the mark open on top of its family's
// stack (0 for none).
QuoteMark quote_mark(const ClassifiedText& text, std::size_t position, char32_t open_on_top)
{
    char32_t c = text.at(position);
    switch (c) {
    case '"':
        return {double_straight, straight_role(text, position)};
    case U'“':  // opens in English; after a German „ it may close it, or open a quotation inside
        return {double_curly, open_on_top == U'„' ? straight_role(text, position) : QuoteRole::Opening};
    case U'„':
        return {double_curly, QuoteRole::Opening};
    case U'”':  // also opens where it is written at both ends (”…”)
        return {double_curly, open_on_top ? QuoteRole::Closing : straight_role(text, position)};
    case U'«':
        return {guillemets, open_on_top == U'»' ? QuoteRole::Closing : QuoteRole::Opening};
    case U'»':
        return {guillemets, open_on_top == U'«' ? QuoteRole::Closing : straight_role(text, position)};
    case U'‘':
        return {single_marks, QuoteRole::Opening};
    case '\'':
    case U'’':
        if (is_apostrophe(text, position)) {
            return {single_marks, QuoteRole::None};
        }
        if (c == U'’' && open_on_top) {
            return {single_marks, QuoteRole::Closing};
        }
        return {single_marks, straight_role(text, position)};
    default:
        return {0, QuoteRole::None};
    }
}

bool is_quote_character(char32_t c)
{
    switch (c) {
    case '"': case '\'': case U'“': case U'”': case U'„': case U'«': case U'»': case U'‘': case U'’':
        return true;
    default:
        return false;
    }
}

// Pairs quotation marks as nesting would: each family keeps a stack of open
// marks, a closing mark closes the innermost one, a stray closing mark is
// ignored and a stray opening one stays unpaired.
Pairs pair_quotes(const ClassifiedText& text, const std::vector<ProtectedSpan>& kept)
{
    struct Open {
        char32_t mark;
        std::size_t position;
    };
    std::vector<Open> stacks[4];
    Pairs pairs;
    OutsideSpans outside(kept);
    for (std::size_t position = outside.next_free(0); position < text.size();
         position = outside.next_free(position + 1)) {
        char32_t c = text.at(position);
        if (!is_quote_character(c)) {
            continue;
        }
        QuoteMark first = quote_mark(text, position, 0);
        std::vector<Open>& stack = stacks[first.family];
        QuoteMark mark = stack.empty() ? first : quote_mark(text, position, stack.back().mark);
        if (mark.role == QuoteRole::Opening) {
            stack.push_back({c, position});
        } else if (mark.role == QuoteRole::Closing && !stack.empty()) {
            pairs[stack.back().position] = position;
            stack.pop_back();
        }
    }
    return pairs;
}

// Pairs brackets ({…} and […]) the same way. A double-quoted string inside
// brackets is skipped, up to the end of its line, so that "a}b" in JSON
// closes nothing; a closing bracket without its opening one is ignored, and
// one that closes an outer bracket drops the unclosed ones inside.
Pairs pair_brackets(const ClassifiedText& text, const std::vector<ProtectedSpan>& kept)
{
    struct Open {
        char32_t bracket;
        std::size_t position;
    };
    std::vector<Open> stack;
    // How many of each kind the stack holds, so that a stray closing bracket needs no search.
    std::size_t open_braces = 0;
    std::size_t open_squares = 0;
    auto open_count = [&](char32_t opening) -> std::size_t& { return opening == '{' ? open_braces : open_squares; };
    Pairs pairs;
    bool in_string = false;
    OutsideSpans outside(kept);
    for (std::size_t position = outside.next_free(0); position < text.size();
         position = outside.next_free(position + 1)) {
        char32_t c = text.at(position);
        if (in_string) {
            if (c == '\\') {
                ++position;
            } else if (c == '"' || c == '\n') {
                in_string = false;
            }
            continue;
        }
        if (c == '"' && !stack.empty()) {
            in_string = true;
        } else if (c == '{' || c == '[') {
            stack.push_back({c, position});
            open_count(c) += 1;
        } else if ((c == '}' && open_braces > 0) || (c == ']' && open_squares > 0)) {
            char32_t opening = c == '}' ? U'{' : U'[';
            while (stack.back().bracket != opening) {  // unclosed ones inside are dropped
                open_count(stack.back().bracket) -= 1;
                stack.pop_back();
            }
            pairs[stack.back().position] = position;
            open_count(opening) -= 1;
            stack.pop_back();
        }
    }
    return pairs;
}

// ---------------------------------------------------------------------------
// Pass 3: the walk

// Backtick runs by length, for inline code: a run opens a span closed by the
// next run of exactly the same length, within the paragraph; a run that
// closes nothing is text.
class InlineCodeFinder {
public:
    explicit InlineCodeFinder(const ClassifiedText& text) : text_(text)
    {
        for (std::size_t position = 0; position < text.size(); ++position) {
            if (text.at(position) == '`') {
                std::size_t length = run_length(text, position, U'`');
                runs_by_length_[length].push_back(position);
                position += length - 1;
            } else if (text.at(position) == '\n' && blank_line_follows(position)) {
                paragraph_breaks_.push_back(position);
            }
        }
    }

    // The inline code that opens at `position` (the start of a backtick run), if any.
    bool code_at(std::size_t position, std::size_t before, ProtectedSpan& span) const
    {
        std::size_t length = run_length(text_, position, U'`');
        const std::vector<std::size_t>& same = runs_by_length_.at(length);
        auto next = std::upper_bound(same.begin(), same.end(), position);
        if (next == same.end()) {
            return false;
        }
        std::size_t close = *next;
        auto paragraph_break = std::upper_bound(paragraph_breaks_.begin(), paragraph_breaks_.end(), position);
        bool same_paragraph = paragraph_break == paragraph_breaks_.end() || *paragraph_break > close;
        if (!same_paragraph || close - position - length > inline_code_limit || close + length > before) {
            return false;
        }
        // Code is not padded with blanks on both sides; two stray backticks
        // around plain words are ("tek ` koydum, sonra `kod` yazdım").
        if (text_.is_space(position + length) && text_.is_space(close - 1)) {
            return false;
        }
        span = whole_span(SpanKind::InlineCode, position, close + length);
        return true;
    }

private:
    bool blank_line_follows(std::size_t position) const
    {
        std::size_t next = position + 1;
        while (next < text_.size() && (text_.at(next) == ' ' || text_.at(next) == '\t' || text_.at(next) == '\r')) {
            ++next;
        }
        return next < text_.size() && text_.at(next) == '\n';
    }

    const ClassifiedText& text_;
    std::unordered_map<std::size_t, std::vector<std::size_t>> runs_by_length_;
    std::vector<std::size_t> paragraph_breaks_;
};

// The word-like kinds, each starting at a word boundary.
class WordLikeFinder {
public:
    explicit WordLikeFinder(const ClassifiedText& text) : text_(text) {}

    // True when a link, address, path, version or identifier may start at `position`.
    bool may_start_at(std::size_t position) const
    {
        if (position == 0) {
            return true;
        }
        char32_t before = text_.at(position - 1);
        if (text_.is_word(position - 1)) {
            return false;
        }
        // Inside a dotted name, a path, an address or a hyphenated word.
        switch (before) {
        case '.': case '/': case '\\': case '@': case '-': case '~': case '%': case '+': case '#':
            return false;
        default:
            return true;
        }
    }

    bool span_at(std::size_t position, ProtectedSpan& span)
    {
        return url_at(position, span) || email_at(position, span) || path_at(position, span) ||
               version_at(position, span) || code_at(position, span) || identifier_at(position, span);
    }

    // Where the run of word characters (with the dots between them) that
    // starts at `position` ends: none of these kinds starts inside it.
    std::size_t word_end(std::size_t position) const
    {
        std::size_t end = position;
        while (end < text_.size() && (text_.is_word(end) || (text_.at(end) == '.' && text_.is_word(end + 1)))) {
            ++end;
        }
        return std::max(end, position + 1);
    }

private:
    // https://…, ftp://…, www.…
    bool url_at(std::size_t position, ProtectedSpan& span) const
    {
        std::size_t rest = scheme_end(position);
        if (rest == 0) {
            return false;
        }
        std::size_t end = rest;
        while (end < text_.size() && is_url_character(text_.at(end)) && !text_.is_space(end)) {
            ++end;
        }
        end = without_trailing_punctuation(position, end);
        if (end <= rest) {
            return false;
        }
        span = whole_span(SpanKind::Url, position, end);
        return true;
    }

    // The position after "scheme://" or "www.", or 0 when neither starts here.
    std::size_t scheme_end(std::size_t position) const
    {
        if (is_ascii_letter(text_.at(position))) {
            std::size_t end = position + 1;
            while (end < text_.size() && end - position <= 16 &&
                   (is_ascii_alnum(text_.at(end)) || text_.at(end) == '+' || text_.at(end) == '-' ||
                    text_.at(end) == '.')) {
                ++end;
            }
            if (text_has_at(text_, end, U"://", 3)) {
                return end + 3;
            }
        }
        bool www = (text_.at(position) | 0x20) == 'w' && (text_.at(position + 1) | 0x20) == 'w' &&
                   (text_.at(position + 2) | 0x20) == 'w' && text_.at(position + 3) == '.' &&
                   text_.is_word(position + 4);
        return www ? position + 4 : 0;
    }

    static bool is_url_character(char32_t c)
    {
        switch (c) {
        case '<': case '>': case '"': case '`': case U'“': case U'”': case U'«': case U'»': case U'‘':
        case U'’': case '\\': case '{': case '}': case '|': case '^':
            return false;
        default:
            return c > ' ';
        }
    }

    // Cuts what belongs to the sentence off the end of a link or path: a full
    // stop, comma, colon, question or exclamation mark, a closing bracket that
    // has no opening one inside, a quote, and a Turkish suffix written with an
    // apostrophe ("https://ornek.com'a", "/etc/hosts'u").
    std::size_t without_trailing_punctuation(std::size_t start, std::size_t end) const
    {
        end = without_suffix_apostrophe(start, end);
        long round_depth = bracket_depth(start, end, U'(', U')');
        long square_depth = bracket_depth(start, end, U'[', U']');
        while (end > start) {
            char32_t last = text_.at(end - 1);
            if (last == '.' || last == ',' || last == ';' || last == ':' || last == '!' || last == '?' ||
                last == '\'' || last == '*') {
                --end;
            } else if (last == ')' && round_depth < 0) {
                ++round_depth;
                --end;
            } else if (last == ']' && square_depth < 0) {
                ++square_depth;
                --end;
            } else {
                break;
            }
        }
        return end;
    }

    std::size_t without_suffix_apostrophe(std::size_t start, std::size_t end) const
    {
        std::size_t letters = 0;
        for (std::size_t at = end; at > start; --at) {
            char32_t c = text_.at(at - 1);
            if (c == '\'' || c == U'’') {
                return letters >= 1 && letters <= 8 ? at - 1 : end;
            }
            if (!text_.is_word(at - 1) || is_ascii_digit(c)) {
                return end;
            }
            ++letters;
        }
        return end;
    }

    // Opening minus closing brackets in [start, end): below zero, a closing
    // bracket at the end belongs to the sentence around.
    long bracket_depth(std::size_t start, std::size_t end, char32_t opening, char32_t closing) const
    {
        long depth = 0;
        for (std::size_t at = start; at < end; ++at) {
            depth += text_.at(at) == opening ? 1 : text_.at(at) == closing ? -1 : 0;
        }
        return depth;
    }

    bool is_address_character(std::size_t at) const
    {
        char32_t c = text_.at(at);
        return text_.is_word(at) || c == '.' || c == '%' || c == '+' || c == '-';
    }

    // ali.veli@ornek.com.tr
    bool email_at(std::size_t position, ProtectedSpan& span) const
    {
        if (text_.at(position) == '.') {
            return false;
        }
        std::size_t at = position;
        while (at < text_.size() && is_address_character(at)) {
            ++at;
        }
        if (at == position || text_.at(at) != '@') {
            return false;
        }
        std::size_t domain = at + 1;
        std::size_t end = domain;
        while (end < text_.size() && (text_.is_word(end) || text_.at(end) == '-' || text_.at(end) == '.')) {
            ++end;
        }
        while (end > domain && (text_.at(end - 1) == '.' || text_.at(end - 1) == '-')) {
            --end;
        }
        // The domain needs a dot with a name before it and a name ending in a letter after it.
        std::size_t last_dot = text_.characters.rfind(U'.', end - 1);
        bool dot_inside = last_dot != std::u32string::npos && last_dot > domain;
        if (!dot_inside || end - last_dot < 2 || !is_ascii_letter(text_.at(end - 1))) {
            return false;
        }
        span = whole_span(SpanKind::Email, position, end);
        return true;
    }

    bool is_path_character(std::size_t at) const
    {
        char32_t c = text_.at(at);
        if (text_.is_word(at)) {
            return true;
        }
        switch (c) {
        case '.': case '/': case '\\': case '-': case '~': case '+': case '@': case '%': case '=': case '#':
        case '$': case '\'': case U'’':
            return true;
        case ',':  // a Turkish decimal comma inside a name: oran_0,75
            return at > 0 && is_ascii_digit(text_.at(at - 1)) && is_ascii_digit(text_.at(at + 1));
        default:
            return false;
        }
    }

    std::size_t path_end(std::size_t from) const
    {
        std::size_t end = from;
        while (end < text_.size() && is_path_character(end)) {
            ++end;
        }
        return end;
    }

    // C:\…, D:/…, \\server\share, ~/…, ./…, ../…, /a/b, and relative paths
    // with two slashes or a file name (src/main.py).
    bool path_at(std::size_t position, ProtectedSpan& span)
    {
        char32_t c = text_.at(position);
        std::size_t body = 0;
        bool relative = false;
        if (is_ascii_letter(c) && text_.at(position + 1) == ':' &&
            (text_.at(position + 2) == '\\' || text_.at(position + 2) == '/') && text_.is_word(position + 3)) {
            body = position + 3;
        } else if (c == '\\' && text_.at(position + 1) == '\\' && text_.is_word(position + 2)) {
            body = position + 2;
        } else if (c == '~' && text_.at(position + 1) == '/') {
            body = position + 2;
        } else if (c == '.' && text_.at(position + 1) == '/') {
            body = position + 2;
        } else if (c == '.' && text_.at(position + 1) == '.' && text_.at(position + 2) == '/') {
            body = position + 3;
        } else if (c == '/' && text_.is_word(position + 1)) {
            body = position + 1;
            relative = true;  // "/a" alone is no path: it needs a second part
        } else if (text_.is_word(position)) {
            body = position;
            relative = true;
        } else {
            return false;
        }
        if (relative && position < no_relative_path_before_) {
            return false;
        }
        std::size_t run_end = path_end(body);
        std::size_t end = without_trailing_punctuation(position, run_end);
        if (end <= body) {
            return false;
        }
        if (relative && !is_relative_path(position, end)) {
            // A later start in the same run has no more slashes or letters,
            // so it fails too: "a=b=c=…" is scanned once, not once per part.
            no_relative_path_before_ = run_end;
            return false;
        }
        span = whole_span(SpanKind::Path, position, end);
        return true;
    }

    // A path without a marker of its own (no drive, ~ or ./): at least two
    // slashes between parts, or one and a file name with an extension, and a
    // letter somewhere (so that 1/2/2024 stays a date).
    bool is_relative_path(std::size_t start, std::size_t end) const
    {
        std::size_t slashes = 0;
        std::size_t last_slash = start;
        bool letter = false;
        for (std::size_t at = start; at < end; ++at) {
            if (text_.at(at) == '/' && at > start && text_.is_word(at + 1)) {
                ++slashes;
                last_slash = at;
            }
            letter = letter || (text_.is_word(at) && !is_ascii_digit(text_.at(at)) && text_.at(at) != '_');
        }
        bool starts_at_root = text_.at(start) == '/';
        if (!letter || slashes + (starts_at_root ? 1 : 0) < 2) {
            return slashes >= 1 && letter && has_extension(last_slash + 1, end);
        }
        return true;
    }

    // The last part is a file name: a name, a dot and 1 to 6 letters or digits with a letter among them.
    bool has_extension(std::size_t from, std::size_t to) const
    {
        std::size_t dot = to;
        for (std::size_t at = from; at < to; ++at) {
            if (text_.at(at) == '.') {
                dot = at;
            }
        }
        if (dot == to || dot == from || to - dot - 1 < 1 || to - dot - 1 > 6) {
            return false;
        }
        bool letter = false;
        for (std::size_t at = dot + 1; at < to; ++at) {
            if (!is_ascii_alnum(text_.at(at))) {
                return false;
            }
            letter = letter || is_ascii_letter(text_.at(at));
        }
        return letter;
    }

    std::size_t digits_end(std::size_t from) const
    {
        std::size_t end = from;
        while (end < text_.size() && is_ascii_digit(text_.at(end))) {
            ++end;
        }
        return end;
    }

    // v2.3.1, 3.11.7, 1.0.0-beta.2: a "v" and two numbers, or three numbers.
    bool version_at(std::size_t position, ProtectedSpan& span) const
    {
        bool prefixed = (text_.at(position) | 0x20) == 'v' && is_ascii_digit(text_.at(position + 1));
        std::size_t at = prefixed ? position + 1 : position;
        std::size_t numbers = 0;
        std::size_t end = at;
        while (is_ascii_digit(text_.at(at))) {
            end = digits_end(at);
            ++numbers;
            if (text_.at(end) != '.' || !is_ascii_digit(text_.at(end + 1))) {
                break;
            }
            at = end + 1;
        }
        if (numbers < (prefixed ? 2u : 3u) || text_.is_word(end)) {
            return false;
        }
        span = whole_span(SpanKind::Version, position, pre_release_end(end));
        return true;
    }

    // "-beta.2", "+build.5", "-rc1" after a version.
    std::size_t pre_release_end(std::size_t end) const
    {
        while ((text_.at(end) == '-' || text_.at(end) == '+' || text_.at(end) == '.') &&
               is_ascii_alnum(text_.at(end + 1))) {
            ++end;
            while (is_ascii_alnum(text_.at(end))) {
                ++end;
            }
        }
        return end;
    }

    // A code of capitals and digits, its parts joined by "-", "." or "/": an
    // order or file number ("MH-2024-08817", "2025-KNT-004512"), an item of a
    // plan ("D2.3"), a model ("65ZV8800", "HYB-6K"). Lower-cased, a reply that
    // quotes it would quote it wrong.
    bool code_at(std::size_t position, ProtectedSpan& span) const
    {
        bool capital = false;
        bool digit = false;
        std::size_t end = position;
        for (std::size_t at = position; at < text_.size(); ++at) {
            char32_t c = text_.at(at);
            bool part = is_upper(c) || is_ascii_digit(c);
            if (!part && !((c == '-' || c == '.' || c == '/') && at > position &&
                           (is_upper(text_.at(at + 1)) || is_ascii_digit(text_.at(at + 1))))) {
                break;
            }
            capital = capital || is_upper(c);
            digit = digit || is_ascii_digit(c);
            end = at + 1;
        }
        if (!capital || !digit || text_.is_word(end)) {
            return false;
        }
        span = whole_span(SpanKind::Identifier, position, end);
        return true;
    }

    // camelCase, PascalCase, snake_case, UPPER_SNAKE, dotted.names, config.yaml.
    bool identifier_at(std::size_t position, ProtectedSpan& span) const
    {
        if (!text_.is_word(position)) {
            return false;
        }
        std::size_t end = word_end(position);
        bool dotted = true;
        std::size_t parts = 1;
        bool underscore_inside = false;
        bool case_change = false;
        bool alphanumeric = false;
        for (std::size_t at = position; at < end; ++at) {
            char32_t c = text_.at(at);
            if (c == '.') {
                ++parts;
                dotted = dotted && !is_ascii_digit(text_.at(at + 1));
            } else if (c == '_') {
                underscore_inside = underscore_inside || (at + 1 < end && text_.is_word(at + 1));
            } else {
                alphanumeric = true;
                case_change = case_change || (at > position && is_lower(text_.at(at - 1)) && is_upper(c));
            }
        }
        dotted = dotted && parts >= 2 && !is_ascii_digit(text_.at(position));
        if (!alphanumeric || !(dotted || underscore_inside || case_change)) {
            return false;
        }
        span = whole_span(SpanKind::Identifier, position, end);
        return true;
    }

    const ClassifiedText& text_;
    std::size_t no_relative_path_before_ = 0;
};

// Data in the running text: a bracket pair whose inside reads as JSON (an
// object with a key, an array of values, or an empty one), not "[Ad Soyad]".
bool json_at(const ClassifiedText& text, std::size_t position, const Pairs& brackets, ProtectedSpan& span)
{
    auto pair = brackets.find(position);
    if (pair == brackets.end()) {
        return false;
    }
    std::size_t close = pair->second;
    std::size_t first = position + 1;
    while (first < close && text.is_space(first)) {
        ++first;
    }
    bool looks_like_data;
    if (first == close) {
        looks_like_data = true;
    } else if (text.at(position) == '{') {
        // The first key's colon comes early; a long search would make
        // "{a {a {a …" quadratic.
        auto inside = text.characters.begin() + first;
        auto searched_end = text.characters.begin() + std::min(close, first + 256);
        bool has_key_mark = std::find(inside, searched_end, U':') != searched_end;
        char32_t c = text.at(first);
        looks_like_data = has_key_mark && (c == '"' || c == '\'' || text.is_word(first));
    } else {
        char32_t c = text.at(first);
        looks_like_data = c == '"' || c == '\'' || c == '{' || c == '[' || c == '-' || is_ascii_digit(c) ||
                          text_has_at(text, first, U"true", 4) || text_has_at(text, first, U"false", 5) ||
                          text_has_at(text, first, U"null", 4);
    }
    if (!looks_like_data) {
        return false;
    }
    span = whole_span(SpanKind::Json, position, close + 1);
    return true;
}

// One word of a bracketed name: an ASCII capital, then ASCII letters, a hyphen
// between them ("Horizon", "EUROPE", "Wi-Fi"). Its end, or `start` when none.
std::size_t name_word_end(const ClassifiedText& text, std::size_t start)
{
    char32_t first = text.at(start);
    if (!(first >= 'A' && first <= 'Z')) {
        return start;
    }
    std::size_t end = start + 1;
    while (is_ascii_letter(text.at(end)) || (text.at(end) == '-' && is_ascii_letter(text.at(end + 1)))) {
        ++end;
    }
    return end - start >= 2 ? end : start;
}

// An official name or an alias in brackets, one to four capitalised words in
// Latin letters: "(Horizon Europe)", "(HORIZON EUROPE)", "(BTC)". In small
// letters it reads as an English gloss of the term before it, which max drops.
// The span is the name; its brackets stay in the free text, where they part it
// from the words before it as they did.
bool bracketed_name_at(const ClassifiedText& text, std::size_t position, ProtectedSpan& span)
{
    std::size_t at = position + 1;
    for (int words = 1; words <= 4; ++words) {
        std::size_t end = name_word_end(text, at);
        if (end == at) {
            return false;
        }
        if (text.at(end) == ')' && !text.is_word(end + 1)) {
            span = whole_span(SpanKind::Name, position + 1, end);
            return true;
        }
        if (text.at(end) != ' ') {
            return false;
        }
        at = end + 1;
    }
    return false;
}

bool quote_at(std::size_t position, const Pairs& quotes, ProtectedSpan& span)
{
    auto pair = quotes.find(position);
    if (pair == quotes.end() || pair->second - position - 1 > quotation_limit) {
        return false;
    }
    span = whole_span(SpanKind::Quote, position, pair->second + 1);
    return true;
}

}  // namespace

const char* span_kind_name(SpanKind kind)
{
    switch (kind) {
    case SpanKind::CodeBlock: return "code_block";
    case SpanKind::InlineCode: return "inline_code";
    case SpanKind::Url: return "url";
    case SpanKind::Email: return "email";
    case SpanKind::Path: return "path";
    case SpanKind::Json: return "json";
    case SpanKind::Identifier: return "identifier";
    case SpanKind::Version: return "version";
    case SpanKind::Quote: return "quote";
    case SpanKind::Name: return "name";
    case SpanKind::Marked: return "marked";
    case SpanKind::Material: return "material";
    case SpanKind::Reserved: return "reserved";
    }
    return "unknown";
}

std::vector<ProtectedSpan> find_protected_spans(const ClassifiedText& text)
{
    std::vector<ProtectedSpan> kept = find_markers_and_fences(text);
    Pairs quotes = pair_quotes(text, kept);
    Pairs brackets = pair_brackets(text, kept);
    InlineCodeFinder inline_code(text);
    WordLikeFinder word_like(text);

    std::vector<ProtectedSpan> spans;
    std::size_t next_kept = 0;
    for (std::size_t position = 0; position < text.size();) {
        std::size_t kept_start = next_kept < kept.size() ? kept[next_kept].start : text.size();
        ProtectedSpan span{};
        bool found = false;
        char32_t c = text.at(position);
        if (position == kept_start) {
            span = kept[next_kept++];
            found = true;
        } else if (c == '`' && (position == 0 || text.at(position - 1) != '`')) {
            found = inline_code.code_at(position, kept_start, span);
            if (!found) {
                position += run_length(text, position, U'`');  // a stray run is text
                continue;
            }
        } else if (is_quote_character(c)) {
            found = quote_at(position, quotes, span) && span.end <= kept_start;
        } else if (c == '{' || c == '[') {
            found = json_at(text, position, brackets, span) && span.end <= kept_start;
        } else if (c == '(') {
            found = bracketed_name_at(text, position, span) && span.end <= kept_start;
        } else if (is_placeholder_character(c)) {
            span = whole_span(SpanKind::Reserved, position, position + 1);
            found = true;
        }
        if (!found && word_like.may_start_at(position)) {
            found = word_like.span_at(position, span) && span.end <= kept_start;
            if (!found && text.is_word(position)) {
                position = std::min(word_like.word_end(position), kept_start);
                continue;
            }
        }
        if (found) {
            spans.push_back(span);
            position = span.end;
        } else {
            ++position;
        }
    }
    return spans;
}

}  // namespace optimize
