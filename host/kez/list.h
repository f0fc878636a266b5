// kez --list FILE...: the kez files each text holds, found and checked by the restore pipeline
// as a restore would, with nothing written.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace kez_host {

// Lists the kez files of every input on out, problems on err. Answers the exit code: 0 when
// every kez file found is complete or repairable, 2 when one is damaged beyond repair or no
// kez file was found, 255 when an input cannot be read.
int list_kez_files(const std::vector<std::string>& inputs, std::ostream& out, std::ostream& err);

}  // namespace kez_host
