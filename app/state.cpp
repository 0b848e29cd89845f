// The player state: the globals of the list, and their reset to the values
// of a freshly loaded image.
#include "app/state.h"

namespace lyrnix {

#define STATE(type, name, load, meaning) type name = load;
#define STATE_RECORD(type, name, meaning) type name;
#define STATE_ARRAY(type, name, count, meaning) type name[count];
#include "app/state_list.h"
#undef STATE
#undef STATE_RECORD
#undef STATE_ARRAY

void StateLoad() {
#define STATE(type, name, load, meaning) name = load;
#define STATE_RECORD(type, name, meaning) MemZero(&name, sizeof name);
#define STATE_ARRAY(type, name, count, meaning) MemZero(name, sizeof name);
#include "app/state_list.h"
#undef STATE
#undef STATE_RECORD
#undef STATE_ARRAY
}

} // namespace lyrnix
