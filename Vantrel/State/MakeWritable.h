#pragma once

#include <memory>
#include <type_traits>

namespace orle
{

// Copy-on-write access to a shared sub-state of a StateSnapshot: the returned state may be changed without any
// other holder seeing it. While others share the state (use count above 1), state is first pointed at a new copy
// of it and the old one stays with them; a sole holder gets its own object back. Null when state is empty.
//
// State controller thread only. The use count is read without a lock: only that thread makes new holders of its
// working sub-states, so a count of 1 cannot grow meanwhile, and a count that drops while it is read costs no more
// than one needless copy. The copy is the state's own copy construction, so what the copy shares (a session's
// metrics, a hot path's tree) stays shared.
template <typename State>
[[nodiscard]] State* MakeWritable(std::shared_ptr<State>& state)
{
    static_assert(!std::is_const_v<State>, "a writable state cannot be reached through a pointer to const");
    if(state.use_count() > 1)
    {
        state = std::make_shared<State>(*state);
    }
    return state.get();
}

} // namespace orle
