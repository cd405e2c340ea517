// The constituent record: names of the containers that report a failed growth.
#include "quality/constituent_arrays.hpp"

namespace zavro {

constituent_state::constituent_state() {
    struct named_total {
        checked_array<double> constituent_state::*member;
        const char* name;
    };
    static const named_total named_totals[] = {
        {&constituent_state::krl_unpaired_total, "krl_unpaired_total"},
        {&constituent_state::soil_decay_mass, "soil_decay_mass"},
        {&constituent_state::soil_seep_down_mass, "soil_seep_down_mass"},
        {&constituent_state::soil_seep_up_mass, "soil_seep_up_mass"},
    };
    for (const named_total& t : named_totals) (this->*t.member).set_name(t.name);
    soil_frac_diss.set_name("soil_frac_diss");
    ov_sed_contam_conc.set_name("ov_sed_contam_conc");
    ov_sed_fract_attached.set_name("ov_sed_fract_attached");
}

}  // namespace zavro
