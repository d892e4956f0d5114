// A prompt that pastes a document beside its request: a short first (or last)
// paragraph asks, and the rest is the document. The rules that turn a polite
// request into an imperative, or drop the asker's pronouns, are for the
// request: in a pasted e-mail "bilgi vermenizi rica ederim" is what a customer
// wrote, and "bana" is its author.
#pragma once

#include "host/ref.h"

namespace optimize {

struct PromptParts {
    host::Ref request;
    host::Ref document;
    bool request_first = true;
};

// 1 with `parts` set when `text` is a request and a document, 0 when it is
// not, -1 on error.
int split_request_and_document(PyObject* text, PromptParts& parts);

// A mode configuration like `config` whose "patterns" leave out the groups
// marked "scope": "request". Empty with an error set on failure.
host::Ref document_configuration(PyObject* config);

}  // namespace optimize
