// A prompt with its protected spans cut out: the free text the stages see,
// where each span stands as a placeholder, and the way back.
//
// A placeholder is U+FDD0, the span's number in noncharacters U+FDE0 to
// U+FDE9 (one per decimal digit) and U+FDD1. Noncharacters are neither word
// characters nor whitespace and no lower-casing touches them, so each one
// passes normalisation and the rules as a mark of its own; one that the
// prompt itself holds is protected like any span.
#pragma once

#include <vector>

#include "host/host.h"
#include "optimize/protected_spans.h"

namespace optimize {

class ProtectedPrompt {
public:
    // Finds the spans of `prompt` (a str, borrowed for the object's life). False with an error set.
    bool read(PyObject* prompt);

    bool has_spans() const { return !spans_.empty(); }

    // True when some word character stands outside the spans.
    bool has_free_words() const;

    // The prompt with each span replaced by its placeholder: what the stages see.
    host::Ref free_text() const;

    // The free text with a company's form "A.Ş." written out: what the writer's
    // capitals read the prompt's words from ("Enerji Teknolojileri A.Ş." is a company's name).
    host::Ref capitals_source() const;

    // The prompt with each span replaced by a neutral stand-in: what language detection judges.
    host::Ref detection_text() const;

    // The prompt as it goes to the model untouched: without the keep markers.
    host::Ref unmarked_prompt() const;

    // `text` with each placeholder replaced by its span. With `with_whitespace`,
    // the blank that the stages left on either side of a span becomes the
    // whitespace that stood there in the prompt (a code block keeps its lines).
    host::Ref restored(PyObject* text, bool with_whitespace) const;

    // 1 when `later` holds the same placeholders as `earlier`, in the same
    // order, 0 when it does not, -1 on error.
    int same_placeholders(PyObject* earlier, PyObject* later) const;

    // [{"kind", "text", "start", "end"}, ...] for the trace.
    host::Ref span_records() const;

private:
    struct Whitespace {
        std::size_t start;
        std::size_t end;
    };

    bool placeholder_at(const std::u32string& characters, std::size_t position, std::size_t& index,
                        std::size_t& end) const;
    bool keeps_lines(std::size_t index, const Whitespace& run) const;
    host::Ref substring(std::size_t start, std::size_t end) const;
    host::Ref joined(const std::vector<host::Ref>& pieces) const;
    enum class StandIn { Placeholder, Neutral, CompanyFormsWritten };
    host::Ref replaced_spans(StandIn stand_in) const;
    bool is_company_form(const ProtectedSpan& span) const;

    PyObject* prompt_ = nullptr;
    ClassifiedText text_;
    std::vector<ProtectedSpan> spans_;
    std::vector<Whitespace> before_;  // the whitespace run right before each span
    std::vector<Whitespace> after_;   // and right after it
};

}  // namespace optimize
