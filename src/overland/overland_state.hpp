// Working state of the overland routing that lives between steps.
#pragma once

namespace zavro {

struct overland_state {};

}  // namespace zavro
