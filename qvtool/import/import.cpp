// Placeholder until the importer lands: the command exists and says plainly that it cannot
// do its work yet.
#include "qvtool/import/import.h"

namespace qvtool {

bool import_file(const std::string&, const std::string&, const ImportOptions&, std::string& err) {
    err = "import is not built into this qvtool";
    return false;
}

}  // namespace qvtool
