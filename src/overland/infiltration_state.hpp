// Working state of the infiltration processes that lives between steps.
#pragma once

namespace zavro {

struct infiltration_state {};

}  // namespace zavro
