// The word lists of the rule file beside the rules themselves: what language
// detection weighs (the DETECTION member: {"foreign_function": set,
// "foreign_common": set, "turkic": set, "suffix_lookalikes": set,
// "turkish_function": set, "shared_with_azerbaijani": set, "turkic_stems":
// set}, each the union of its languages' lists) and the names the writer's
// capitals keep (the NAMES member).
#pragma once

#include "host/ref.h"

namespace engine {

// The engine's rules.bin as its JSON document, read once for both lists, or
// None when there is no rule file (an engine whose subclass brings its rules
// from elsewhere). Empty with an error set on failure.
host::Ref read_word_list_document(PyObject* engine);

// The names of the sets, in the order the engine attribute lists them.
extern const char* const detection_word_groups[7];

// The detection lists of the document; a document without the member (an
// older or a hand-made rule file), or None, gives empty sets. Empty with an
// error set on failure.
host::Ref detection_words_of(PyObject* document);

// The names the writer's capitals keep wherever they stand: {"names": set,
// "titles": set}; "names" are places and people in small letters ("kadıköy",
// "mersin", "ayşe"), "titles" the abbreviations written before a name with a
// full stop ("dr", "prof"). Like the detection lists, empty sets when the
// document has none.
extern const char* const name_word_groups[2];
host::Ref proper_names_of(PyObject* document);

}  // namespace engine
