// The word lists language detection weighs, from the rule file's DETECTION
// member: {"foreign_function": set, "foreign_common": set, "turkic": set,
// "suffix_lookalikes": set, "turkish_function": set, "shared_with_azerbaijani":
// set, "turkic_stems": set}, each the union of its languages' lists.
#pragma once

#include "host/ref.h"

namespace engine {

// The names of the sets, in the order the engine attribute lists them.
extern const char* const detection_word_groups[7];

// Reads them from the engine's rules.bin; a rule file without the member (an
// older or a hand-made one), or none at all, gives empty sets. Empty with an
// error set on failure.
host::Ref load_detection_words(PyObject* engine);

// The names the writer's capitals keep wherever they stand, from the rule
// file's NAMES member: {"names": set, "titles": set}; "names" are places and
// people in small letters ("kadıköy", "mersin", "ayşe"), "titles" the
// abbreviations written before a name with a full stop ("dr", "prof"). Like
// the detection lists, empty sets when the rule file has none.
extern const char* const name_word_groups[2];
host::Ref load_proper_names(PyObject* engine);

}  // namespace engine
