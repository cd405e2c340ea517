// The process-wide list of active wells.
#pragma once

namespace zavro {

// Releases every entry of the active well list.
void free_well_list();

}  // namespace zavro
