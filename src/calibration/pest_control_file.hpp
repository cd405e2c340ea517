// The PEST-format control file of the parameter-estimation toolbox, and the
// replacement-parameter list "zavro.in" written from it.
//
// Each section begins with a header line ("* name"). The 40 control-data
// values form one stream, laid out over lines as the writer likes; every other
// entry and each tie line sits on a line of its own (blank lines are passed
// over). This toolbox's control data differ from the standard layout (three
// integers after DPOINT, an integer before and a word after PHIREDSWH, six
// toolbox values at the end, two words in the model command section, a prior
// information header even without items), so a file in the standard layout is
// refused at the first value that cannot be what this layout expects there,
// or by its count of control-data values, never misread. The usual layout:
//
//   pcf
//   * control data
//   RSTFLE PESTMODE
//   NPAR NOBS NPARGP NPRIOR NOBSGP
//   NTPLFLE NINSFLE PRECIS DPOINT i1 i2 i3
//   RLAMBDA1 RLAMFAC PHIRATSUF PHIREDLAM NUMLAM
//   RELPARMAX FACPARMAX FACORIG
//   i4 PHIREDSWH word
//   NOPTMAX PHIREDSTP NPHISTP NPHINORED RELPARSTP NRELPAR
//   ICOV ICOR IEIG
//   lm_method slm_full_update slm_full_update_ratio slm_cyclic_columns endpoint_distance project_file
//   [* singular value decomposition / SVDMODE MAXSING EIGTHRESH EIGWRITE, on one line or more]
//   * parameter groups      PARGPNME INCTYP DERINC DERINCLB FORCEN DERINCMUL DERMTHD
//   * parameter data        PARNME PARTRANS PARCHGLIM PARVAL1 PARLBND PARUBND PARGP SCALE OFFSET DERCOM,
//                           then one line "PARNME PARTIED" per tied parameter, in their order
//   * observation groups    OBGNME
//   * observation data      OBSNME OBSVAL WEIGHT OBGNME
//   * model command line    pre_batch_file post_batch_file
//   * model input/output    template file, model input file; then instruction file, model output file
//   * prior information     PILBL factor * name + factor * log(name) ... = PIVAL WEIGHT OBGNME
//   [* regularisation       PHIMLIM PHIMACCEPT FRACPHIM WFINIT WFMIN WFMAX WFFAC WFTOL, on one line or more;
//                           required when PESTMODE is "regularisation" or "regularization"]
#pragma once

#include <functional>
#include <string>

#include "calibration/control_data.hpp"

namespace zavro {

// The name the control file argument opens: an argument whose file name
// holds no '.' gets ".pst".
std::string control_file_name(const std::string& control_argument);

// Reads the control file named by `control_argument` into `data` and writes
// the replacement-parameter list (first line NPAR, then one line
// `[name] "%.9e"` per parameter; an empty file when NPAR is 0) to
// `replacement_list_path` once the whole file has been read (nothing is
// written when the read fails). "log" parameters are stored as base-10 logarithms of their values
// and bounds. Returns 0, or 1 after a message (the record is then left as a
// default record, never half filled).
// `may_write`, when given, sees the record read before anything is written:
// false ends the read with 1 (it has said why), the list unwritten.
int read_pest_control_file(control_data& data, const std::string& control_argument,
                           const std::string& replacement_list_path = "zavro.in",
                           const std::function<bool(const control_data&)>& may_write = {});

}  // namespace zavro
