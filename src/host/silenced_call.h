// The silenced call: an outside call run with the host's sys.stdout and
// sys.stderr redirected to filtered streams (filtered_stream.h), which drop
// what the silenced thread writes and pass on what every other thread writes.
// Log records the silenced thread makes through the loggers of a package
// handed to filter_package_logs are dropped too: a handler the host set up
// holds the real stream, which the redirection does not reach.
//
// contextlib.redirect_stdout is entered first and contextlib.redirect_stderr
// second, and they are left in the reverse order, also when the call raises.
//
// The redirections swap process-wide objects. When silenced calls on several
// threads overlap, only the first one in swaps the streams and only the last
// one out restores them, under a lock held just for the swap; otherwise a
// thread could save another thread's buffer as "the original" and leave the
// process writing into a dropped buffer for good. Whatever fails or is
// interrupted on the way in or out, the streams end as the first one in found
// them. A silenced call made from inside a swap on the same thread (by a
// signal handler or a finalizer) runs without swapping anything.
#pragma once

#include "host/host.h"

namespace host {

// Prepares the lock and the stream type; called once by the module's entry.
// False with an error set on failure.
bool prepare_silenced_calls();

// True while this thread is inside a silenced call.
bool current_thread_is_silenced();

// Gives every logger of `package` (the logger of that name and those below
// it) that lacks it the filter that drops records made inside a silenced
// call. Levels, handlers and every other logger stay as they are. False with
// an error set.
bool filter_package_logs(const char* package);

// At exit, while silenced calls are still under way on daemon threads: puts
// the streams the first of them found back in sys, so that the host flushes
// them as it finalizes and output written before exit is not lost in them.
void restore_streams_for_exit();

// Enters the redirections. False with an error set when they could not be entered.
bool enter_silence();

// Leaves them again. A pending error (from the silenced call) is kept, unless
// leaving raised, in which case that error replaces it. False with an error set
// when an error is pending afterwards.
bool leave_silence();

// Runs work() (returning a Ref, empty on error) as a silenced call.
template <typename Work>
Ref silenced(Work&& work)
{
    if (!enter_silence()) {
        return Ref();
    }
    Ref result = work();
    if (!leave_silence()) {
        return Ref();
    }
    return result;
}

}  // namespace host
