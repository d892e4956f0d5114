// The language arbiter: lingua's statistical detector, limited to Turkish and
// Azerbaijani, which language detection asks when its rules find a text
// Turkish on thin evidence (a short prompt, or one with signs of another
// Turkic language). Azerbaijani shares most of its words and letters with
// Turkish, so word lists alone cannot tell a short query apart; lingua's
// letter models, trained on large texts of both languages, can.
#pragma once

#include "host/ref.h"

namespace engine {

// Sets engine.language_arbiter (the detector) and engine.arbiter_language
// (lingua's Language.AZERBAIJANI, the language it is asked about). The
// detector is built once per process and shared by every engine: its two
// models take about 110 MiB. False with an error set on failure.
bool set_language_arbiter(PyObject* engine);

}  // namespace engine
