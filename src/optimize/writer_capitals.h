// The writer's capitals. Sentences are lower-cased for the rules, not for the
// model: a word of the optimised text that the prompt writes one way only, with
// capitals, goes out as written when that costs fewer tokens ("Osmanlı",
// "Müdürlüğü"), or whatever it costs when it stands as a name or an acronym
// ("Hüseyin Bey", "Ankara'da", "Wi-Fi", "Dr. Ayşegül", "Kadıköy", "ODTÜ"). A
// word the prompt also writes in small letters stays as the stages left it,
// unless it is part of a name of two words or more.
#pragma once

#include "host/host.h"

namespace optimize {

// `optimized_text` (the stages' free text, placeholders and all) with the words
// of `source_text` (the prompt's free text, a company's "A.Ş." written out) back in the writer's capitals where
// the model `model` counts fewer tokens for them. Empty Ref with an error set on failure.
host::Ref with_writer_capitals(PyObject* engine, PyObject* source_text, PyObject* optimized_text, PyObject* model);

}  // namespace optimize
