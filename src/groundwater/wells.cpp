#include "groundwater/wells.hpp"

namespace zavro {

// No reader fills the well list yet, so there is nothing to release.
void free_well_list() {}

}  // namespace zavro
