// The stand-in that silenced calls put in sys.stdout and sys.stderr: what a
// thread inside a silenced call writes through it is dropped, what any other
// thread writes goes on to the stream that was in place, so that a silenced
// call never swallows another thread's output.
#pragma once

#include "host/ref.h"

namespace host {

// Makes the stream type; called once by the module's entry. False with an error set.
bool prepare_filtered_streams();

// A new stand-in for `target` (a stream, or None as under pythonw).
Ref filtered_stream(PyObject* target);

// A logging filter (a callable taking a record) that refuses the records a
// thread logs while it is inside a silenced call and lets every other one pass.
Ref silenced_thread_log_filter();

}  // namespace host
