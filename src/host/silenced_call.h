// The silenced call: an outside call run with the host's sys.stdout and
// sys.stderr redirected into fresh io.StringIO buffers that are dropped unread.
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

// Prepares the lock; called once by the module's entry. False with an error set on failure.
bool prepare_silenced_calls();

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
