// The parts of a prompt that must reach the model exactly as written: code,
// links, addresses, paths, data, identifiers, quoted text, the text to
// translate or correct, and whatever the
// user put between the keep markers <kvr> and </kvr>. The driver cuts them out
// before any stage runs and puts them back, byte for byte, at the end.
#pragma once

#include <cstddef>
#include <vector>

#include "stages/text.h"

namespace optimize {

using stages::ClassifiedText;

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
    Name,      // a name in brackets, written in Latin capitals: "(Horizon Europe)"
    Marked,
    Material,  // the text that a request to translate or to correct is about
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

// The noncharacters the driver writes its placeholders with (U+FDD0 to U+FDEF);
// one that the prompt itself holds is protected as a span of kind Reserved.
constexpr char32_t placeholder_first = 0xFDD0;
constexpr char32_t placeholder_last = 0xFDEF;

// The protected spans of a text, in order, none inside another.
std::vector<ProtectedSpan> find_protected_spans(const ClassifiedText& text);

}  // namespace optimize
