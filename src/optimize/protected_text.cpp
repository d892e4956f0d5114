/*
 * Swaps the protected spans of a prompt for numbered placeholders and later writes the original
 * text back over them. read must succeed before the other methods are used, and once per object,
 * since it appends to before_ and after_; entry i of both belongs to spans_[i], and that same i is
 * the number in the placeholder. replaced_spans builds the variants of the prompt, and restored
 * takes the edited text, parses each number and copies the span from the prompt. Failed Python
 * calls travel as empty Refs until joined or the caller stops on them.
 */
#include "optimize/protected_text.h"

#include <string>

namespace optimize {

namespace {

using host::Ref;

// These, and the digit nine at U+FDE9, must stay between placeholder_first and placeholder_last:
// same_placeholders collects just that range, and append_utf8 writes only three-byte forms.
constexpr char32_t placeholder_open = 0xFDD0;
constexpr char32_t placeholder_close = 0xFDD1;
constexpr char32_t placeholder_zero = 0xFDE0;

// What stands for a span where language detection reads the free text: a
// word that is no evidence of any language, so that a suffix written after a
// span (`Node 18`'e) stays glued to it instead of reading as a word ("e", "a").
constexpr const char* detection_stand_in = "0";

// Packs four, six and six bits into three bytes: U+FDD0 becomes EF B7 90.
void append_utf8(std::string& out, char32_t c)
{
    // Only the three-byte forms of U+FDD0 to U+FDEF are ever written here.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

// Span 12 gives U+FDD0, U+FDE1, U+FDE2, U+FDD1. The closing mark ends the number, so 1 followed by
// other text can't be read as 12.
Ref placeholder(std::size_t index)
{
    std::string digits = std::to_string(index);
    std::string utf8;
    append_utf8(utf8, placeholder_open);
    for (char digit : digits) {
        append_utf8(utf8, placeholder_zero + static_cast<char32_t>(digit - '0'));
    }
    append_utf8(utf8, placeholder_close);
    return host::text(utf8.data(), static_cast<Py_ssize_t>(utf8.size()));
}

// Counts in [start, end) without a bounds check, so end must not pass the size of the text.
std::size_t newlines(const std::u32string& text, std::size_t start, std::size_t end)
{
    std::size_t count = 0;
    for (std::size_t position = start; position < end; ++position) {
        count += text[position] == '\n';
    }
    return count;
}

}  // namespace

bool ProtectedPrompt::read(PyObject* prompt)
{
    prompt_ = prompt;
    if (!stages::classify_text(prompt, text_)) {
        return false;
    }
    spans_ = find_protected_spans(text_);
    std::size_t previous_end = 0;
    // The walk back stops at the end of the previous span, so a run never reaches into protected
    // text. Where only whitespace parts two spans, it is recorded twice: for "`a` `b`" both
    // after_[0] and before_[1] are [3, 4).
    for (const ProtectedSpan& span : spans_) {
        std::size_t start = span.start;
        while (start > previous_end && text_.is_space(start - 1)) {
            --start;
        }
        // Pushed even when empty, to keep the indexes in step with spans_.
        before_.push_back({start, span.start});
        previous_end = span.end;
    }
    for (std::size_t index = 0; index < spans_.size(); ++index) {
        std::size_t limit = index + 1 < spans_.size() ? spans_[index + 1].start : text_.size();
        std::size_t end = spans_[index].end;
        while (end < limit && text_.is_space(end)) {
            ++end;
        }
        after_.push_back({spans_[index].end, end});
    }
    return true;
}

bool ProtectedPrompt::has_free_words() const
{
    std::size_t next_span = 0;
    for (std::size_t position = 0; position < text_.size(); ++position) {
        if (next_span < spans_.size() && position == spans_[next_span].start) {
            // The loop's increment undoes the minus one, so the scan resumes exactly at the span's
            // end and still meets a span that starts there.
            position = spans_[next_span++].end - 1;
        } else if (text_.is_word(position)) {
            return true;
        }
    }
    return false;
}

Ref ProtectedPrompt::substring(std::size_t start, std::size_t end) const
{
    return Ref::steal(PyUnicode_Substring(prompt_, static_cast<Py_ssize_t>(start), static_cast<Py_ssize_t>(end)));
}

Ref ProtectedPrompt::joined(const std::vector<Ref>& pieces) const
{
    Ref list = Ref::steal(PyList_New(0));
    if (!list) {
        return list;
    }
    for (const Ref& piece : pieces) {
        // Pieces are checked here, so callers may push the result of substring or placeholder
        // untested.
        if (!piece || PyList_Append(list.get(), piece.get()) < 0) {
            return Ref();
        }
    }
    return host::join("", list.get());
}

// "A.Ş" (its full stop follows in the free text), which the identifier finder
// takes for a dotted name.
bool ProtectedPrompt::is_company_form(const ProtectedSpan& span) const
{
    std::size_t at = span.start;
    // The length test comes first, so the two characters after the first are within the span.
    // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61).
    return span.kind == SpanKind::Identifier && span.end - at == 3 && (text_.at(at) | 0x20) == 'a' &&
           text_.at(at + 1) == '.' && (text_.at(at + 2) == U'Ş' || text_.at(at + 2) == U'ş');
}

Ref ProtectedPrompt::replaced_spans(StandIn stand_in) const
{
    std::vector<Ref> pieces;
    std::size_t copied = 0;
    for (std::size_t index = 0; index < spans_.size(); ++index) {
        const ProtectedSpan& span = spans_[index];
        pieces.push_back(substring(copied, span.start));
        if (stand_in == StandIn::Neutral) {
            pieces.push_back(Ref::borrow(host::constant(detection_stand_in)));
        } else if (stand_in == StandIn::CompanyFormsWritten && is_company_form(span)) {
            // The span still uses up its index, so later placeholders carry the same numbers as in
            // free_text.
            pieces.push_back(substring(span.start, span.end));
        } else {
            pieces.push_back(placeholder(index));
        }
        copied = span.end;
    }
    pieces.push_back(substring(copied, text_.size()));
    return joined(pieces);
}

Ref ProtectedPrompt::free_text() const { return replaced_spans(StandIn::Placeholder); }

Ref ProtectedPrompt::capitals_source() const { return replaced_spans(StandIn::CompanyFormsWritten); }

Ref ProtectedPrompt::detection_text() const { return replaced_spans(StandIn::Neutral); }

Ref ProtectedPrompt::unmarked_prompt() const
{
    std::vector<Ref> pieces;
    std::size_t copied = 0;
    for (const ProtectedSpan& span : spans_) {
        if (span.kind == SpanKind::Marked) {
            pieces.push_back(substring(copied, span.start));
            pieces.push_back(substring(span.keep_start, span.keep_end));
            copied = span.end;
        }
    }
    // No marked span was met, so the prompt object itself is returned rather than a copy.
    if (copied == 0) {
        return Ref::borrow(prompt_);
    }
    pieces.push_back(substring(copied, text_.size()));
    return joined(pieces);
}

// The placeholder that opens at `position`: its span's index, and where it
// ends in `end`. False for anything else (every placeholder of ours is whole).
bool ProtectedPrompt::placeholder_at(const std::u32string& characters, std::size_t position, std::size_t& index,
                                     std::size_t& end) const
{
    if (characters[position] != placeholder_open) {
        return false;
    }
    std::size_t close = position + 1;
    index = 0;
    // Stops as soon as the number reaches the span count, so a long row of digits can't overflow
    // index.
    while (close < characters.size() && characters[close] >= placeholder_zero &&
           characters[close] <= placeholder_zero + 9 && index < spans_.size()) {
        index = index * 10 + (characters[close] - placeholder_zero);
        ++close;
    }
    // Without the first test, an opening mark followed directly by a closing one would pass as
    // span 0.
    if (close == position + 1 || close >= characters.size() || characters[close] != placeholder_close ||
        index >= spans_.size()) {
        return false;
    }
    end = close + 1;
    return true;
}

// A code block keeps the line breaks around it even where the stages left
// no blank: its fences must stay on lines of their own.
bool ProtectedPrompt::keeps_lines(std::size_t index, const Whitespace& run) const
{
    // The run holds offsets into the prompt, so it is counted in text_ and not in the text being
    // restored.
    return spans_[index].kind == SpanKind::CodeBlock && newlines(text_.characters, run.start, run.end) > 0;
}

// Two sets of offsets meet here: position, copied and end count in `text`, while the spans and
// whitespace runs count in the prompt.
Ref ProtectedPrompt::restored(PyObject* text, bool with_whitespace) const
{
    std::u32string characters;
    if (!stages::read_characters(text, characters)) {
        return Ref();
    }
    std::vector<Ref> pieces;
    auto add = [&pieces](Ref piece) {
        pieces.push_back(std::move(piece));
        return bool(pieces.back());
    };
    auto piece_of_text = [text](std::size_t start, std::size_t end) {
        return Ref::steal(PyUnicode_Substring(text, static_cast<Py_ssize_t>(start), static_cast<Py_ssize_t>(end)));
    };
    auto is_blank_at = [&characters](std::size_t position) {
        return position < characters.size() && characters[position] == ' ';
    };
    auto glued_at = [&characters](std::size_t position) {  // a character that is no whitespace
        return position < characters.size() && characters[position] != ' ' && characters[position] != '\n';
    };
    std::size_t copied = 0;
    std::size_t length = characters.size();
    for (std::size_t position = 0; position < length;) {
        std::size_t index = 0;
        std::size_t end = 0;
        if (!placeholder_at(characters, position, index, end)) {
            ++position;
            continue;
        }
        // The blank before the span, unless the span before took it.
        const Whitespace& before = before_[index];
        bool has_before = with_whitespace && position > copied && before.end > before.start;
        bool blank_before = has_before && is_blank_at(position - 1);
        bool line_before = has_before && glued_at(position - 1) && keeps_lines(index, before);
        // A blank before the placeholder is left out and the prompt's run written instead: two
        // spaces that the stages cut to one come back as two. For line_before nothing is left out,
        // and the run is inserted.
        if (!add(piece_of_text(copied, blank_before ? position - 1 : position)) ||
            ((blank_before || line_before) && !add(substring(before.start, before.end))) ||
            !add(substring(spans_[index].keep_start, spans_[index].keep_end))) {
            return Ref();
        }
        position = copied = end;
        // With no run recorded, a blank after the placeholder stays as ordinary text and is copied
        // with the next piece.
        if (!with_whitespace || after_[index].end == after_[index].start) {
            continue;
        }
        Whitespace run = after_[index];
        if (is_blank_at(position)) {
            // Between two spans, the run with the line breaks wins: what stood
            // between them is gone, and a code block still starts a line.
            bool span_follows = position + 1 < length && characters[position + 1] == placeholder_open;
            if (span_follows && index + 1 < spans_.size()) {
                Whitespace next = before_[index + 1];
                // If the prompt had "`a` and", a line break and a code block, and the stages
                // dropped "and", the run after span 0 is a space and the one before span 1 a line
                // break, so the line break is written. On a tie the first run stays.
                if (newlines(text_.characters, next.start, next.end) > newlines(text_.characters, run.start, run.end)) {
                    run = next;
                }
            }
            // Moving copied past the blank makes has_before false for a placeholder that follows
            // at once, so the whitespace isn't written twice.
            position = copied = position + 1;
        } else if (!(glued_at(position) && keeps_lines(index, run))) {
            // Also taken at the end of the text and before a line break, where no run is added.
            continue;
        }
        if (!add(substring(run.start, run.end))) {
            return Ref();
        }
    }
    if (!add(piece_of_text(copied, length))) {
        return Ref();
    }
    return joined(pieces);
}

// Compares the placeholder characters in sequence and ignores the text between them. A lost,
// repeated, swapped or damaged placeholder gives 0; changed words around them still give 1.
int ProtectedPrompt::same_placeholders(PyObject* earlier, PyObject* later) const
{
    auto placeholders = [](PyObject* text, std::u32string& found) {
        std::u32string characters;
        if (!stages::read_characters(text, characters)) {
            return false;
        }
        for (char32_t c : characters) {
            if (c >= placeholder_first && c <= placeholder_last) {
                found += c;
            }
        }
        return true;
    };
    std::u32string in_earlier, in_later;
    if (!placeholders(earlier, in_earlier) || !placeholders(later, in_later)) {
        return -1;
    }
    return in_earlier == in_later ? 1 : 0;
}

// Offsets are code points in the prompt, and the text runs from start to end, so a marked span is
// recorded with its markers, unlike in restored.
Ref ProtectedPrompt::span_records() const
{
    Ref records = Ref::steal(PyList_New(0));
    if (!records) {
        return records;
    }
    for (const ProtectedSpan& span : spans_) {
        Ref record = Ref::steal(PyDict_New());
        Ref text = substring(span.start, span.end);
        Ref start = Ref::steal(PyLong_FromSize_t(span.start));
        Ref end = Ref::steal(PyLong_FromSize_t(span.end));
        // The tests run left to right, so each object is known to exist before it is used; one
        // failure gives up the whole list.
        if (!record || !text || !start || !end ||
            !host::set_item(record.get(), "kind", host::constant(span_kind_name(span.kind))) ||
            !host::set_item(record.get(), "text", text.get()) || !host::set_item(record.get(), "start", start.get()) ||
            !host::set_item(record.get(), "end", end.get()) || PyList_Append(records.get(), record.get()) < 0) {
            return Ref();
        }
    }
    return records;
}

}  // namespace optimize
