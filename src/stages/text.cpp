#include "stages/text.h"

namespace stages {
}  // namespace stages
