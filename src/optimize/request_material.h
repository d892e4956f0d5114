// The text that a request to translate or to correct is about. The model must
// get that text as written: deleting a word from a text to translate changes
// the translation, and any change to a text to proofread changes the task.
#pragma once

#include <cstddef>

#include "stages/text.h"

namespace optimize {

struct MaterialRange {
    std::size_t start;
    std::size_t end;
};

// True with `range` set when the prompt opens with such a request and the text
// follows it (after a blank line, or after a colon on the request's line), or
// when the text comes first and the request is its last paragraph.
bool find_request_material(const stages::ClassifiedText& text, MaterialRange& range);

}  // namespace optimize
