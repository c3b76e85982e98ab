// What the host recorded for tests, emptied when the world is reset.
#pragma once

namespace sim::detail {

void ClearReplies();
void ClearLogRecords();

}  // namespace sim::detail
