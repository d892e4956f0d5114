// The parts of a prompt that must reach the model exactly as written: code,
// links, addresses, paths, data, identifiers, quoted text, and whatever the
// user put between the keep markers <kvr> and </kvr>. The driver cuts them out
// before any stage runs and puts them back, byte for byte, at the end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace optimize {

enum class SpanKind {
    CodeBlock,
    InlineCode,
    Url,
    Email,
    Path,
    Json,
    Identifier,
    Version,
    Quote,
    Marked,
    Reserved,  // a character the driver keeps for its own placeholders
};

// The name of a kind in the report ("code_block", "url", ...).
const char* span_kind_name(SpanKind kind);

// One protected span: [start, end) in the prompt, in code points; [keep_start,
// keep_end) is what goes to the model (all of it, but for the markers around
// a marked span).
struct ProtectedSpan {
    SpanKind kind;
    std::size_t start;
    std::size_t end;
    std::size_t keep_start;
    std::size_t keep_end;
};

// The prompt's code points with what each one is: a word character (the host's
// \w: str.isalnum() or '_') and whitespace (str.isspace()).
struct ClassifiedText {
    std::u32string characters;
    std::vector<unsigned char> classes;

    static constexpr unsigned char word = 1;
    static constexpr unsigned char space = 2;

    std::size_t size() const { return characters.size(); }
    // The character at `position`, or 0 outside the text.
    char32_t at(std::size_t position) const { return position < characters.size() ? characters[position] : 0; }
    bool is_word(std::size_t position) const { return position < size() && (classes[position] & word); }
    bool is_space(std::size_t position) const { return position < size() && (classes[position] & space); }
};

// The noncharacters the driver writes its placeholders with (U+FDD0 to U+FDEF);
// one that the prompt itself holds is protected as a span of kind Reserved.
constexpr char32_t placeholder_first = 0xFDD0;
constexpr char32_t placeholder_last = 0xFDEF;

// The protected spans of a text, in order, none inside another.
std::vector<ProtectedSpan> find_protected_spans(const ClassifiedText& text);

}  // namespace optimize
